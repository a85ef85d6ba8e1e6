#pragma once

#include <QString>

// Text-level handling of LispBM source: import statements and the size reduction applied before upload.
namespace LispSource {

enum class ImportLine { NotImport, Invalid, Valid };

// Classifies one source line. For a valid import statement, `path` receives the text between the
// first and the last double quote and `tag` the symbol after it, cleaned of quotes, spaces and ')'.
ImportLine parseImportLine(const QString &line, QString *path = nullptr, QString *tag = nullptr);

// Drops comments (a ';' outside a string literal starts one), surrounding blanks, empty lines and
// import statements; every kept line ends in "\n".
QString reduce(const QString &source);

} // namespace LispSource
