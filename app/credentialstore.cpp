/*
 * Keeps secrets either in a plain in-memory map or in the platform keychain, accessed through a
 * keychain library's jobs. Each keychain call creates a job that does not delete itself, runs it
 * to completion through runJob(), reads its result and deletes it. A time-out, or any error other
 * than a missing entry, calls fallBack(), which permanently routes all later calls to the
 * in-memory store. Values stored in the keychain before that switch are not copied over, so later
 * reads return only what was written after it.
 */
#include "app/credentialstore.h"

#include "app/applogging.h"

#include "wire/eventwait.h"

#include <qt5keychain/keychain.h>

namespace {

// Runs a started-to-be job to its end or to the time-out. Returns false on time-out; the job then
// deletes itself whenever its backend finally answers, since the backend may still call into it.
bool runJob(QKeychain::Job *job, int timeoutMs)
{
    // The job is started through the callback passed to the wait, and the first finished signal is
    // accepted whatever the job's outcome.
    const bool done = EventWait::waitFor(
        job, &QKeychain::Job::finished, [job]() { job->start(); },
        [](QKeychain::Job *) { return EventWait::Verdict::Accept; }, timeoutMs);
    if (!done)
        job->setAutoDelete(true);
    return done;
}

} // namespace

QString MemoryCredentialStore::read(const QString &key) { return m_values.value(key); }

bool MemoryCredentialStore::write(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    return true;
}

void MemoryCredentialStore::remove(const QString &key) { m_values.remove(key); }

KeychainCredentialStore::KeychainCredentialStore(const QString &service) : m_service(service) { }

QString KeychainCredentialStore::read(const QString &key)
{
    if (!m_available)
        return m_fallback.read(key);

    auto *job = new QKeychain::ReadPasswordJob(m_service);
    // Kept alive past finished so its error and data can still be read; every path that completes
    // deletes it by hand.
    job->setAutoDelete(false);
    job->setKey(key);
    if (!runJob(job, kJobTimeoutMs)) {
        fallBack(QStringLiteral("no answer"));
        return m_fallback.read(key);
    }
    QString value;
    // A missing entry is a normal empty answer and does not switch to the fallback.
    if (job->error() == QKeychain::NoError)
        value = job->textData();
    else if (job->error() != QKeychain::EntryNotFound)
        fallBack(job->errorString());
    delete job;
    // If this call's error caused the switch, the answer comes from the fallback, which is empty
    // for a key never written after the switch.
    return m_available ? value : m_fallback.read(key);
}

bool KeychainCredentialStore::write(const QString &key, const QString &value)
{
    if (!m_available)
        return m_fallback.write(key, value);

    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    if (!runJob(job, kJobTimeoutMs)) {
        fallBack(QStringLiteral("no answer"));
        return m_fallback.write(key, value);
    }
    if (job->error() != QKeychain::NoError)
        fallBack(job->errorString());
    delete job;
    // After a failed keychain write the value is kept in memory instead, and the result is that
    // write's result.
    return m_available || m_fallback.write(key, value);
}

void KeychainCredentialStore::remove(const QString &key)
{
    // Removed from memory first, so a value kept there after a switch is gone whatever the
    // keychain answers.
    m_fallback.remove(key);
    if (!m_available)
        return;

    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setKey(key);
    if (!runJob(job, kJobTimeoutMs)) {
        fallBack(QStringLiteral("no answer"));
        return;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fallBack(job->errorString());
    delete job;
}

void KeychainCredentialStore::fallBack(const QString &reason)
{
    // Only the first failure switches stores and is logged; later failures return here silently.
    if (!m_available)
        return;
    m_available = false;
    qCWarning(lcSession).noquote() << "Secure credential storage unavailable; hub passwords are kept for this "
                                      "session only:"
                                   << reason;
}
