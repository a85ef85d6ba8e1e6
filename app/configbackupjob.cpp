/*
 * Runs a configuration backup or restore as a chain of callbacks on the event loop. Each step
 * sends one addressed request and registers its expected reply on m_pending with a time-out; the
 * handler or the time-out then calls the next step. begin() picks the devices and nextDevice()
 * walks m_queue. identified() decides what to do with each device, readSets() fills the sets, and
 * storeBackup() or restoreDevice() with writeRound() finish the device. complete(), linkChanged()
 * and abort() each pass through stopWaiting().
 */
#include "app/configbackupjob.h"

#include "app/applogging.h"
#include "app/definitions.h"
#include "app/pendingreply.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/uuidtext.h"

namespace {

// Puts each UUID on its own line, each followed by a newline, so an empty list gives an empty
// text.
QString uuidLines(const QStringList &uuids)
{
    QString text;
    for (const QString &u : uuids)
        text += u + QLatin1Char('\n');
    return text;
}

} // namespace

ConfigBackupJob::ConfigBackupJob(ZelkInterface *zelk, ConfigBackupStore *store, const Options &options, QObject *parent)
    : Job(parent), m_zelk(zelk), m_store(store), m_opt(options), m_pending(new PendingReply(this))
{
    // The chosen backups are indexed by device UUID; a later backup with the same UUID replaces an
    // earlier one.
    for (const ConfigBackup &b : qAsConst(m_opt.chosen))
        m_chosen.insert(b.uuid, b);
}

ConfigBackupJob::~ConfigBackupJob() = default;

QString ConfigBackupJob::title() const
{
    return m_opt.op == Op::Backup ? tr("Backup Configuration") : tr("Restore Configuration");
}

void ConfigBackupJob::dialog(const QString &title, const QString &text, bool good)
{
    // Every failure dialog also becomes m_failText, so a job that ends Failed or Disconnected
    // carries the text of the last failure it showed.
    if (!good)
        m_failText = text;
    m_zelk->emitMessageDialog(title, text, good);
}

void ConfigBackupJob::begin()
{
    if (m_opt.refuse) {
        finish(JobResult::Busy, tr("Another backup, restore or firmware upload is running."));
        return;
    }
    if (!m_zelk->isPortConnected()) {
        dialog(title(), tr("The ZELK must be connected to perform this operation."), false);
        finish(JobResult::Failed, m_failText);
        return;
    }
    // This check uses the last firmware reply the session holds for the connected device, before
    // any request of this job goes out.
    if (m_zelk->getLastFwRxParams().hwType != HW_TYPE_ZELK) {
        dialog(title(), tr("This only works for motor controllers."), false);
        finish(JobResult::Failed, m_failText);
        return;
    }
    setStatus(title());
    Commands *c = m_zelk->commands();
    // This is the target the session's own requests use now: the CAN device the command set
    // forwards to, or the connected device.
    m_userTarget = c->getSendCan() ? DeviceTarget::canDevice(c->getCanSendId()) : DeviceTarget::connectedDevice();
    m_target = m_userTarget;
    // The connected device's version is kept so that complete() can load its definitions again
    // after other devices' definitions were loaded.
    m_majorBefore = m_zelk->getLastFwRxParams().major;
    m_minorBefore = m_zelk->getLastFwRxParams().minor;
    m_linkWatch = connect(m_zelk, &ZelkInterface::portConnectedChanged, this, &ConfigBackupJob::linkChanged);

    if (!m_opt.can) {
        // The device the command set addresses now, as it is.
        m_queue = {};
        m_devicesTotal = 1;
        identifyAddressed();
        return;
    }
    // The ping goes to the connected device itself, and scanned() queues the devices it finds
    // behind it.
    address(kConnected);
    m_pending->expect(
        c, &Commands::pingCanRx,
        [this](QVector<int> devs, bool isTimeout) {
            m_pending->drop();
            // A reply flagged as a time-out and the guard time-out both give an empty scan, which
            // leaves only the connected device.
            scanned(isTimeout ? QVector<int>() : devs);
        },
        ZelkInterface::kScanCanGuardMs, [this]() { scanned({}); });
    sendAddressed([c]() { c->pingCan(); });
}

void ConfigBackupJob::scanned(const QVector<int> &ids)
{
    // The connected device is handled first and the scanned IDs follow in the order they came;
    // with IDs 5 and 7 the total is 3.
    m_queue = ids;
    m_devicesTotal = 1 + ids.size();
    identifyAddressed();
}

void ConfigBackupJob::address(int canId)
{
    // The one place that says which device the next requests go to: each request carries it in its frame.
    m_targetChanged = true;
    // m_targetChanged lets restoreTarget() skip the reset when address() was never called, as on
    // the path without the bus.
    m_target = canId == kConnected ? DeviceTarget::connectedDevice() : DeviceTarget::canDevice(canId);
}

void ConfigBackupJob::restoreTarget()
{
    if (!m_targetChanged)
        return;
    m_targetChanged = false;
    m_target = m_userTarget;
}

void ConfigBackupJob::sendAddressed(const std::function<void()> &send) { m_zelk->commands()->sendTo(m_target, send); }

void ConfigBackupJob::nextDevice()
{
    ++m_devicesDone;
    // qMax keeps the divisor at least 1; with 3 devices, finishing the first gives 1/3.
    setProgress(double(m_devicesDone) / double(qMax(1, m_devicesTotal)));
    if (m_queue.isEmpty()) {
        complete(true);
        return;
    }
    // Only this path moves on to the next device; a failure goes to complete(false), and the
    // devices left in the queue are not visited.
    address(m_queue.takeFirst());
    identifyAddressed();
}

void ConfigBackupJob::identifyAddressed()
{
    Commands *c = m_zelk->commands();
    // The session's handshake takes a version reply only while it waits for its own request.
    const auto reattach = []() {};
    m_pending->expect(
        c, &Commands::fwVersionReceived,
        [this, reattach](FW_RX_PARAMS p) {
            m_pending->drop();
            reattach();
            identified(true, p);
        },
        kFwVersionTimeoutMs,
        [this, reattach]() {
            reattach();
            identified(false, FW_RX_PARAMS());
        });
    sendAddressed([c]() { c->getFwVersion(); });
}

void ConfigBackupJob::identified(bool got, const FW_RX_PARAMS &fw)
{
    // A device that is no motor controller keeps no configuration to back up; no answer is reported.
    if (got && fw.hwType != HW_TYPE_ZELK) {
        nextDevice();
        return;
    }
    // An unanswered device ends the whole job as Failed, not only its own part.
    if (!got) {
        deviceFailed(tr("Load Config"), tr("No response when reading firmware version."));
        return;
    }
    bool ok = true;
    // Definitions are loaded only for a firmware pair the session does not support yet. The UUID
    // and version text are taken even when the load fails.
    if (!m_zelk->supportedFirmwarePairs().contains(qMakePair(fw.major, fw.minor)))
        ok = Definitions::loadForVersion(m_zelk, fw.major, fw.minor);
    m_uuid = uuidText(fw.uuid, false);
    // The minor number is padded to two digits, so major 5 and minor 3 give "5.03".
    m_firmware = QStringLiteral("%1.%2").arg(fw.major).arg(fw.minor, 2, 10, QLatin1Char('0'));
    if (!ok) {
        deviceFailed(tr("Load Config"), tr("Could not load configuration parser."));
        return;
    }
    if (m_opt.op == Op::Backup) {
        // The UUID is listed before the reads, so it stays in backedUp() even when a read failure
        // then ends the job.
        m_backedUp.append(m_uuid);
        readSets(kBackupReadTimeoutMs, [this]() { storeBackup(); });
        return;
    }
    // Restoring chosen backups leaves every other device alone.
    if (!m_chosen.isEmpty() && !m_chosen.contains(m_uuid)) {
        nextDevice();
        return;
    }
    // A restore also reads the device's current sets first and fails the device when the motor or
    // application read does not answer.
    readSets(kRestoreReadTimeoutMs, [this]() { restoreDevice(); });
}

void ConfigBackupJob::readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs, bool *ok,
                              const std::function<void()> &then)
{
    *ok = false;
    // *ok stays false unless updated arrives. A null set, meaning there is no custom
    // configuration, goes on at once with false.
    if (!set) {
        then();
        return;
    }
    // The time-out also calls then, so the chain moves on either way and the caller judges the
    // flags afterwards.
    m_pending->expect(
        set, &ConfigParams::updated,
        [this, ok, then]() {
            m_pending->drop();
            *ok = true;
            then();
        },
        timeoutMs, then);
    sendAddressed(send);
}

void ConfigBackupJob::readSets(int timeoutMs, const std::function<void()> &done)
{
    Commands *c = m_zelk->commands();
    // Only the first custom configuration is read, and only when the session has one; otherwise
    // m_custom is null and its read is skipped.
    m_custom = m_zelk->customConfigNum() > 0 ? m_zelk->customConfig(0) : nullptr;
    // The reads are nested, so each request goes out only after the previous one answered or timed
    // out: motor, then application, then custom, then done.
    readSet(
        m_zelk->mcConfig(), [c]() { c->getMcconf(); }, timeoutMs, &m_mcOk,
        [this, c, timeoutMs, done]() {
            readSet(
                m_zelk->appConfig(), [c]() { c->getAppConf(); }, timeoutMs, &m_appOk,
                [this, c, timeoutMs, done]() {
                    readSet(
                        m_custom, [c]() { c->customConfigGet(0, false); }, timeoutMs, &m_customOk, done);
                });
        });
}

void ConfigBackupJob::storeBackup()
{
    // The motor and application configurations are required; the custom one is optional and is
    // stored only when its read answered.
    if (!m_mcOk || !m_appOk) {
        deviceFailed(tr("Backup Configuration"), tr("Reading configuration timed out."));
        return;
    }
    ConfigBackup b;
    b.name = m_opt.name;
    b.uuid = m_uuid;
    b.mcconf = m_zelk->mcConfig()->getCompressedValues(QStringLiteral("mcconf"));
    b.appconf = m_zelk->appConfig()->getCompressedValues(QStringLiteral("appconf"));
    if (m_customOk)
        b.customconf = m_custom->getCompressedValues(QStringLiteral("customconf"));
    b.time = QDateTime::currentDateTime();
    b.firmware = m_firmware;
    b.automatic = m_opt.kind == Kind::Automatic;
    // An automatic backup goes only to the history; a user backup goes to the store through
    // insert().
    if (b.automatic)
        m_store->addToHistory(b);
    else
        m_store->insert(b);
    m_backedUpIds.append(b.id());
    nextDevice();
}

void ConfigBackupJob::restoreDevice()
{
    if (!m_mcOk || !m_appOk) {
        deviceFailed(tr("Restore Configuration"), tr("Reading configuration timed out."));
        return;
    }
    ConfigBackup b;
    // With chosen backups, identified() let only their devices through, so the UUID is in
    // m_chosen. Otherwise the stored backup is used, and a device without one is listed and
    // skipped without failing the job.
    if (!m_chosen.isEmpty()) {
        b = m_chosen.value(m_uuid);
    } else if (m_store->contains(m_uuid)) {
        b = m_store->get(m_uuid);
    } else {
        m_withoutBackup.append(m_uuid);
        nextDevice();
        return;
    }
    ConfigParams *mc = m_zelk->mcConfig();
    ConfigParams *app = m_zelk->appConfig();
    ConfigParams *custom = m_custom;
    // Every stored value passes the checks a value file passes before it is written: a backup can have
    // been edited, and a value outside the limits (or no number at all) must not reach the device.
    const bool clamp = m_opt.outOfRange == OutOfRange::Clamp;
    // The custom set is checked and written only when its read answered and the backup holds
    // custom values.
    const bool withCustom = m_customOk && !b.customconf.isEmpty();
    QStringList problems;
    QList<ValueCheck::Clamp> mcClamps, appClamps, customClamps;
    // Each checkStored call stands to the left of the &&, so all sets are checked and every
    // problem is gathered even after one fails.
    bool valuesOk = checkStored(*mc, b.mcconf, QStringLiteral("mcconf"), &problems, &mcClamps);
    valuesOk = checkStored(*app, b.appconf, QStringLiteral("appconf"), &problems, &appClamps) && valuesOk;
    if (withCustom)
        valuesOk = checkStored(*custom, b.customconf, QStringLiteral("customconf"), &problems, &customClamps)
                   && valuesOk;
    if (!valuesOk) {
        for (const QString &problem : qAsConst(problems))
            m_valueProblems.append(m_uuid + QStringLiteral(": ") + problem);
        deviceFailed(
            tr("Restore Configuration"),
            tr("The backup of %1 holds values this firmware does not take; nothing was written to it:\n").arg(m_uuid)
                + problems.join(QLatin1Char('\n')));
        return;
    }

    // A stored text that no longer decodes would write the device's own values back and call that a
    // restore; refuse instead.
    if (!mc->setCompressedValues(b.mcconf, QStringLiteral("mcconf"))
        || !app->setCompressedValues(b.appconf, QStringLiteral("appconf"))) {
        deviceFailed(tr("Restore Configuration"),
                     tr("The backup of %1 cannot be read; nothing was written.").arg(m_uuid));
        return;
    }
    // A custom text that does not decode is not refused; the custom set is simply left out of the
    // writes.
    m_writeCustom = withCustom && custom->setCompressedValues(b.customconf, QStringLiteral("customconf"));
    // Clamps are applied after setCompressedValues(), so the nearest allowed values replace the
    // out-of-range ones it just loaded.
    if (clamp) {
        ValueCheck::applyClamps(mc, mcClamps);
        ValueCheck::applyClamps(app, appClamps);
        if (m_writeCustom)
            ValueCheck::applyClamps(custom, customClamps);
        for (const QList<ValueCheck::Clamp> *list : {&mcClamps, &appClamps, &customClamps}) {
            for (const ValueCheck::Clamp &clamped : *list) {
                m_clamped.append(
                    tr("%1: %2: %3 is outside the allowed range %4; %5 written instead")
                        .arg(m_uuid, clamped.name, clamped.given, clamped.range, ValueCheck::number(clamped.value)));
            }
        }
    }
    m_attempt = 0;
    m_mcAck = m_appAck = m_customAck = false;
    writeRound();
}

void ConfigBackupJob::writeAcked(const std::function<void()> &send, bool custom, bool *ok,
                                 const std::function<void()> &then)
{
    Commands *c = m_zelk->commands();
    *ok = false;
    // *ok is cleared first, so a time-out, which calls then without the handler, leaves it false.
    if (custom) {
        // The custom set's write is acknowledged by its own reply, which names the set.
        m_pending->expect(
            c, &Commands::customConfigAckReceived,
            [this, ok, then](int confId) {
                // An acknowledgement for another custom set is ignored, and the wait goes on.
                if (confId != 0)
                    return;
                m_pending->drop();
                *ok = true;
                then();
            },
            kWriteAckTimeoutMs, then);
    } else {
        // The ack's text is not checked. Because writes go out one at a time, the next ack is
        // taken as this write's.
        m_pending->expect(
            c, &Commands::ackReceived,
            [this, ok, then](const QString &) {
                m_pending->drop();
                *ok = true;
                then();
            },
            kWriteAckTimeoutMs, then);
    }
    sendAddressed(send);
}

void ConfigBackupJob::writeRound()
{
    Commands *c = m_zelk->commands();
    ConfigParams *custom = m_custom;
    // One round writes the motor set, then the application set, then the custom set when
    // m_writeCustom is set; each write waits for the previous ack or time-out.
    writeAcked([c]() { c->setMcconf(false); }, false, &m_mcAck,
               [this, c, custom]() {
                   writeAcked([c]() { c->setAppConf(); }, false, &m_appAck,
                              [this, c, custom]() {
                                  const auto roundDone = [this]() {
                                      ++m_attempt;
                                      // A new round rewrites every set, even ones already
                                      // acknowledged, until all are acknowledged or kWriteAttempts
                                      // rounds have run. If the application write times out in
                                      // round 1, round 2 sends both again and then stops whatever
                                      // the result.
                                      if ((m_mcAck && m_appAck && (!m_writeCustom || m_customAck))
                                          || m_attempt >= kWriteAttempts)
                                          writesDone();
                                      else
                                          writeRound();
                                  };
                                  if (!m_writeCustom) {
                                      roundDone();
                                      return;
                                  }
                                  writeAcked([c, custom]() { c->customConfigSet(0, custom); }, true, &m_customAck,
                                             roundDone);
                              });
               });
}

void ConfigBackupJob::writesDone()
{
    // The device counts as restored even when an ack was missing; the dialogs below name each
    // unanswered write.
    m_restored.append(m_uuid);
    const QString t = tr("Restore Configuration");
    if (!m_mcAck)
        dialog(t, tr("No response when writing Motor config to ") + m_uuid + QLatin1Char('.'), false);
    if (!m_appAck)
        dialog(t, tr("No response when writing App config to ") + m_uuid + QLatin1Char('.'), false);
    if (m_writeCustom && !m_customAck) {
        dialog(t,
               tr("No response when writing ") + m_custom->getLongName(QStringLiteral("hw_name"))
                   + tr(" configuration to ") + m_uuid + QLatin1Char('.'),
               false);
    }
    // A missing custom ack is reported and marks writeFailed() but lets the job go on; a missing
    // motor or application ack ends the whole job.
    m_writeFailed = m_writeFailed || !m_mcAck || !m_appAck || (m_writeCustom && !m_customAck);
    if (m_mcAck && m_appAck)
        nextDevice();
    else
        complete(false);
}

bool ConfigBackupJob::checkStored(const ConfigParams &set, const QString &text, const QString &configName,
                                  QStringList *problems, QList<ValueCheck::Clamp> *clamps) const
{
    QByteArray xml;
    ValueCheck::Entries entries;
    QString error;
    // There are three stages, each adding to problems: the text must decompress, the XML must
    // parse, and the values must pass the set's check, which skips names the set lacks.
    if (!ConfigParams::decompressValues(text, &xml)) {
        problems->append(tr("%1: the stored values cannot be read").arg(configName));
        return false;
    }
    if (!ValueCheck::parse(xml, configName, configName, &entries, &error)) {
        problems->append(error);
        return false;
    }
    QStringList found;
    const bool ok = ValueCheck::check(set, entries, m_opt.outOfRange == OutOfRange::Clamp,
                                      ValueCheck::UnknownNames::Skip, &found, clamps);
    *problems += found;
    return ok;
}

// One device's failure shows its dialog and ends the whole job as Failed.
void ConfigBackupJob::deviceFailed(const QString &title, const QString &text)
{
    dialog(title, text, false);
    complete(false);
}

// The pending expectation is dropped, the link watch is ended and the session's target is put
// back.
void ConfigBackupJob::stopWaiting()
{
    m_pending->drop();
    disconnect(m_linkWatch);
    restoreTarget();
}

void ConfigBackupJob::complete(bool ok)
{
    stopWaiting();
    Commands *c = m_zelk->commands();

    // A chosen backup whose device was not on the bus was not restored.
    if (ok && m_opt.op == Op::Restore) {
        for (auto it = m_chosen.constBegin(); it != m_chosen.constEnd(); ++it) {
            if (!m_restored.contains(it.key())) {
                dialog(title(),
                       tr("The device %1 of this backup was not found; nothing was written to it.").arg(it.key()),
                       false);
                ok = false;
            }
        }
    }

    // Other devices' definitions may have been loaded on the way; the connected device's come back.
    if (!m_zelk->supportedFirmwarePairs().contains(qMakePair(m_majorBefore, m_minorBefore)))
        Definitions::loadForVersion(m_zelk, m_majorBefore, m_minorBefore);

    if (!ok) {
        finish(JobResult::Failed, m_failText);
        return;
    }
    // The settings are saved, and the sets are read again through the command set's own target, so
    // the session shows that device's values again after other devices' values were loaded.
    m_zelk->storeSettings();
    emit m_zelk->configurationBackupsChanged();
    c->getMcconf();
    c->getAppConf();
    if (m_zelk->customConfigNum() > 0)
        c->customConfigGet(0, false);
    QString text;
    if (m_opt.op == Op::Backup) {
        text = tr("Configuration backup successful for the following ZELK UUIDs:\n") + uuidLines(m_backedUp);
        // An automatic backup is taken on the way to something else (a firmware update), which reports it.
        if (m_opt.kind != Kind::Automatic)
            dialog(title(), text, true);
    } else {
        // A restore where no device had a backup still finishes Ok, with the no-backup text as its
        // result.
        if (!m_restored.isEmpty()) {
            text = tr("Configuration restoration successful for the following ZELK UUIDs:\n") + uuidLines(m_restored);
            dialog(title(), text, true);
        }
        if (!m_clamped.isEmpty()) {
            // These dialogs call emitMessageDialog directly, so they leave m_failText unchanged.
            m_zelk->emitMessageDialog(
                title(),
                tr("These backup values were outside their limits; the nearest allowed ones were written:\n")
                    + m_clamped.join(QLatin1Char('\n')),
                false);
        }
        if (!m_withoutBackup.isEmpty()) {
            const QString none = tr("The following UUIDs did not have any backups:\n") + uuidLines(m_withoutBackup);
            m_zelk->emitMessageDialog(tr("Restore Configurations"), none, false);
            if (text.isEmpty())
                text = none;
        }
    }
    setProgress(1.0);
    finish(JobResult::Ok, text);
}

void ConfigBackupJob::linkChanged()
{
    // A link that comes back, or a change after the job has finished, is ignored.
    if (m_zelk->isPortConnected() || isDone())
        return;
    qCWarning(lcSession) << "Link lost during" << title();
    // What was stored before the link went away stays in memory; nothing more is read or written.
    stopWaiting();
    dialog(title(), tr("The ZELK must be connected to perform this operation."), false);
    finish(JobResult::Disconnected, m_failText);
}

// Only stops waiting and puts the target back; what was already stored or written stays.
void ConfigBackupJob::abort() { stopWaiting(); }
