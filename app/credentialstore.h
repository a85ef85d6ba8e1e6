#pragma once

#include <QHash>
#include <QString>

// Where the session keeps secrets (hub passwords): a small key/value seam so that the platform's
// secure storage can be replaced by an in-memory store in tests.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    /// The value stored under key, empty when there is none.
    virtual QString read(const QString &key) = 0;
    /// Stores value under key; false when it could not be kept.
    virtual bool write(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
    /// Whether written values outlive the process. A caller must not drop another copy of a secret
    /// (an older clear-text setting) into a store that forgets it at exit.
    virtual bool persists() const = 0;
};

// Values that live only as long as the object; nothing reaches a file.
class MemoryCredentialStore : public CredentialStore
{
public:
    // Tests that stand in for the platform store pass persists = true.
    explicit MemoryCredentialStore(bool persists = false) : m_persists(persists) { }

    QString read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    bool persists() const override { return m_persists; }

private:
    QHash<QString, QString> m_values;
    bool m_persists;
};

// The platform's secure credential storage (the desktop secret service, the phone's keystore).
// Its jobs are asynchronous; each call waits for its job in a local event loop, bounded by
// kJobTimeoutMs. When the platform store fails (no secret service, a refused unlock, a time-out) the
// object switches for the rest of its life to an in-memory store and says so once in the log: the
// passwords then last for this session only and are never written in clear.
class KeychainCredentialStore : public CredentialStore
{
public:
    static constexpr int kJobTimeoutMs = 3000;

    explicit KeychainCredentialStore(const QString &service);

    QString read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    bool persists() const override { return m_available; }

private:
    void fallBack(const QString &reason);

    QString m_service;
    bool m_available = true;
    MemoryCredentialStore m_fallback;
};
