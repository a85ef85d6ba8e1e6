/*
 * Holds the session's paired UUID list in memory, loading and storing it through PairingList; each
 * successful edit emits changed(), and a rejected add reports its reason through messageDialog
 * instead.
 */
#include "app/pairing.h"

#include "app/pairinglist.h"

Pairing::Pairing(QObject *parent) : QObject(parent) { }

void Pairing::read(QSettings &settings) { m_uuids = PairingList::read(settings); }

void Pairing::write(QSettings &settings) const { PairingList::write(settings, m_uuids); }

bool Pairing::contains(const QString &uuid) const { return PairingList::indexOf(m_uuids, uuid) >= 0; }

bool Pairing::add(const QString &uuid)
{
    // Normalising before the checks means only one form is stored, so entries that differ only in
    // case or spaces count as duplicates.
    const QString u = PairingList::normalise(uuid);
    if (!PairingList::isValid(u)) {
        emit messageDialog(tr("Add ZELK"), tr("The UUID must consist of 24 hexadecimal characters."), false);
        return false;
    }
    if (contains(u)) {
        emit messageDialog(tr("Add ZELK"), tr("This ZELK already is in your paired UUID list."), true);
        return false;
    }
    m_uuids.append(u);
    emit changed();
    return true;
}

bool Pairing::remove(const QString &uuid)
{
    const int i = PairingList::indexOf(m_uuids, uuid);
    if (i < 0)
        return false;
    m_uuids.removeAt(i);
    emit changed();
    return true;
}

void Pairing::clear()
{
    m_uuids.clear();
    emit changed();
}
