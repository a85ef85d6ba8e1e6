#pragma once

#include <QString>

// Rich text from outside (parameter help texts from a device, package descriptions, texts a device page
// shows in a dialog) reduced to an allow-list of tags and attributes that can neither fetch nor run
// anything: formatting, lists, tables, links the user may click, and pictures from the application's own
// resources. Every other tag is dropped with its attributes (its text stays, except in script, style,
// title and head), comments and declarations go, and the text is written anew, so that no attribute
// value can pose as another attribute.
namespace RichTextFilter {

QString sanitize(const QString &html);

// Text that is shown as it is (a name from the network): markup becomes visible characters.
QString escapeText(const QString &text);

} // namespace RichTextFilter
