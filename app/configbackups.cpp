// The configuration backups service: the store, the runner and the comparisons.

#include "app/configbackups.h"

#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "app/configdiff.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"

// The runner gets a raw pointer to the store, so m_store is declared before m_runner: members are
// built in that order, and the runner is destroyed first.
ConfigBackups::ConfigBackups(ZelkInterface *session)
    : QObject(session),
      m_session(session),
      m_store(std::make_unique<ConfigBackupStore>()),
      m_runner(std::make_unique<ConfigBackupRunner>(session, m_store.get()))
{ }

// Defaulted here, where both owned types are complete; the header only declares them, and
// std::unique_ptr needs the full type to delete.
ConfigBackups::~ConfigBackups() = default;

// Uses Kind::User, so the result replaces each device's current backup.
bool ConfigBackups::backup(bool can, const QString &name) { return m_runner->backup(can, name); }

bool ConfigBackups::restore(bool can, bool clamp)
{
    // The mode stays in the shared runner after the call, so each restore entry point sets it
    // again first.
    m_runner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp : ConfigBackupRunner::OutOfRange::Refuse);
    return m_runner->restore(can);
}

bool ConfigBackups::restoreEntry(const QString &id, bool can, bool clamp)
{
    ConfigBackup entry;
    // find() searches the history together with the current backups, so an id from history()
    // always resolves.
    if (!m_store->find(id, &entry)) {
        m_session->emitMessageDialog(tr("Restore Configuration"), tr("There is no backup with the id %1.").arg(id),
                                     false);
        return false;
    }
    m_runner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp : ConfigBackupRunner::OutOfRange::Refuse);
    // Only this entry is passed, so other devices on the bus are left alone.
    return m_runner->restoreEntries(can, {entry});
}

bool ConfigBackups::load(const QString &uuid)
{
    if (!m_store->contains(uuid))
        return false;
    const ConfigBackup b = m_store->get(uuid);
    // Only the motor and application texts are loaded; the custom text stays out of the local
    // sets.
    m_session->mcConfig()->setCompressedValues(b.mcconf, QStringLiteral("mcconf"));
    m_session->appConfig()->setCompressedValues(b.appconf, QStringLiteral("appconf"));
    return true;
}

QStringList ConfigBackups::uuids() const { return m_store->uuids(); }

void ConfigBackups::clear()
{
    m_store->clear();
    // Stores the session's settings and signals the change on the session, not through changed().
    m_session->storeSettings();
    emit m_session->configurationBackupsChanged();
}

QString ConfigBackups::name(const QString &uuid) const { return m_store->get(uuid).name; }

QVariantList ConfigBackups::history() const
{
    QVariantList res;
    const QVector<ConfigBackup> all = m_store->all();
    for (int i = 0; i < all.size(); ++i) {
        const ConfigBackup &b = all.at(i);
        // index is the position in all(): the history, oldest first, then current backups not
        // found in it.
        res.append(QVariantMap{{QStringLiteral("index"), i},
                               {QStringLiteral("id"), b.id()},
                               {QStringLiteral("uuid"), b.uuid},
                               {QStringLiteral("name"), b.name},
                               {QStringLiteral("time"), b.time},
                               {QStringLiteral("firmware"), b.firmware},
                               {QStringLiteral("automatic"), b.automatic}});
    }
    return res;
}

namespace {

// Differences between the local sets (the device's values, read first) and a backup's texts; false when a
// text does not decode. Each text is read into a copy of the matching set, so the definitions are the same.
bool diffBackup(const ConfigBackup &b, const ConfigParams *mc, const ConfigParams *app, const ConfigParams *custom,
                QVector<ConfigDifference> *diffs)
{
    bool ok = true;
    const auto compareWith = [&](const ConfigParams *device, const QString &text, const QString &configName) {
        // A missing set or an empty text is skipped, not counted as a failure.
        if (!device || text.isEmpty())
            return;
        ConfigParams other;
        // The copy carries the device's definitions, so the backup text is decoded against the
        // same parameters it is compared with.
        other = *device;
        if (other.setCompressedValues(text, configName))
            *diffs += ConfigDiff::compare(*device, other);
        else
            ok = false;
    };
    compareWith(mc, b.mcconf, QStringLiteral("mcconf"));
    compareWith(app, b.appconf, QStringLiteral("appconf"));
    compareWith(custom, b.customconf, QStringLiteral("customconf"));
    return ok;
}

} // namespace

QVariantList ConfigBackups::diff(const QString &uuid) const
{
    if (!m_store->contains(uuid))
        return {};
    QVector<ConfigDifference> diffs;
    // The decode result is ignored here, so a damaged text only drops its own differences.
    diffBackup(m_store->get(uuid), m_session->mcConfig(), m_session->appConfig(), m_session->customConfig(0), &diffs);
    return ConfigDiff::toVariantList(diffs);
}

QVariantMap ConfigBackups::diffEntry(const QString &id) const
{
    ConfigBackup b;
    if (!m_store->find(id, &b))
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), tr("There is no backup with the id %1.").arg(id)}};
    QVector<ConfigDifference> diffs;
    if (!diffBackup(b, m_session->mcConfig(), m_session->appConfig(), m_session->customConfig(0), &diffs)) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"),
                 tr("This backup cannot be read any more (its stored data is damaged or from another firmware's "
                    "layout), so it cannot be compared. The other backups are not affected.")}};
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("diffs"), ConfigDiff::toVariantList(diffs)}};
}

bool ConfigBackups::readCurrent()
{
    if (!m_session->isPortConnected()) {
        m_session->emitMessageDialog(tr("Compare Configuration"),
                                     tr("The ZELK must be connected to perform this operation."), false);
        return false;
    }
    // The connection is checked first so that only a missing answer gives the timeout message.
    if (!m_runner->readCurrent()) {
        m_session->emitMessageDialog(tr("Compare Configuration"),
                                     tr("Reading configuration timed out. Check the connection and try again."), false);
        return false;
    }
    return true;
}

QVariantList ConfigBackups::diffFile(const QString &file) const
{
    QString path = file;
    // Removes the six-character prefix of a QML file URL; "file:/C:/x.xml" becomes "C:/x.xml".
    if (path.startsWith(QLatin1String("file:/")))
        path.remove(0, 6);
    const QString root = ConfigDiff::valueFileRoot(path);
    const ConfigParams *device = nullptr;
    // The file's root element picks the local set to compare against; an unknown root gives an
    // empty list.
    switch (ConfigDiff::valueFileKind(root)) {
    case ConfigDiff::ValueFileKind::Motor:
        device = m_session->mcConfig();
        break;
    case ConfigDiff::ValueFileKind::App:
        device = m_session->appConfig();
        break;
    case ConfigDiff::ValueFileKind::Custom:
        device = m_session->customConfig(0);
        break;
    case ConfigDiff::ValueFileKind::None:
        break;
    }
    if (!device)
        return {};
    ConfigParams other;
    other = *device;
    // A file that does not load gives the same empty list as one with no differences.
    if (!other.loadXml(path, root))
        return {};
    return ConfigDiff::toVariantList(ConfigDiff::compare(*device, other));
}
