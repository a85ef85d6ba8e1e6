#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

#include "wire/datatypes.h"
#include "wire/firmwareversion.h"

// What the handshake knows besides the firmware reply: the definitions, the settings and the pairing list,
// and what the device cache holds for this device. The session gathers them; the decision reads nothing
// else.
struct HandshakeFacts
{
    // Versions the loaded definitions list, after the newest ones were loaded if they were not listed.
    QVector<FirmwareVersion> supported;
    FirmwareVersion newest{-1, -1};
    // Every version some definitions directory serves.
    QVector<FirmwareVersion> available;

    // Connected over BLE, and the device's UUID (no spaces) in the pairing list.
    bool ble = false;
    bool uuidPaired = false;

    bool showFwUpdateAvailable = true;
    bool loadQmlUiOnConnect = false;
    // Firmware note of this version ("fw_6.06" in the notes), empty when there is none.
    QString knownIssue;

    // CAN reconnect: the setting, and the device last used behind this one (UUID empty: none remembered).
    bool reconnectLastCan = true;
    QString lastCanUuid;
    int lastCanId = -1;
    bool canReconnectDone = false;
    bool blockFwSwap = false;
    // The UUID of the directly connected device, empty while forwarding to CAN hides it.
    QString localUuid;

    // Names ("conf_custom_0", "qml_hw", "qml_app") the device cache holds with intact content.
    QStringList cached;
};

// One notice for the user: a dialog (never marked good) or a status line (marked good).
struct HandshakeNotice
{
    enum class Kind { Dialog, Status };
    Kind kind = Kind::Dialog;
    QString title;
    QString text;
    bool richText = false;

    bool operator==(const HandshakeNotice &o) const
    {
        return kind == o.kind && title == o.title && text == o.text && richText == o.richText;
    }
};

// One piece of device-supplied description to load: from the cache, or fetched from the device.
struct HandshakeLoad
{
    enum class Kind { CustomConfig, QmlHw, QmlApp };
    Kind kind = Kind::CustomConfig;
    int index = 0; // custom configuration index
    bool fromCache = false;

    // The device cache's name of this piece.
    QString cacheName() const;
    bool operator==(const HandshakeLoad &o) const
    {
        return kind == o.kind && index == o.index && fromCache == o.fromCache;
    }
};

// Everything the handshake does for one firmware reply, decided before any of it is done.
struct HandshakePlan
{
    enum class Outcome {
        NotPaired, // BLE device that requires pairing, not in the list: disconnect, end
        NoDefinitions, // the definitions list no version: disconnect, end
        TooOld, // refused: disconnect
        Full, // fully supported
        Limited, // accepted in limited mode
    };
    Outcome outcome = Outcome::Full;

    // Firmware accepted (firmware-received flag), limited mode, and whether the handshake disconnects.
    bool accepted = false;
    bool limited = false;
    bool disconnect = false;
    // After a refusal for pairing or missing definitions nothing else happens.
    bool ends() const { return outcome == Outcome::NotPaired || outcome == Outcome::NoDefinitions; }

    // Command-set capabilities and the commands limited mode still allows.
    bool fwdAllCanInLimited = false;
    bool eraseBootloaderInLimited = false;
    bool maxPowerLossBug = false;
    QVector<int> limitedCommands;

    // Load the definitions of exactly this version (they are served, but not the loaded ones).
    bool loadExactDefinitions = false;
    bool supportsConfiguration = false;
    bool storeConfigVersion = false;

    // Firmware text for getFirmwareNow(); set only when the major version is 0 or more.
    bool setTexts = false;
    QString firmwareText;

    // In the order the user sees them.
    QVector<HandshakeNotice> notices;

    // Device-supplied descriptions, in order; the cache is used only for a device that reports a CRC.
    QVector<HandshakeLoad> loads;
    bool emitQmlLoadDone = false;
};

// The firmware handshake's decisions as pure functions of the firmware reply and the facts above.
class HandshakeDecision
{
    Q_DECLARE_TR_FUNCTIONS(HandshakeDecision)

public:
    // The remembered CAN device to probe before accepting this reply, or -1 for none.
    static int canProbeId(const FW_RX_PARAMS &params, const HandshakeFacts &facts);
    // The decision for a reply (after the CAN reconnect did not switch).
    static HandshakePlan decide(const FW_RX_PARAMS &params, const HandshakeFacts &facts);
    // Commands allowed in limited mode for firmware major.minor; with the configuration commands 13-18.
    static QVector<int> limitedCommands(int major, int minor, bool addConfigCommands);
};
