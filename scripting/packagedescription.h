#pragma once

#include <QString>

#include "wire/datatypes.h"

// The text of a package for the package dialog, as rich text. A description whose first line declares
// an HTML document is taken as it is; any other (the "description", else the "description_md" entry) is
// Markdown. The text comes from outside: pictures it names are never fetched from the network (a remote
// picture is left as the address the viewer's filter removes), so opening a package reveals nothing to
// a server.
namespace PackageDescription {

QString html(const ZelkPackage &pkg);

} // namespace PackageDescription
