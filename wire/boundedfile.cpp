/*
 * Reads a user-named file into memory under a size limit. Qt resource names go straight to QFile;
 * other names are opened as a raw descriptor, checked with fstat to be a regular file or, when
 * allowed, a pipe, size-checked, then handed to QFile. Both paths end in the same limited read,
 * which sets the failure kind and a translated message.
 */
#include "wire/boundedfile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Translates under the BoundedFile context, since these free functions have no class to supply
// tr().
QString tr(const char *text) { return QCoreApplication::translate("BoundedFile", text); }

QString tooLarge(const QString &path, qint64 maxBytes)
{
    return tr("%1 is larger than %2 bytes, more than this kind of file can hold").arg(path).arg(maxBytes);
}

// Reads at most maxBytes + 1 bytes from an open file.
bool readLimited(QFile &in, const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
                 BoundedFile::Failure *why)
{
    // One byte past the limit tells an over-long file apart from one exactly at the limit: with
    // maxBytes 100, getting 101 bytes means too large, while 100 bytes are accepted.
    QByteArray data = in.read(maxBytes + 1);
    if (data.size() > maxBytes) {
        *why = BoundedFile::Failure::TooLarge;
        *error = tooLarge(path, maxBytes);
        return false;
    }
    // The size test runs first, so an over-long read is reported as too large even if the device
    // also set an error.
    if (in.error() != QFileDevice::NoError) {
        *why = BoundedFile::Failure::CannotOpen;
        *error = tr("cannot read %1: %2").arg(path, in.errorString());
        return false;
    }
    *bytes = data;
    return true;
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return tr("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("a device");
    if (S_ISFIFO(mode))
        return tr("a pipe");
    if (S_ISSOCK(mode))
        return tr("a socket");
    return tr("not a regular file");
}

} // namespace

namespace BoundedFile {

bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error, Accept accept, Failure *failure)
{
    Failure ignored = Failure::None;
    // Without a failure pointer the kind goes to a local and is dropped, so the code below can
    // assign it unconditionally.
    Failure &why = failure ? *failure : ignored;
    why = Failure::None;
    if (path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"))) {
        // "qrc:/x" becomes ":/x" by dropping the first three characters, the form QFile reads from
        // resources.
        QFile file(path.startsWith(QLatin1String("qrc:")) ? path.mid(3) : path);
        if (!file.open(QIODevice::ReadOnly)) {
            why = Failure::CannotOpen;
            *error = tr("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        return readLimited(file, path, maxBytes, bytes, error, &why);
    }

    // Opened without waiting, so that a FIFO without a writer cannot hold the caller up, and checked
    // on the opened descriptor, so that the name cannot be swapped between the check and the read.
    const QByteArray name = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = Failure::CannotOpen;
        *error = tr("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st = {};
    const bool statOk = ::fstat(fd, &st) == 0;
    const bool regular = statOk && S_ISREG(st.st_mode);
    const bool pipe = statOk && S_ISFIFO(st.st_mode) && accept == Accept::RegularFileOrPipe;
    if (!regular && !pipe) {
        ::close(fd);
        // When fstat itself fails the kind is unknown, so this counts as an open failure and the
        // message says unreadable.
        why = statOk ? Failure::NotAFile : Failure::CannotOpen;
        *error = tr("%1 is %2; give the name of a file").arg(path, statOk ? kindOf(st.st_mode) : tr("unreadable"));
        return false;
    }
    // Only a regular file has a size to check up front; a pipe is bounded by the limited read
    // alone.
    if (regular && st.st_size > maxBytes) {
        ::close(fd);
        why = Failure::TooLarge;
        *error = tooLarge(path, maxBytes);
        return false;
    }
    // A pipe's writer may still be on its way: from here on, reads wait for it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    // QFile takes over the descriptor and closes it when it goes away; unbuffered reading keeps it
    // from reading ahead of the requested amount.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = Failure::CannotOpen;
        *error = tr("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return readLimited(file, path, maxBytes, bytes, error, &why);
}

} // namespace BoundedFile
