#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

// The realtime logs in a folder, newest first, each with its start, duration, distance and size. Only
// the first and last rows of a file are read, so a folder of long rides lists at once. Deleting and
// exporting act only on log files of that folder.
class LogIndex : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    // Bytes read at each end of a file for its first and last row.
    static constexpr int kEdgeBytes = 64 * 1024;

    struct Entry
    {
        QString path;
        QString name;
        QDateTime start;
        double durationS = qQNaN();
        double distanceM = qQNaN();
        qint64 sizeBytes = 0;
    };

    explicit LogIndex(QObject *parent = nullptr);

    QString directory() const { return m_directory; }
    // A "file:" URL is taken as its path.
    void setDirectory(const QString &directory);
    QVariantList entries() const;
    QVector<Entry> entryList() const { return m_entries; }

    // Reads the folder again.
    Q_INVOKABLE void refresh();
    // Deletes a log of this folder; false (with the reason in lastError) otherwise.
    Q_INVOKABLE bool remove(const QString &path);
    // Copies a log into another folder; the new file's path, or "" with the reason in lastError.
    Q_INVOKABLE QString exportTo(const QString &path, const QString &folder);
    Q_INVOKABLE QString lastError() const { return m_error; }
    // "file:" URLs as paths.
    Q_INVOKABLE static QString localPath(const QString &pathOrUrl);

    static Entry describe(const QString &path);

signals:
    void directoryChanged();
    void entriesChanged();

private:
    bool ownsLog(const QString &path) const;

    QString m_directory;
    QVector<Entry> m_entries;
    QString m_error;
};
