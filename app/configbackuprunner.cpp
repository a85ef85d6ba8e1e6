/*
 * Runs a configuration backup or restore as one blocking call. Every request goes through
 * AddressedWait, which waits in a nested event loop, so the steps read top to bottom. run() picks
 * the targets, and runOnAddressed() skips devices that are not motor controllers. backupOne() or
 * restoreOne() then identify each device, read its sets and store them, or check and write them
 * back. m_target is the device each request goes to, m_running refuses a second start, and the
 * public calls set m_kind and m_chosen around run() and reset them after it.
 */
#include "app/configbackuprunner.h"

#include "app/addressedwait.h"
#include "app/configbackupstore.h"
#include "app/definitions.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"
#include "wire/uuidtext.h"

namespace {

// Clears a flag when the operation leaves, whichever way.
struct RunningGuard
{
    bool &flag;
    // Sets the flag on construction and clears it in the destructor, so every return of run()
    // leaves it false.
    explicit RunningGuard(bool &f) : flag(f) { flag = true; }
    ~RunningGuard() { flag = false; }
};

// Puts one UUID on each line; an empty list gives an empty text.
QString uuidLines(const QStringList &uuids)
{
    QString text;
    for (const QString &u : uuids)
        text += u + QLatin1Char('\n');
    return text;
}

} // namespace

ConfigBackupRunner::ConfigBackupRunner(ZelkInterface *zelk, ConfigBackupStore *store) : m_zelk(zelk), m_store(store) { }

bool ConfigBackupRunner::backup(bool can, const QString &name, Kind kind)
{
    // The call is refused before m_kind is touched, so a running backup keeps its kind.
    if (m_running)
        return false;
    m_kind = kind;
    const bool ok = run(Op::Backup, can, name);
    // m_kind goes back to User after each call, so only this call's backup is automatic.
    m_kind = Kind::User;
    return ok;
}

bool ConfigBackupRunner::restore(bool can) { return run(Op::Restore, can, QString()); }

bool ConfigBackupRunner::restoreEntries(bool can, const QVector<ConfigBackup> &entries)
{
    // An empty list is refused, because with no chosen backups run() would restore every device
    // from its stored backup instead.
    if (m_running || entries.isEmpty())
        return false;
    for (const ConfigBackup &b : entries)
        m_chosen.insert(b.uuid, b);
    const bool ok = run(Op::Restore, can, QString());
    // m_chosen holds the entries only for this run.
    m_chosen.clear();
    return ok;
}

bool ConfigBackupRunner::backupFor(const QString &uuid, ConfigBackup *out) const
{
    // With chosen backups, only they count, even when the store holds one for the UUID.
    if (!m_chosen.isEmpty()) {
        const auto it = m_chosen.constFind(uuid);
        if (it == m_chosen.constEnd())
            return false;
        *out = it.value();
        return true;
    }
    if (!m_store->contains(uuid))
        return false;
    *out = m_store->get(uuid);
    return true;
}

QString ConfigBackupRunner::title(Op op) const
{
    return op == Op::Backup ? tr("Backup Configuration") : tr("Restore Configuration");
}

FW_RX_PARAMS ConfigBackupRunner::readFwVersion(bool *gotReply)
{
    FW_RX_PARAMS res;
    Commands *c = m_zelk->commands();
    const bool got = AddressedWait::request(
        m_zelk, m_target, c, &Commands::fwVersionReceived, [c]() { c->getFwVersion(); },
        [&](FW_RX_PARAMS p) { res = p; }, kFwVersionTimeoutMs);
    if (gotReply)
        *gotReply = got;
    // Without a reply the result is a default record, not whatever the handler may have left.
    return got ? res : FW_RX_PARAMS();
}

bool ConfigBackupRunner::run(Op op, bool can, const QString &name)
{
    // Every wait runs a nested event loop, so a second start can arrive while one runs; it is refused
    // and leaves the running operation's lists alone.
    if (m_running)
        return false;
    RunningGuard guard(m_running);
    m_backedUp.clear();
    m_backedUpIds.clear();
    m_restored.clear();
    m_withoutBackup.clear();
    m_writeFailed = false;
    m_clamped.clear();
    m_valueProblems.clear();

    if (!m_zelk->isPortConnected()) {
        m_zelk->emitMessageDialog(title(op), tr("The ZELK must be connected to perform this operation."), false);
        return false;
    }
    if (m_zelk->getLastFwRxParams().hwType != HW_TYPE_ZELK) {
        m_zelk->emitMessageDialog(title(op), tr("This only works for motor controllers."), false);
        return false;
    }

    Commands *c = m_zelk->commands();
    const int majorBefore = m_zelk->getLastFwRxParams().major;
    const int minorBefore = m_zelk->getLastFwRxParams().minor;

    // Without the bus, the device the user chose; with it, the connected device and every device found.
    QVector<DeviceTarget> targets{can ? DeviceTarget::connectedDevice() : DeviceTarget::fromCanId(m_zelk->canTarget())};
    // With the bus, the connected device comes first and each scanned ID is appended in order;
    // with IDs 5 and 7 there are three targets.
    if (can) {
        const QVector<int> canIds = m_zelk->scanCan();
        for (int id : canIds)
            targets.append(DeviceTarget::canDevice(id));
    }
    bool ok = true;
    // The first device that fails stops the loop, and the devices after it are not visited.
    for (const DeviceTarget &target : qAsConst(targets)) {
        m_target = target;
        ok = runOnAddressed(op, name);
        if (!ok)
            break;
    }
    // m_target goes back to the user's target on every path from here on.
    m_target = DeviceTarget::fromCanId(m_zelk->canTarget());

    // A chosen backup whose device was not on the bus was not restored.
    if (ok && op == Op::Restore) {
        for (auto it = m_chosen.constBegin(); it != m_chosen.constEnd(); ++it) {
            if (!m_restored.contains(it.key())) {
                m_zelk->emitMessageDialog(
                    title(op),
                    tr("The device %1 of this backup was not found; nothing was written to it.").arg(it.key()), false);
                ok = false;
            }
        }
    }

    // Other devices' definitions may have been loaded on the way; the connected device's come back.
    if (!m_zelk->supportedFirmwarePairs().contains(qMakePair(majorBefore, minorBefore)))
        Definitions::loadForVersion(m_zelk, majorBefore, minorBefore);

    if (ok) {
        // The settings are saved, the change signal is emitted and the sets are read again only on
        // success; the reads use the command set's own target.
        m_zelk->storeSettings();
        emit m_zelk->configurationBackupsChanged();
        c->getMcconf();
        c->getAppConf();
        if (m_zelk->customConfigNum() > 0)
            c->customConfigGet(0, false);
        if (op == Op::Backup && m_kind == Kind::Automatic) {
            // Taken on the way to something else (a firmware update), which reports it.
        } else if (op == Op::Backup) {
            m_zelk->emitMessageDialog(
                title(op),
                tr("Configuration backup successful for the following ZELK UUIDs:\n") + uuidLines(m_backedUp), true);
        } else {
            if (!m_restored.isEmpty()) {
                m_zelk->emitMessageDialog(title(op),
                                          tr("Configuration restoration successful for the following ZELK UUIDs:\n")
                                              + uuidLines(m_restored),
                                          true);
            }
            if (!m_clamped.isEmpty()) {
                m_zelk->emitMessageDialog(
                    title(op),
                    tr("These backup values were outside their limits; the nearest allowed ones were written:\n")
                        + m_clamped.join(QLatin1Char('\n')),
                    false);
            }
            // Devices without a backup are reported but do not make the restore fail.
            if (!m_withoutBackup.isEmpty()) {
                m_zelk->emitMessageDialog(
                    tr("Restore Configurations"),
                    tr("The following UUIDs did not have any backups:\n") + uuidLines(m_withoutBackup), false);
            }
        }
    }
    return ok;
}

bool ConfigBackupRunner::runOnAddressed(Op op, const QString &name)
{
    // No answer leaves the default record, a motor controller: identify() then reports the time-out.
    const FW_RX_PARAMS fw = readFwVersion(nullptr);
    // A device that answers as something other than a motor controller is skipped and counts as
    // success. Each motor controller is asked for its version twice: here and again in identify().
    if (fw.hwType != HW_TYPE_ZELK)
        return true;
    return op == Op::Backup ? backupOne(name) : restoreOne();
}

bool ConfigBackupRunner::identify(QString *uuid, QString *firmware)
{
    bool got = false;
    const FW_RX_PARAMS fw = readFwVersion(&got);
    // An unanswered device fails the run with this dialog.
    if (!got) {
        m_zelk->emitMessageDialog(tr("Load Config"), tr("No response when reading firmware version."), false);
        return false;
    }
    bool ok = true;
    // Definitions are loaded only for an unsupported firmware pair. UUID and version are filled
    // even when the load fails, and the version text pads the minor number, so 5 and 3 give
    // "5.03".
    if (!m_zelk->supportedFirmwarePairs().contains(qMakePair(fw.major, fw.minor)))
        ok = Definitions::loadForVersion(m_zelk, fw.major, fw.minor);
    *uuid = uuidText(fw.uuid, false);
    *firmware = QStringLiteral("%1.%2").arg(fw.major).arg(fw.minor, 2, 10, QLatin1Char('0'));
    if (!ok)
        m_zelk->emitMessageDialog(tr("Load Config"), tr("Could not load configuration parser."), false);
    return ok;
}

bool ConfigBackupRunner::readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs)
{
    // Any updated emission within timeoutMs counts as the reply; the handler has nothing to take.
    return AddressedWait::request(
        m_zelk, m_target, set, &ConfigParams::updated, send, []() {}, timeoutMs);
}

bool ConfigBackupRunner::readCurrent()
{
    Commands *c = m_zelk->commands();
    ConfigParams *custom = m_zelk->customConfigNum() > 0 ? m_zelk->customConfig(0) : nullptr;
    const bool mcOk = readSet(
        m_zelk->mcConfig(), [c]() { c->getMcconf(); }, kRestoreReadTimeoutMs);
    const bool appOk = readSet(
        m_zelk->appConfig(), [c]() { c->getAppConf(); }, kRestoreReadTimeoutMs);
    if (custom)
        readSet(
            custom, [c]() { c->customConfigGet(0, false); }, kRestoreReadTimeoutMs);
    return mcOk && appOk;
}

bool ConfigBackupRunner::writeAcked(const std::function<void()> &send, bool custom)
{
    Commands *c = m_zelk->commands();
    // The custom reply with confId 0 is accepted; acks for other custom sets are ignored while the
    // wait goes on.
    if (custom) {
        // The custom set's write is acknowledged by its own reply, which names the set.
        return AddressedWait::waitFor(
            m_zelk, m_target, c, &Commands::customConfigAckReceived, send,
            [](int confId) { return confId == 0 ? EventWait::Verdict::Accept : EventWait::Verdict::Ignore; },
            kWriteAckTimeoutMs);
    }
    // The first plain ack within the time-out is taken as this write's; its text is not checked.
    return AddressedWait::request(
        m_zelk, m_target, c, &Commands::ackReceived, send, [](const QString &) {}, kWriteAckTimeoutMs);
}

bool ConfigBackupRunner::backupOne(const QString &name)
{
    QString uuid;
    QString firmware;
    if (!identify(&uuid, &firmware))
        return false;
    // The UUID is listed before the reads, so a device whose read then times out still appears in
    // backedUp() when run() returns false.
    m_backedUp.append(uuid);

    Commands *c = m_zelk->commands();
    ConfigParams *mc = m_zelk->mcConfig();
    ConfigParams *app = m_zelk->appConfig();
    ConfigParams *custom = m_zelk->customConfigNum() > 0 ? m_zelk->customConfig(0) : nullptr;
    const bool mcOk = readSet(
        mc, [c]() { c->getMcconf(); }, kBackupReadTimeoutMs);
    const bool appOk = readSet(
        app, [c]() { c->getAppConf(); }, kBackupReadTimeoutMs);
    // The custom read is sent only when the session has a custom configuration, and its failure
    // does not fail the backup.
    const bool customOk = custom
                          && readSet(
                              custom, [c]() { c->customConfigGet(0, false); }, kBackupReadTimeoutMs);

    if (!mcOk || !appOk) {
        m_zelk->emitMessageDialog(tr("Backup Configuration"), tr("Reading configuration timed out."), false);
        return false;
    }
    ConfigBackup b;
    b.name = name;
    b.uuid = uuid;
    b.mcconf = mc->getCompressedValues(QStringLiteral("mcconf"));
    b.appconf = app->getCompressedValues(QStringLiteral("appconf"));
    if (customOk)
        b.customconf = custom->getCompressedValues(QStringLiteral("customconf"));
    b.time = QDateTime::currentDateTime();
    b.firmware = firmware;
    b.automatic = m_kind == Kind::Automatic;
    // Automatic backups go only to the history; user backups go through insert().
    if (b.automatic)
        m_store->addToHistory(b);
    else
        m_store->insert(b);
    m_backedUpIds.append(b.id());
    return true;
}

bool ConfigBackupRunner::restoreOne()
{
    QString uuid;
    QString firmware;
    if (!identify(&uuid, &firmware))
        return false;
    // Restoring chosen backups leaves every other device alone.
    if (!m_chosen.isEmpty() && !m_chosen.contains(uuid))
        return true;

    Commands *c = m_zelk->commands();
    ConfigParams *mc = m_zelk->mcConfig();
    ConfigParams *app = m_zelk->appConfig();
    ConfigParams *custom = m_zelk->customConfigNum() > 0 ? m_zelk->customConfig(0) : nullptr;
    // The current sets are read before the backup is looked up, so a device whose motor or
    // application read times out fails the run even when it has no backup.
    const bool mcOk = readSet(
        mc, [c]() { c->getMcconf(); }, kRestoreReadTimeoutMs);
    const bool appOk = readSet(
        app, [c]() { c->getAppConf(); }, kRestoreReadTimeoutMs);
    const bool customOk = custom
                          && readSet(
                              custom, [c]() { c->customConfigGet(0, false); }, kRestoreReadTimeoutMs);
    if (!mcOk || !appOk) {
        m_zelk->emitMessageDialog(tr("Restore Configuration"), tr("Reading configuration timed out."), false);
        return false;
    }

    ConfigBackup b;
    if (!backupFor(uuid, &b)) {
        // A device with no backup is not a failure; it is listed for the no-backup dialog and the
        // run goes on.
        m_withoutBackup.append(uuid);
        return true;
    }
    // Every stored value passes the checks a value file passes before it is written: a backup can have
    // been edited, and a value outside the limits (or no number at all) must not reach the device.
    const bool clamp = m_outOfRange == OutOfRange::Clamp;
    // Custom values are checked and written only when the custom read answered and the backup
    // holds custom text.
    const bool withCustom = customOk && !b.customconf.isEmpty();
    QStringList problems;
    QList<ValueCheck::Clamp> mcClamps, appClamps, customClamps;
    // checkStored runs to the left of each &&, so all sets are checked and every problem is
    // gathered even after one fails.
    bool valuesOk = checkStored(*mc, b.mcconf, QStringLiteral("mcconf"), &problems, &mcClamps);
    valuesOk = checkStored(*app, b.appconf, QStringLiteral("appconf"), &problems, &appClamps) && valuesOk;
    if (withCustom)
        valuesOk = checkStored(*custom, b.customconf, QStringLiteral("customconf"), &problems, &customClamps)
                   && valuesOk;
    if (!valuesOk) {
        for (const QString &problem : qAsConst(problems))
            m_valueProblems.append(uuid + QStringLiteral(": ") + problem);
        m_zelk->emitMessageDialog(tr("Restore Configuration"),
                                  tr("The backup of %1 holds values this firmware does not take; nothing was written "
                                     "to it:\n")
                                          .arg(uuid)
                                      + problems.join(QLatin1Char('\n')),
                                  false);
        return false;
    }

    // A stored text that no longer decodes would write the device's own values back and call that a
    // restore; refuse instead.
    if (!mc->setCompressedValues(b.mcconf, QStringLiteral("mcconf"))
        || !app->setCompressedValues(b.appconf, QStringLiteral("appconf"))) {
        m_zelk->emitMessageDialog(tr("Restore Configuration"),
                                  tr("The backup of %1 cannot be read; nothing was written.").arg(uuid), false);
        return false;
    }
    // A custom text that does not decode only drops the custom write; the motor and application
    // writes still go out.
    const bool writeCustom = withCustom && custom->setCompressedValues(b.customconf, QStringLiteral("customconf"));
    if (clamp) {
        // Clamps are applied after the stored values were loaded, replacing the out-of-range ones
        // with the nearest allowed values.
        ValueCheck::applyClamps(mc, mcClamps);
        ValueCheck::applyClamps(app, appClamps);
        if (writeCustom)
            ValueCheck::applyClamps(custom, customClamps);
        for (const QList<ValueCheck::Clamp> *list : {&mcClamps, &appClamps, &customClamps}) {
            for (const ValueCheck::Clamp &clamped : *list) {
                m_clamped.append(
                    tr("%1: %2: %3 is outside the allowed range %4; %5 written instead")
                        .arg(uuid, clamped.name, clamped.given, clamped.range, ValueCheck::number(clamped.value)));
            }
        }
    }

    bool mcAck = false;
    bool appAck = false;
    bool customAck = false;
    // Each attempt writes every set again, acknowledged or not. With kWriteAttempts 2, an
    // application ack lost in the first attempt sends both motor and application again, and the
    // loop ends after the second attempt whatever it brings.
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        mcAck = writeAcked([c]() { c->setMcconf(false); }, false);
        appAck = writeAcked([c]() { c->setAppConf(); }, false);
        if (writeCustom)
            customAck = writeAcked([c, custom]() { c->customConfigSet(0, custom); }, true);
        if (mcAck && appAck && (!writeCustom || customAck))
            break;
    }

    // The device counts as restored even when an ack was missing; the dialogs name each unanswered
    // write.
    m_restored.append(uuid);
    const QString t = tr("Restore Configuration");
    if (!mcAck)
        m_zelk->emitMessageDialog(t, tr("No response when writing Motor config to ") + uuid + QLatin1Char('.'), false);
    if (!appAck)
        m_zelk->emitMessageDialog(t, tr("No response when writing App config to ") + uuid + QLatin1Char('.'), false);
    if (writeCustom && !customAck) {
        m_zelk->emitMessageDialog(t,
                                  tr("No response when writing ") + custom->getLongName(QStringLiteral("hw_name"))
                                      + tr(" configuration to ") + uuid + QLatin1Char('.'),
                                  false);
    }
    // A missing custom ack only marks writeFailed(); a missing motor or application ack returns
    // false and stops run()'s loop.
    m_writeFailed = m_writeFailed || !mcAck || !appAck || (writeCustom && !customAck);
    return mcAck && appAck;
}

bool ConfigBackupRunner::checkStored(const ConfigParams &set, const QString &text, const QString &configName,
                                     QStringList *problems, QList<ValueCheck::Clamp> *clamps) const
{
    QByteArray xml;
    ValueCheck::Entries entries;
    QString error;
    // There are three stages, each adding to problems: decompressing the text, parsing the XML,
    // and checking the values against the set, which skips names the set lacks.
    if (!ConfigParams::decompressValues(text, &xml)) {
        problems->append(tr("%1: the stored values cannot be read").arg(configName));
        return false;
    }
    if (!ValueCheck::parse(xml, configName, configName, &entries, &error)) {
        problems->append(error);
        return false;
    }
    QStringList found;
    // m_outOfRange decides the clamp flag passed to the check, and restoreOne() applies the clamps
    // it fills.
    const bool ok = ValueCheck::check(set, entries, m_outOfRange == OutOfRange::Clamp, ValueCheck::UnknownNames::Skip,
                                      &found, clamps);
    *problems += found;
    return ok;
}
