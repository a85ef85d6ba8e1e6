#pragma once

#include <QFile>
#include <QObject>
#include <QString>

// Lets QML, device-supplied QML included, write a text file in the script output directory.
class LogWriter : public QObject
{
    Q_OBJECT

public:
    explicit LogWriter(QObject *parent = nullptr);
    ~LogWriter() override;

    // Opens (and truncates) `fileName` in the output directory; names that leave it are refused.
    Q_INVOKABLE bool openLogFile(QString fileName);
    // Appends `text` as it is and flushes; false when no file is open.
    Q_INVOKABLE bool writeToLogFile(QString text);
    Q_INVOKABLE void closeLogFile();
    Q_INVOKABLE bool isLogOpen();

private:
    QFile m_file;
};
