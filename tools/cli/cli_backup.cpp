// backup, restore, backups, diff and pair. Backups and pairings live in the application's settings
// file: the tool reads them from there and writes back only those entries, so the application shows
// the tool's backups and keeps every other setting as it was. The backups are stored under the settings
// merge lock, which the application takes as well: it reads what the tool stored before it writes the
// backup arrays again, so an application running at the same time keeps the tool's backups.

#include "tools/cli/cli.h"

#include "app/appidentity.h"
#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "app/configdiff.h"
#include "app/pairinglist.h"
#include "app/settingslock.h"
#include "app/zelkinterface.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clisession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>

// Returns the path held in m_appSettingsFile when it is set; otherwise it returns the file that
// QSettings picks for native format, user scope and the application's organisation and application
// names, which is the file the application itself uses.
QString ZelkCli::appSettingsFile() const
{
    if (!m_appSettingsFile.isEmpty())
        return m_appSettingsFile;
    // The temporary QSettings object is built only to ask for its fileName(). Nothing is read or
    // written through it.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(AppIdentity::kOrganization),
                     QString::fromLatin1(AppIdentity::kApplication))
        .fileName();
}

// Loads the session's backup store from the settings file and backs up the target under
// m_options.backupName (every device when m_options.all is set). It then copies the new entries
// into the settings file and prints one UUID per line, but only once the store has succeeded.
int ZelkCli::runBackup()
{
    ZelkInterface *zelk = m_session->zelk();
    QSettings app(appSettingsFile(), QSettings::NativeFormat);
    zelk->backupStore()->read(app);
    if (!zelk->confStoreBackup(m_options.all, m_options.backupName)) {
        // A failed backup exits with CliTimeout while the port is still connected, and with
        // CliNoConnection otherwise.
        return fail(zelk->isPortConnected() ? CliTimeout : CliNoConnection,
                    tr("backup of %1 failed").arg(m_session->describeTarget()));
    }
    const QStringList uuids = zelk->backupRunner()->backedUp();
    // The runner's ids select the entries to copy and its UUIDs are only printed. Because printing
    // waits for the store, a caller never sees a UUID whose backup is missing from the settings
    // file.
    const int stored = storeBackupsInApp(zelk->backupRunner()->backedUpIds());
    if (stored != CliOk)
        return stored;
    for (const QString &uuid : uuids)
        m_out << uuid << '\n';
    return CliOk;
}

// Copies the session-store entries named by ids into the settings file and returns CliOk, or
// CliUsage when the file cannot be written. Ids that the session store does not hold are skipped
// without a message. runBackup and the pre-upload backup in runFwUpload both use it.
int ZelkCli::storeBackupsInApp(const QStringList &ids)
{
    // Read just before writing and under the merge lock, so that backups stored meanwhile by the
    // application stay.
    const QString file = appSettingsFile();
    // The lock object lives until the function returns, so it covers the read, the merge, the
    // write and the sync.
    SettingsLock::MergeSection merging(file);
    QSettings app(file, QSettings::NativeFormat);
    // The merge starts from a fresh store read from the file, not from the session's store, so its
    // base is the file's content at this moment.
    ConfigBackupStore stored;
    stored.read(app);
    for (const QString &id : ids) {
        ConfigBackup b;
        if (!m_session->zelk()->backupStore()->find(id, &b))
            continue;
        // Automatic backups, such as those taken before a firmware upload, are added to the
        // history. Other backups are inserted as regular entries.
        if (b.automatic)
            stored.addToHistory(b);
        else
            stored.insert(b);
    }
    stored.write(app);
    // sync() is called before status() is checked, so a failure to write the file shows up here as
    // AccessError rather than going unnoticed.
    app.sync();
    if (app.status() == QSettings::AccessError)
        return fail(CliUsage, tr("cannot write the backups to %1").arg(app.fileName()));
    return CliOk;
}

// Looks up every --entry id before anything is sent, so one unknown id fails with CliUsage and
// nothing is restored. With no ids, runner->restore() chooses the backups itself. The runner's
// lists are printed whatever the outcome, and only then is the exit code decided.
int ZelkCli::runRestore()
{
    ZelkInterface *zelk = m_session->zelk();
    QSettings app(appSettingsFile(), QSettings::NativeFormat);
    zelk->backupStore()->read(app);
    QVector<ConfigBackup> entries;
    for (const QString &id : qAsConst(m_options.restoreEntries)) {
        ConfigBackup b;
        if (!zelk->backupStore()->find(id, &b))
            return fail(CliUsage, tr("there is no backup with the id %1 ('backups' lists them)").arg(id));
        entries.append(b);
    }
    ConfigBackupRunner *runner = zelk->backupRunner();
    // With --clamp, out-of-range values are replaced by the nearest allowed value and reported in
    // clamped(). Otherwise they make the runner refuse to write to that device.
    runner->setOutOfRange(m_options.clamp ? ConfigBackupRunner::OutOfRange::Clamp
                                          : ConfigBackupRunner::OutOfRange::Refuse);
    const bool ok = entries.isEmpty() ? runner->restore(m_options.all) : runner->restoreEntries(m_options.all, entries);
    for (const QString &uuid : runner->restored())
        m_out << uuid << '\n';
    for (const QString &uuid : runner->withoutBackup())
        m_err << tr("%1: no backup").arg(uuid) << Qt::endl;
    for (const QString &line : runner->clamped())
        m_err << kProgramName << ": " << line << Qt::endl;
    // The exit code follows a fixed precedence. Refused values give CliUsage first, then
    // unacknowledged writes give CliWriteFailed, and any other failure gives CliTimeout.
    if (runner->refusedValues()) {
        for (const QString &line : runner->valueProblems())
            m_err << kProgramName << ": " << line << Qt::endl;
        // The hint about --clamp appears only when clamping was not already asked for.
        if (!m_options.clamp)
            m_err << kProgramName << ": " << tr("(--clamp writes the nearest allowed value instead)") << Qt::endl;
        return fail(CliUsage, tr("the backup holds values outside their limits; nothing was written to that device"));
    }
    if (runner->writeFailed())
        return fail(CliWriteFailed, tr("the device did not acknowledge every write"));
    if (!ok)
        return fail(CliTimeout, tr("restore on %1 failed").arg(m_session->describeTarget()));
    return CliOk;
}

// Lists the backups straight from the settings file and does not touch the session's store. With
// --json it prints one array of objects; otherwise each backup is one tab-separated line of uuid,
// name, ISO time, firmware, id and auto or user. An invalid time prints as an empty field.
int ZelkCli::runBackups()
{
    QSettings app(appSettingsFile(), QSettings::NativeFormat);
    ConfigBackupStore store;
    store.read(app);
    const QVector<ConfigBackup> all = store.all();
    if (m_options.json) {
        QJsonArray list;
        for (const ConfigBackup &b : all) {
            list.append(QJsonObject{{"uuid", b.uuid},
                                    {"name", b.name},
                                    {"time", b.time.isValid() ? b.time.toString(Qt::ISODate) : QString()},
                                    {"firmware", b.firmware},
                                    {"id", b.id()},
                                    {"automatic", b.automatic}});
        }
        printJson(QJsonDocument(list));
        return CliOk;
    }
    for (const ConfigBackup &b : all) {
        m_out << b.uuid << '\t' << b.name << '\t' << (b.time.isValid() ? b.time.toString(Qt::ISODate) : QString())
              << '\t' << b.firmware << '\t' << b.id() << '\t' << (b.automatic ? "auto" : "user") << '\n';
    }
    return CliOk;
}

// Reads the motor configuration, then the application one, then custom configuration 0 if the
// device has any. It stops at the first failure and reports that read's error through fail().
int ZelkCli::readAllConfigs()
{
    QString error;
    int r = readConfig(ConfigKind::Motor, &error);
    if (r == CliOk)
        r = readConfig(ConfigKind::App, &error);
    if (r == CliOk && m_session->zelk()->customConfigNum() > 0) {
        const int index = m_options.customIndex;
        // readConfig takes the custom index from m_options, so the index is set to 0 for this read
        // and put back afterwards. That way the caller's option is unchanged.
        m_options.customIndex = 0;
        r = readConfig(ConfigKind::Custom, &error);
        m_options.customIndex = index;
    }
    return r == CliOk ? CliOk : fail(r, error);
}

// Compares the device with a stored backup (diffBackup) or with a value file. Both preconditions
// are checked before any configuration is read. The exit code is CliDiffers when at least one
// entry differs and CliOk when none does.
int ZelkCli::runDiff()
{
    ZelkInterface *zelk = m_session->zelk();
    QString uuid;
    if (m_options.diffBackup) {
        QSettings app(appSettingsFile(), QSettings::NativeFormat);
        zelk->backupStore()->read(app);
        // Without a UUID option, the connected device's UUID is used. A given UUID goes through
        // PairingList::normalise, the same form runPair stores.
        uuid = m_options.backupUuid.isEmpty() ? zelk->getConnectedUuid() : PairingList::normalise(m_options.backupUuid);
        if (!zelk->backupStore()->contains(uuid))
            return fail(CliUsage, tr("there is no backup of %1").arg(uuid));
    } else {
        if (ConfigDiff::valueFileKind(ConfigDiff::valueFileRoot(m_options.file)) == ConfigDiff::ValueFileKind::None)
            return fail(
                CliUsage,
                tr("%1 is not a value file of a motor, application or custom configuration").arg(m_options.file));
    }
    // All configurations are read fresh, so the comparison uses the values the device holds now.
    const int read = readAllConfigs();
    if (read != CliOk)
        return read;
    const QVariantList diff = m_options.diffBackup ? zelk->confDiffBackup(uuid) : zelk->confDiffFile(m_options.file);
    if (m_options.json) {
        QJsonArray list;
        for (const QVariant &v : diff)
            list.append(QJsonObject::fromVariantMap(v.toMap()));
        printJson(QJsonDocument(list));
    } else {
        for (const QVariant &v : diff) {
            const QVariantMap d = v.toMap();
            const QString unit = d.value("unit").toString();
            // The unit follows both values after a space. For example, unit "A" gives "device 60
            // A, other 50 A", while an empty unit adds nothing.
            const QString sep = unit.isEmpty() ? QString() : QStringLiteral(" ") + unit;
            m_out << d.value("name").toString() << " (" << d.value("longName").toString() << "): device "
                  << d.value("device").toString() << sep << ", other " << d.value("other").toString() << sep << '\n';
        }
    }
    return diff.isEmpty() ? CliOk : CliDiffers;
}

// Reads the pairing list from the settings file and applies list, add or remove. The whole list is
// written back only after add or remove.
int ZelkCli::runPair()
{
    QSettings app(appSettingsFile(), QSettings::NativeFormat);
    QStringList list = PairingList::read(app);
    switch (m_options.pairAction) {
    case CliOptions::PairAction::List:
        for (const QString &u : list)
            m_out << u << '\n';
        return CliOk;
    case CliOptions::PairAction::Add:
        if (!PairingList::isValid(m_options.pairUuid))
            return fail(CliUsage, tr("The UUID must consist of 24 hexadecimal characters."));
        // Adding a UUID that is already listed only prints a note and returns CliOk, without
        // writing. The UUID is normalised only when it is appended.
        if (PairingList::indexOf(list, m_options.pairUuid) >= 0) {
            m_err << tr("This ZELK already is in your paired UUID list.") << Qt::endl;
            return CliOk;
        }
        list.append(PairingList::normalise(m_options.pairUuid));
        break;
    case CliOptions::PairAction::Remove: {
        const int i = PairingList::indexOf(list, m_options.pairUuid);
        // Removing a UUID that is not in the list fails with CliUsage and leaves the file
        // untouched.
        if (i < 0)
            return fail(CliUsage, tr("%1 is not paired").arg(m_options.pairUuid));
        list.removeAt(i);
        break;
    }
    case CliOptions::PairAction::None:
        return usageError(tr("pair: expected add, remove or list"));
    }
    PairingList::write(app, list);
    app.sync();
    if (app.status() == QSettings::AccessError)
        return fail(CliUsage, tr("cannot write the pairings to %1").arg(app.fileName()));
    return CliOk;
}
