#pragma once

#include <QByteArray>
#include <QString>

// Reads a file that a user named (a firmware image, a script, a value file, a password file) without
// trusting what the name leads to: a device (/dev/zero, a terminal), a folder or a FIFO that never
// ends is refused before anything is read, and at most the limit plus one byte is read, so that a file
// that grew or lies about its size is still refused instead of filling the memory. Names of Qt
// resources (":/...") are read from the resources, bounded the same way.
namespace BoundedFile {

enum class Accept {
    RegularFile,
    // Also a pipe or FIFO, for a secret handed over as `--pass-file <(command)`.
    RegularFileOrPipe
};

enum class Failure { None, CannotOpen, NotAFile, TooLarge };

// Fills `bytes` and returns true, or returns false with a message the user can act on in `error`
// (the file's name included) and, when asked for, what went wrong in `failure`.
bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error, Accept accept = Accept::RegularFile,
          Failure *failure = nullptr);

} // namespace BoundedFile
