/*
 * Lists the realtime logs of a folder for display. refresh describes each .csv file and sorts the
 * entries newest first, and entries hands them out as maps. describe reads at most kEdgeBytes at
 * each end of a file, parses the header with the first row and with the last whole row as two
 * one-row tables, and takes duration and distance from their differences. remove and exportTo
 * leave the reason for a failure in m_error; remove acts only on a file that ownsLog accepts, then
 * reads the folder again.
 */
#include "app/logindex.h"

#include "app/logtable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMsPerDay = 86400000;

// The first line that ends before `end`.
QByteArray firstLine(const QByteArray &data)
{
    // A text with no line end gives an empty result, as if it had no line; the returned line
    // leaves out its '\n'.
    const int nl = data.indexOf('\n');
    return nl < 0 ? QByteArray() : data.left(nl);
}

} // namespace

LogIndex::LogIndex(QObject *parent) : QObject(parent) { }

QString LogIndex::localPath(const QString &pathOrUrl)
{
    // Only a string starting with "file:" goes through QUrl; any other path, relative or absolute,
    // comes back as it is.
    if (pathOrUrl.startsWith(QLatin1String("file:")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

void LogIndex::setDirectory(const QString &directory)
{
    const QString d = localPath(directory);
    // Setting the same folder again emits nothing and does not read it again.
    if (d == m_directory)
        return;
    m_directory = d;
    emit directoryChanged();
    refresh();
}

LogIndex::Entry LogIndex::describe(const QString &path)
{
    Entry e;
    const QFileInfo info(path);
    e.path = info.absoluteFilePath();
    e.name = info.fileName();
    e.sizeBytes = info.size();
    // The name holds the local time the log was opened; files named otherwise use their modification time.
    e.start = QDateTime::fromString(info.completeBaseName(), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (!e.start.isValid())
        e.start = info.lastModified();

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    const QByteArray head = f.read(kEdgeBytes);
    const QByteArray header = firstLine(head);
    // The header and the first row make a log of one row; the header and the last whole row another.
    const QByteArray firstRow = firstLine(head.mid(header.size() + 1));
    // A file of at most kEdgeBytes uses its head as its tail, so a file with one row gives that
    // row as both first and last.
    QByteArray tail;
    if (f.size() > kEdgeBytes) {
        f.seek(f.size() - kEdgeBytes);
        tail = f.read(kEdgeBytes);
    } else {
        tail = head;
    }
    // The last line with its line end is whole; a cut-off line after it is not.
    const int lastNl = tail.lastIndexOf('\n');
    // Example: tail "h;1\nr;2\n" gives lastNl 7 and prevNl 3, so lastRow is mid(4, 3), "r;2".
    const int prevNl = lastNl > 0 ? tail.lastIndexOf('\n', lastNl - 1) : -1;
    const QByteArray lastRow = lastNl > 0 ? tail.mid(prevNl + 1, lastNl - prevNl - 1) : QByteArray();
    if (header.isEmpty() || firstRow.isEmpty() || lastRow.isEmpty())
        return e;
    // Each row is parsed under the header line so that its fields land in the header's columns; a
    // rowCount other than 1 means the line was not taken as a row.
    const auto one = [&](const QByteArray &row) { return LogTable::fromData(header + '\n' + row + '\n'); };
    const auto a = one(firstRow);
    const auto b = one(lastRow);
    if (a->rowCount() != 1 || b->rowCount() != 1)
        return e;
    const double t0 = a->value(LogTable::MsToday, 0);
    const double t1 = b->value(LogTable::MsToday, 0);
    if (std::isfinite(t0) && std::isfinite(t1)) {
        double d = t1 - t0;
        // Times are milliseconds since local midnight, so a ride past midnight has t1 < t0: t0
        // 86,000,000 and t1 400,000 give -85,600,000, plus a day 800,000, so 800 s.
        if (d < 0)
            d += kMsPerDay;
        e.durationS = d / 1000.0;
    }
    const double m0 = a->value(LogTable::TachoAbsMeters, 0);
    const double m1 = b->value(LogTable::TachoAbsMeters, 0);
    // Distance is set only when both tacho readings are finite and did not fall, and the first
    // row's MsTodaySetup is not negative; otherwise it stays NaN.
    if (std::isfinite(m0) && std::isfinite(m1) && m1 >= m0 && a->value(LogTable::MsTodaySetup, 0) >= 0)
        e.distanceM = m1 - m0;
    return e;
}

void LogIndex::refresh()
{
    // The list is emptied first, so with no folder set it stays empty, and entriesChanged is
    // emitted either way.
    m_entries.clear();
    if (!m_directory.isEmpty()) {
        const QFileInfoList files = QDir(m_directory).entryInfoList({QStringLiteral("*.csv")}, QDir::Files);
        for (const QFileInfo &fi : files)
            m_entries << describe(fi.absoluteFilePath());
        // Newest start first; equal starts fall back to the name, descending, so the order does
        // not depend on the directory listing.
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry &x, const Entry &y) {
            return x.start != y.start ? x.start > y.start : x.name > y.name;
        });
    }
    emit entriesChanged();
}

QVariantList LogIndex::entries() const
{
    QVariantList l;
    for (const Entry &e : m_entries) {
        // durationS and distanceM go out as NaN when describe could not work them out.
        l << QVariantMap{{QStringLiteral("path"), e.path},
                         {QStringLiteral("name"), e.name},
                         {QStringLiteral("start"), e.start},
                         {QStringLiteral("startText"), e.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                         {QStringLiteral("durationS"), e.durationS},
                         {QStringLiteral("distanceM"), e.distanceM},
                         {QStringLiteral("sizeBytes"), e.sizeBytes}};
    }
    return l;
}

bool LogIndex::ownsLog(const QString &path) const
{
    const QFileInfo fi(localPath(path));
    // The file must exist, have the suffix "csv" exactly as written, and lie directly in the
    // folder; a file in a subfolder is refused.
    return !m_directory.isEmpty() && fi.isFile() && fi.suffix() == QLatin1String("csv")
           && fi.absoluteDir() == QDir(m_directory);
}

bool LogIndex::remove(const QString &path)
{
    if (!ownsLog(path)) {
        m_error = tr("%1 is not a log of %2").arg(path, m_directory);
        return false;
    }
    QFile f(localPath(path));
    if (!f.remove()) {
        m_error = tr("Could not delete %1: %2").arg(path, f.errorString());
        return false;
    }
    refresh();
    return true;
}

QString LogIndex::exportTo(const QString &path, const QString &folder)
{
    const QString src = localPath(path);
    const QString dir = localPath(folder);
    if (!QFileInfo(src).isFile()) {
        m_error = tr("%1 is not there any more").arg(src);
        return QString();
    }
    if (!QDir(dir).exists()) {
        m_error = tr("The folder %1 does not exist").arg(dir);
        return QString();
    }
    // With "ride.csv" taken, "ride (2).csv" is tried, then "ride (3).csv", until a name is free.
    QString dest = QDir(dir).filePath(QFileInfo(src).fileName());
    // Never overwrite: a second copy gets a number.
    for (int i = 2; QFileInfo::exists(dest); ++i)
        dest = QDir(dir).filePath(QStringLiteral("%1 (%2).csv").arg(QFileInfo(src).completeBaseName()).arg(i));
    // QFile::copy fails rather than replace an existing file.
    if (!QFile::copy(src, dest)) {
        m_error = tr("Could not copy %1 to %2").arg(src, dir);
        return QString();
    }
    return dest;
}
