#include "wire/passwordfile.h"

#include <QByteArray>
#include <QCoreApplication>

#include "wire/boundedfile.h"

namespace PasswordFile {

bool read(const QString &path, QString *password, QString *error)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("PasswordFile", text); };
    QByteArray bytes;
    QString why;
    if (!BoundedFile::read(path, kMaxBytes, &bytes, &why, BoundedFile::Accept::RegularFileOrPipe)) {
        *error = tr("cannot read the password file: %1").arg(why);
        return false;
    }
    int end = 0;
    while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
        ++end;
    const QByteArray line = bytes.left(end);
    // Sent as UTF-8: bytes that are not would be replaced on the way, and different files would then
    // give the hub the same password.
    const QString text = QString::fromUtf8(line);
    if (text.toUtf8() != line) {
        *error = tr("the first line of the password file %1 is not UTF-8 text").arg(path);
        return false;
    }
    // The hub's connect line separates its fields with ':'.
    if (line.contains(':')) {
        *error = tr("the hub password in %1 must not contain ':'").arg(path);
        return false;
    }
    *password = text;
    return true;
}

} // namespace PasswordFile
