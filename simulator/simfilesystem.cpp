/*
 * Keeps an in-memory tree as a map sorted by normalized path, with the root implied by the empty
 * path. Every public call normalizes its path first, so "/a//b/" and "a/b" name the same node and
 * "." or ".." is refused. write, mkdir and remove enforce existing parents, empty directories and
 * capacity. addFile, addDir and load build a scenario's tree without the capacity check. usedBytes
 * adds up all nodes again on each call.
 */
#include "simulator/simfilesystem.h"

#include <QJsonObject>

SimFileSystem::SimFileSystem() = default;

bool SimFileSystem::normalize(const QString &path, QString *normalized)
{
    // SkipEmptyParts drops leading, trailing and doubled slashes; a path made only of slashes has
    // no parts and becomes the root.
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.size() > kMaxNameLen
            || part.contains(QChar(0))) {
            return false;
        }
    }
    *normalized = parts.join('/');
    return true;
}

QString SimFileSystem::parentOf(const QString &normalized)
{
    const int slash = normalized.lastIndexOf('/');
    // A top-level name has no slash, so its parent is the root, the empty string.
    return slash < 0 ? QString() : normalized.left(slash);
}

bool SimFileSystem::parentIsDir(const QString &normalized) const
{
    const QString parent = parentOf(normalized);
    return parent.isEmpty() || (m_nodes.contains(parent) && m_nodes.value(parent).isDir);
}

bool SimFileSystem::isDir(const QString &path) const
{
    QString p;
    if (!normalize(path, &p)) {
        return false;
    }
    return p.isEmpty() || (m_nodes.contains(p) && m_nodes.value(p).isDir);
}

bool SimFileSystem::isFile(const QString &path) const
{
    QString p;
    return normalize(path, &p) && m_nodes.contains(p) && !m_nodes.value(p).isDir;
}

QVector<SimFileSystem::Entry> SimFileSystem::list(const QString &path, const QString &from) const
{
    QVector<Entry> entries;
    QString dir;
    if (!normalize(path, &dir) || !isDir(dir)) {
        return entries;
    }
    // For the root the prefix is empty, so the loop walks the whole map and keeps only names with
    // no slash.
    const QString prefix = dir.isEmpty() ? QString() : dir + '/';
    // Keys are sorted, so the children of a directory follow each other in name order once the
    // grandchildren are skipped.
    for (auto it = m_nodes.lowerBound(prefix); it != m_nodes.cend() && it.key().startsWith(prefix); ++it) {
        const QString name = it.key().mid(prefix.size());
        // Names equal to or before `from` are skipped, so a caller paging through a directory can
        // pass the last name it got. Example: children a, b and c with from "a" give b and c.
        if (name.isEmpty() || name.contains('/') || (!from.isEmpty() && name <= from)) {
            continue;
        }
        Entry e;
        e.name = name;
        e.isDir = it->isDir;
        e.size = it->isDir ? 0 : qint32(it->data.size());
        entries.append(e);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

qint32 SimFileSystem::fileSize(const QString &path) const
{
    QString p;
    if (!normalize(path, &p) || !m_nodes.contains(p) || m_nodes.value(p).isDir) {
        return -1;
    }
    return qint32(m_nodes.value(p).data.size());
}

QByteArray SimFileSystem::fileData(const QString &path) const
{
    QString p;
    return normalize(path, &p) ? m_nodes.value(p).data : QByteArray();
}

bool SimFileSystem::write(const QString &path, qint32 offset, qint32 totalSize, const QByteArray &data)
{
    QString p;
    if (!normalize(path, &p) || p.isEmpty() || !parentIsDir(p) || offset < 0 || totalSize < 0
        || qint64(offset) + data.size() > totalSize) {
        return false;
    }
    auto it = m_nodes.find(p);
    if (it != m_nodes.end() && it->isDir) {
        return false;
    }
    // A start past the current end would leave a gap, so it is refused, while a start equal to the
    // size appends. Example: for a 100-byte file, offset 100 is accepted and offset 101 refused.
    if (offset > 0 && (it == m_nodes.end() || offset > it->data.size())) {
        return false;
    }
    const qint64 oldSize = it == m_nodes.end() ? 0 : it->data.size();
    // Offset 0 truncates, so the old bytes do not count toward the new size. Otherwise the file
    // keeps its length unless the chunk reaches past it. Example: 30 bytes at offset 80 of a
    // 100-byte file give 110.
    const qint64 keptSize = offset == 0 ? 0 : oldSize;
    const qint64 newSize = qMax(keptSize, qint64(offset) + data.size());
    // The old size is subtracted because those bytes are replaced, so rewriting a file of the same
    // size on a full card still fits.
    if (usedBytes() - oldSize + newSize > m_capacity) {
        return false;
    }
    if (it == m_nodes.end()) {
        it = m_nodes.insert(p, Node());
    }
    if (offset == 0) {
        it->data.clear();
    }
    if (it->data.size() < offset + data.size()) {
        it->data.resize(offset + data.size());
    }
    it->data.replace(offset, data.size(), data);
    return true;
}

bool SimFileSystem::mkdir(const QString &path)
{
    QString p;
    if (!normalize(path, &p) || p.isEmpty() || m_nodes.contains(p) || !parentIsDir(p)) {
        return false;
    }
    Node n;
    n.isDir = true;
    m_nodes.insert(p, n);
    return true;
}

bool SimFileSystem::remove(const QString &path)
{
    QString p;
    if (!normalize(path, &p) || p.isEmpty() || !m_nodes.contains(p)) {
        return false;
    }
    // A child can only be made under an existing directory, so an empty direct listing means no
    // deeper nodes exist either.
    if (m_nodes.value(p).isDir && !list(p, QString()).isEmpty()) {
        return false;
    }
    m_nodes.remove(p);
    return true;
}

bool SimFileSystem::addDir(const QString &path)
{
    QString p;
    if (!normalize(path, &p)) {
        return false;
    }
    QString sofar;
    // Each prefix is made a directory in turn. A file at any level returns false, but the levels
    // made before it stay. The root has no parts and succeeds without adding anything.
    for (const QString &part : p.split('/', Qt::SkipEmptyParts)) {
        sofar = sofar.isEmpty() ? part : sofar + '/' + part;
        auto it = m_nodes.find(sofar);
        if (it == m_nodes.end()) {
            Node n;
            n.isDir = true;
            m_nodes.insert(sofar, n);
        } else if (!it->isDir) {
            return false;
        }
    }
    return true;
}

bool SimFileSystem::addFile(const QString &path, const QByteArray &data)
{
    QString p;
    if (!normalize(path, &p) || p.isEmpty() || !addDir(parentOf(p))) {
        return false;
    }
    auto it = m_nodes.find(p);
    if (it != m_nodes.end() && it->isDir) {
        return false;
    }
    Node n;
    n.data = data;
    // insert replaces the data of a file that already exists at this path.
    m_nodes.insert(p, n);
    return true;
}

QStringList SimFileSystem::load(const QJsonArray &files)
{
    QStringList failed;
    for (const QJsonValue &v : files) {
        const QJsonObject obj = v.toObject();
        const QString path = obj.value("path").toString();
        bool ok = false;
        if (obj.value("dir").toBool(false)) {
            ok = addDir(path);
        } else {
            QByteArray data;
            if (obj.contains("text")) {
                data = obj.value("text").toString().toUtf8();
            } else if (obj.contains("hex")) {
                data = QByteArray::fromHex(obj.value("hex").toString().toLatin1());
            } else {
                // The size is capped at the capacity, and the bytes count 0 to 255 and wrap
                // around.
                const int size = qBound(0, obj.value("size").toInt(0), int(m_capacity));
                data.resize(size);
                for (int i = 0; i < size; ++i) {
                    data[i] = char(i & 0xFF);
                }
            }
            ok = addFile(path, data);
        }
        if (!ok) {
            failed << path;
        }
    }
    return failed;
}

qint64 SimFileSystem::usedBytes() const
{
    qint64 used = 0;
    for (const Node &n : m_nodes) {
        used += n.data.size();
    }
    return used;
}
