#include "app/configbackuprunner.h"

#include "app/configbackupstore.h"
#include "app/fwupload.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"

ConfigBackupRunner::ConfigBackupRunner(ZelkInterface *zelk, ConfigBackupStore *store) : m_zelk(zelk), m_store(store) { }

// The jobs belong to the session and go with it.
ConfigBackupRunner::~ConfigBackupRunner() = default;

bool ConfigBackupRunner::isRunning() const { return m_job && m_job->isRunning(); }

ConfigBackupJob *ConfigBackupRunner::start(ConfigBackupJob::Options options)
{
    // One operation at a time: two would switch the CAN target under each other. An automatic backup is
    // part of a firmware upload and runs while that upload waits for it.
    const bool uploading = options.kind != Kind::Automatic && m_zelk->fwUploader() && m_zelk->fwUploader()->isRunning();
    if (isRunning() || uploading) {
        options.refuse = true;
        auto *refused = new ConfigBackupJob(m_zelk, m_store, options, m_zelk);
        QObject::connect(refused, &Job::finished, refused, &QObject::deleteLater);
        refused->start();
        return refused;
    }
    if (m_job)
        m_job->deleteLater();
    options.outOfRange = m_outOfRange;
    m_job = new ConfigBackupJob(m_zelk, m_store, options, m_zelk);
    ConfigBackupJob *job = m_job;
    QObject::connect(job, &Job::finished, job, [this, job]() { takeOutcome(job); });
    job->start();
    return job;
}

void ConfigBackupRunner::takeOutcome(const ConfigBackupJob *job)
{
    m_backedUp = job->backedUp();
    m_backedUpIds = job->backedUpIds();
    m_restored = job->restored();
    m_withoutBackup = job->withoutBackup();
    m_writeFailed = job->writeFailed();
    m_clamped = job->clamped();
    m_valueProblems = job->valueProblems();
}

ConfigBackupJob *ConfigBackupRunner::startBackup(bool can, const QString &name, Kind kind)
{
    ConfigBackupJob::Options o;
    o.op = ConfigBackupJob::Op::Backup;
    o.can = can;
    o.name = name;
    o.kind = kind;
    return start(o);
}

ConfigBackupJob *ConfigBackupRunner::startRestore(bool can, const QVector<ConfigBackup> &chosen)
{
    ConfigBackupJob::Options o;
    o.op = ConfigBackupJob::Op::Restore;
    o.can = can;
    o.chosen = chosen;
    return start(o);
}

bool ConfigBackupRunner::backup(bool can, const QString &name, Kind kind)
{
    return startBackup(can, name, kind)->waitForResult().ok();
}

bool ConfigBackupRunner::restore(bool can) { return startRestore(can)->waitForResult().ok(); }

bool ConfigBackupRunner::restoreEntries(bool can, const QVector<ConfigBackup> &entries)
{
    if (entries.isEmpty())
        return false;
    return startRestore(can, entries)->waitForResult().ok();
}

bool ConfigBackupRunner::readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs)
{
    return EventWait::request(
        set, &ConfigParams::updated, send, []() {}, timeoutMs);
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
