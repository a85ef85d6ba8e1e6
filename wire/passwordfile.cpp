#include "wire/passwordfile.h"

#include <QByteArray>
#include <QCoreApplication>

#include "wire/boundedfile.h"

namespace PasswordFile {

bool read(const QString &path, QString *password, QString *error)
{
    QByteArray bytes;
    QString why;
    if (!BoundedFile::read(path, kMaxBytes, &bytes, &why, BoundedFile::Accept::RegularFileOrPipe)) {
        *error = QCoreApplication::translate("PasswordFile", "cannot read the password file: %1").arg(why);
        return false;
    }
    int end = 0;
    while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
        ++end;
    *password = QString::fromUtf8(bytes.left(end));
    return true;
}

} // namespace PasswordFile
