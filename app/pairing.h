#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

// The UUIDs of the devices paired with this tool, as the session keeps them (in the stored form of
// PairingList). Reachable from QML as ZelkIf.pairing; changes stay in memory until the session stores
// its settings.
class Pairing : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList uuids READ uuids NOTIFY changed)

public:
    explicit Pairing(QObject *parent = nullptr);

    void read(QSettings &settings);
    void write(QSettings &settings) const;

    QStringList uuids() const { return m_uuids; }
    Q_INVOKABLE bool contains(const QString &uuid) const;
    // Adds a valid UUID that is not in the list yet; otherwise says why in a message and returns false.
    Q_INVOKABLE bool add(const QString &uuid);
    Q_INVOKABLE bool remove(const QString &uuid);
    Q_INVOKABLE void clear();

signals:
    void changed();
    void messageDialog(const QString &title, const QString &msg, bool isGood);

private:
    QStringList m_uuids;
};
