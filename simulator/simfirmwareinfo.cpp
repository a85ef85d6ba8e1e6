/*
 * Builds the payload of the firmware-version reply and fills its fields from a scenario. reply
 * appends rows in wire order and stops after replyRows. For example, replyRows 5 yields the code,
 * major, minor, hardware name, UUID and paired flag. Below RowVersion only the command code is
 * sent.
 */
#include "simulator/simfirmwareinfo.h"

#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

QByteArray SimFirmwareInfo::reply() const
{
    VByteArray vb;
    vb.appendUint8(COMM_FW_VERSION);
    const int rows = replyRows;
    if (rows >= RowVersion) {
        vb.appendInt8(qint8(major));
        vb.appendInt8(qint8(minor));
        vb.appendString(hwName);
    }
    if (rows >= RowUuid) {
        // The UUID row is always kUuidLen bytes: a longer uuid is cut, and a shorter or empty one
        // is padded with zero bytes.
        QByteArray id = uuid.left(kUuidLen);
        id.append(QByteArray(kUuidLen - id.size(), '\0'));
        vb.append(id);
    }
    if (rows >= RowPaired) {
        vb.appendInt8(isPaired ? 1 : 0);
    }
    if (rows >= RowTestFw) {
        vb.appendInt8(qint8(isTestFw));
    }
    if (rows >= RowHwType) {
        vb.appendInt8(qint8(hwType));
    }
    if (rows >= RowCustomConfigs) {
        vb.appendInt8(qint8(customConfigNum));
    }
    if (rows >= RowCapability) {
        vb.appendInt8(capabilityFlag ? 1 : 0);
    }
    if (rows >= RowQml) {
        vb.appendInt8(qint8(qmlHw));
        vb.appendInt8(qint8(qmlApp));
    }
    if (rows >= RowWireless) {
        // Name support sets bit 0 and pin support sets bit 1, so both true give 3.
        vb.appendUint8(quint8((nrfNameSupported ? 1 : 0) | (nrfPinSupported ? 2 : 0)));
    }
    if (rows >= RowFwName) {
        vb.appendString(fwName);
    }
    if (rows >= RowHwConfCrc) {
        vb.appendUint32(hwConfCrc);
    }
    return std::move(vb);
}

QByteArray SimFirmwareInfo::defaultUuid(int seed)
{
    QByteArray id(kUuidLen, '\0');
    for (int i = 0; i < kUuidLen; ++i) {
        // Each byte depends only on its index and the seed, so the same seed yields the same UUID
        // on every run.
        id[i] = char((0x31 + i * 0x11 + seed * 0x07) & 0xFF);
    }
    return id;
}

void SimFirmwareInfo::applyJson(const QJsonObject &obj)
{
    const QString version = obj.value("version").toString();
    if (!version.isEmpty()) {
        const QStringList parts = version.split('.');
        // A version such as "6.05" sets both numbers; any other shape is ignored. Explicit "major"
        // and "minor" keys then take precedence.
        if (parts.size() == 2) {
            major = parts.at(0).toInt();
            minor = parts.at(1).toInt();
        }
    }
    major = obj.value("major").toInt(major);
    minor = obj.value("minor").toInt(minor);
    hwName = obj.value("hw_name").toString(hwName);
    if (obj.contains("uuid")) {
        uuid = QByteArray::fromHex(obj.value("uuid").toString().toLatin1());
    }
    isPaired = obj.value("paired").toBool(isPaired);
    isTestFw = obj.value("test_fw").toInt(isTestFw);
    hwType = obj.value("hw_type").toInt(hwType);
    if (obj.contains("custom_config_num")) {
        customConfigNum = obj.value("custom_config_num").toInt();
    }
    capabilityFlag = obj.value("capability_flag").toBool(capabilityFlag);
    qmlHw = obj.value("qml_hw").toInt(qmlHw);
    qmlApp = obj.value("qml_app").toInt(qmlApp);
    nrfNameSupported = obj.value("nrf_name").toBool(nrfNameSupported);
    nrfPinSupported = obj.value("nrf_pin").toBool(nrfPinSupported);
    fwName = obj.value("fw_name").toString(fwName);
    // Read as a double because a 32-bit CRC can exceed the int range.
    hwConfCrc = quint32(obj.value("hw_conf_crc").toDouble(hwConfCrc));
    // Clamping keeps the row count between no rows and all rows.
    replyRows = qBound(0, obj.value("reply_rows").toInt(replyRows), int(RowAll));
}
