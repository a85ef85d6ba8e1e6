#pragma once

#include <QFile>
#include <QObject>
#include <QString>

// Lets QML, device-supplied QML included, read a text file from the script input directory.
class LogReader : public QObject
{
    Q_OBJECT

public:
    explicit LogReader(QObject *parent = nullptr);
    ~LogReader() override;

    // Opens `fileName` in the input directory for reading; names that leave it are refused.
    Q_INVOKABLE bool openLogFile(QString fileName);
    // The next line with its line end, or "" at the end or without a file.
    Q_INVOKABLE QString readLine();
    // The rest of the file, or "" without a file.
    Q_INVOKABLE QString readAll();
    // True at the end of the file and when no file is open.
    Q_INVOKABLE bool atEnd();
    Q_INVOKABLE void closeLogFile();
    Q_INVOKABLE bool isLogOpen();

private:
    QFile m_file;
};
