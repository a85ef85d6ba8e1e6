#pragma once

#include <QObject>
#include <QString>

// The session object, one per process, reachable from QML as the singleton "ZelkIf". It will own the
// framer, the command set, the parameter sets and the connections; for now it only offers what the
// main window needs before any transport exists. The implementation is split by concern into
// zelkinterface_*.cpp.
class ZelkInterface : public QObject
{
    Q_OBJECT

public:
    explicit ZelkInterface(QObject *parent = nullptr);
    ~ZelkInterface() override;

    // Messages shown by the main window.
    Q_INVOKABLE void emitStatusMessage(const QString &msg, bool isGood);
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood,
                                       bool richText = false);

    // True while a controller is connected over any transport.
    Q_INVOKABLE bool isPortConnected() const;
    // Short description of the current connection ("Not connected" without one).
    Q_INVOKABLE QString getConnectedPortName() const;
    // True once the firmware handshake accepted the connected device.
    Q_INVOKABLE bool fwRx() const;

signals:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    void portConnectedChanged();
    void fwRxChanged(bool rx, bool limited);

private:
    bool m_fwRx = false;
};
