// The session's side of the firmware handshake: the supported versions, the definitions check, and the
// custom configuration sets and device QML that the handshake (app/handshake.cpp) fills in.

#include "app/zelkinterface.h"

#include "app/applogging.h"
#include "app/definitions.h"
#include "app/devicecache.h"
#include "app/handshake.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/firmwareversion.h"

using Version = FirmwareVersion;

QVector<QPair<int, int>> ZelkInterface::supportedFirmwarePairs() const
{
    QVector<QPair<int, int>> res;
    if (!m_infoConfig->hasParam(QStringLiteral("fw_version")))
        return res;
    const QStringList names = m_infoConfig->getParamEnumNames(QStringLiteral("fw_version"));
    for (const QString &n : names) {
        const QStringList f = n.split(QLatin1Char('.'));
        if (f.size() == 2)
            res.append(qMakePair(f.at(0).toInt(), f.at(1).toInt()));
    }
    return res;
}

QStringList ZelkInterface::getSupportedFirmwares() const
{
    QStringList res;
    const auto pairs = supportedFirmwarePairs();
    for (const auto &p : pairs)
        res.append(firmwareVersionText(p.first, p.second));
    return res;
}

QString ZelkInterface::hwCacheDir(const QString &uuidHex, quint32 hwConfCrc)
{
    return DeviceCache::dirFor(uuidHex, hwConfCrc);
}

bool ZelkInterface::ensureNewestDefinitionsListed()
{
    const Version newest = Definitions::newestVersion();
    if (!supportedFirmwarePairs().contains(newest))
        return Definitions::loadNewest(this);
    return true;
}

void ZelkInterface::fwVersionReceived(FW_RX_PARAMS params) { m_handshake->versionReceived(params); }

Handshake *ZelkInterface::handshake() const { return m_handshake; }

void ZelkInterface::clearCustomConfigs()
{
    // QML may still hold a set; it goes once control returns to the event loop.
    for (ConfigParams *set : qAsConst(m_customConfigs))
        set->deleteLater();
    m_customConfigs.clear();
}

ConfigParams *ZelkInterface::addCustomConfigSet()
{
    auto *set = new ConfigParams(this);
    const int index = m_customConfigs.size();
    m_customConfigs.append(set);
    connect(set, &ConfigParams::updateRequested, this, [this, index]() { m_commands->customConfigGet(index, false); });
    connect(set, &ConfigParams::updateRequestDefault, this,
            [this, index]() { m_commands->customConfigGet(index, true); });
    return set;
}

bool ZelkInterface::decodeQml(const QByteArray &compressed, QString &out)
{
    // The bytes come from the device: inflated with a bound, whatever their length field claims.
    QByteArray raw;
    if (!CompressedData::uncompress(compressed, &raw, kMaxQmlBytes) || raw.isEmpty()) {
        qCWarning(lcSession) << "Device QML damaged or larger than" << kMaxQmlBytes << "bytes";
        return false;
    }
    const int zero = raw.indexOf('\0');
    out = QString::fromUtf8(zero >= 0 ? raw.left(zero) : raw);
    return true;
}
