/*
 * Turns paired-device UUIDs into one stored form and moves the list in and out of the settings
 * array; lookup and read both normalise, so entries of any case or spacing still match.
 */
#include "app/pairinglist.h"

#include "wire/settingsarrays.h"

#include <QRegularExpression>

namespace PairingList {

QString normalise(const QString &uuid)
{
    QString u = uuid;
    u.remove(QLatin1Char(' '));
    return u.toUpper();
}

bool isValid(const QString &uuid)
{
    // Only upper-case hex digits match, which is why the input is normalised before matching;
    // being static, the pattern is built once.
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{24}$"));
    return re.match(normalise(uuid)).hasMatch();
}

int indexOf(const QStringList &list, const QString &uuid)
{
    const QString u = normalise(uuid);
    for (int i = 0; i < list.size(); ++i) {
        // Entries are normalised too, so a stored entry that still has spaces or lower case
        // matches.
        if (normalise(list.at(i)) == u)
            return i;
    }
    return -1;
}

QStringList read(QSettings &settings)
{
    QStringList list;
    for (const int i : SettingsArrays::beginRead(settings, kArray)) {
        settings.setArrayIndex(i);
        list.append(normalise(settings.value(QStringLiteral("uuid")).toString()));
    }
    settings.endArray();
    return list;
}

void write(QSettings &settings, const QStringList &list)
{
    settings.beginWriteArray(kArray);
    for (int i = 0; i < list.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("uuid"), list.at(i));
    }
    settings.endArray();
}

} // namespace PairingList
