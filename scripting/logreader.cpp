/*
 * Reads a text file named by QML from the script input directory through one QFile. The file stays
 * open between calls until closeLogFile, a new openLogFile or destruction. Every read cuts its
 * text at the first NUL byte and decodes the rest as UTF-8.
 */
#include "scripting/logreader.h"

#include "scripting/scriptfilepath.h"

namespace {
QString textUntilZero(const QByteArray &bytes)
{
    // Text after a NUL byte is dropped; with no NUL, the whole read is decoded.
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}
} // namespace

LogReader::LogReader(QObject *parent) : QObject(parent) { }

LogReader::~LogReader() { closeLogFile(); }

bool LogReader::openLogFile(QString fileName)
{
    // Closing first means a refused or failed open leaves no file open, even when one was open
    // before.
    closeLogFile();
    const QString dir = ScriptFilePath::directory(ScriptFilePath::kInputDirKey);
    if (dir.isEmpty())
        return false;
    // resolve gives an empty path for a name it refuses.
    const QString path = ScriptFilePath::resolve(dir, fileName);
    if (path.isEmpty())
        return false;
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadOnly | QIODevice::Text);
}

QString LogReader::readLine()
{
    if (!m_file.isOpen())
        return QString();
    return textUntilZero(m_file.readLine());
}

QString LogReader::readAll()
{
    if (!m_file.isOpen())
        return QString();
    return textUntilZero(m_file.readAll());
}

bool LogReader::atEnd() { return !m_file.isOpen() || m_file.atEnd(); }

void LogReader::closeLogFile()
{
    if (m_file.isOpen())
        m_file.close();
}

bool LogReader::isLogOpen() { return m_file.isOpen(); }
