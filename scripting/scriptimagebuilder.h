#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Builds a script image from source text: resolves every import statement (plain files, one import
// of a package with "pkg::NAME@FILE", a whole package with "pkg@FILE") relative to a base directory.
namespace ScriptImageBuilder {

// Receives the title and text of the first error; the build then yields an empty image.
using ErrorSink = std::function<void(const QString &title, const QString &message)>;

QByteArray build(const QString &source, const QString &baseDir, bool reduce, const ErrorSink &onError);

} // namespace ScriptImageBuilder
