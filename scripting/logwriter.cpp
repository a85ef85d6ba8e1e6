/*
 * Writes text from QML into one file of the script output directory. The file stays open across
 * writeToLogFile calls until it is closed, reopened or the writer is destroyed.
 */
#include "scripting/logwriter.h"

#include "scripting/scriptfilepath.h"

#include <QTextStream>

LogWriter::LogWriter(QObject *parent) : QObject(parent) { }

LogWriter::~LogWriter() { closeLogFile(); }

bool LogWriter::openLogFile(QString fileName)
{
    // Closing first leaves nothing open when the new name is refused or cannot be opened.
    closeLogFile();
    const QString dir = ScriptFilePath::directory(ScriptFilePath::kOutputDirKey);
    if (dir.isEmpty())
        return false;
    const QString path = ScriptFilePath::resolve(dir, fileName);
    if (path.isEmpty())
        return false;
    m_file.setFileName(path);
    // Truncate discards any earlier content of a file with that name.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

bool LogWriter::writeToLogFile(QString text)
{
    if (!m_file.isOpen())
        return false;
    // Each call builds a new stream encoding UTF-8. Flushing the stream and then the file hands
    // every write on before returning, so nothing is held in a buffer between calls.
    QTextStream stream(&m_file);
    stream.setCodec("UTF-8");
    stream << text;
    stream.flush();
    m_file.flush();
    return true;
}

void LogWriter::closeLogFile()
{
    if (m_file.isOpen())
        m_file.close();
}

bool LogWriter::isLogOpen() { return m_file.isOpen(); }
