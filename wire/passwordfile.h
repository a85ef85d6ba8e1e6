#pragma once

#include <QString>

// The one way the tools read a hub password from a file: the first line, up to its line end ("\n",
// "\r\n" or "\r"). Everything else on that line, spaces included, is the password, because the
// hub compares passwords byte for byte and a password may begin or end with a space. The file is read
// as BoundedFile reads it, a pipe allowed ("--pass-file <(command)"). A line that is not UTF-8 text or
// holds ':' is refused: the hub's connect line is UTF-8 with ':' between its fields.
namespace PasswordFile {

// Longer than any connect line the hub takes.
static constexpr qint64 kMaxBytes = 4096;

bool read(const QString &path, QString *password, QString *error);

} // namespace PasswordFile
