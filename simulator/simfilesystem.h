#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// The small file system of an emulated device (an SD card behind the firmware's file commands).
// Paths are relative to the root, components separated by '/'; empty components are ignored and
// "." or ".." make a path invalid, so a request can never name anything outside the tree. Everything
// lives in memory and survives a device restart, like a card does.
class SimFileSystem
{
public:
    // Bytes of file content the card holds at most.
    static constexpr qint64 kDefaultCapacity = 8 * 1024 * 1024;
    // Longest name of one path component, as on common card file systems.
    static constexpr int kMaxNameLen = 255;

    struct Entry
    {
        QString name;
        bool isDir = false;
        qint32 size = 0;
    };

    SimFileSystem();

    // "a/b/c" for " /a//b/c/", the empty text for the root; false when the path is invalid.
    static bool normalize(const QString &path, QString *normalized);

    bool isDir(const QString &path) const;
    bool isFile(const QString &path) const;
    // The entries of directory `path` whose names sort after `from` (all for an empty `from`), in
    // name order. Empty for a path that is not a directory.
    QVector<Entry> list(const QString &path, const QString &from) const;
    // Size of the file, or -1 when `path` is not a file.
    qint32 fileSize(const QString &path) const;
    QByteArray fileData(const QString &path) const;
    // A write at offset 0 creates or empties the file first; a later write must start within the
    // bytes already there. `totalSize` is the size the writer announced; no write may pass it.
    bool write(const QString &path, qint32 offset, qint32 totalSize, const QByteArray &data);
    // The parent must exist; an existing name is not made again.
    bool mkdir(const QString &path);
    // A file or an empty directory; never the root.
    bool remove(const QString &path);

    // Puts a file (parents made as needed), regardless of capacity; false for an invalid path or
    // when a directory is in the way.
    bool addFile(const QString &path, const QByteArray &data);
    bool addDir(const QString &path);
    // Preloads from a scenario array: objects with "path" and one of "text", "hex", "size" (that many
    // bytes of a counting pattern) or "dir": true. Returns the paths that could not be added.
    QStringList load(const QJsonArray &files);

    qint64 usedBytes() const;
    qint64 capacity() const { return m_capacity; }
    void setCapacity(qint64 capacity) { m_capacity = capacity; }

private:
    struct Node
    {
        bool isDir = false;
        QByteArray data;
    };
    static QString parentOf(const QString &normalized);
    bool parentIsDir(const QString &normalized) const;

    // Keyed by normalized path; the root is implicit.
    QMap<QString, Node> m_nodes;
    qint64 m_capacity = kDefaultCapacity;
};
