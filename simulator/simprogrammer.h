#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>

// The target chip behind a controller's SWD programmer: a flash region at address 0 (erased to
// 0xFF, written like flash) and a RAM region, reached after a connect. Result codes are the device's
// own: kOk or one of the negative errors below.
class SimProgrammerTarget
{
public:
    static constexpr quint32 kFlashBase = 0x00000000;
    static constexpr int kFlashSize = 256 * 1024;
    static constexpr quint32 kRamBase = 0x20000000;
    static constexpr int kRamSize = 64 * 1024;
    // Largest read one reply carries.
    static constexpr int kMaxReadLen = 4000;

    static constexpr int kOk = 1;
    static constexpr int kNotConnected = -1;
    static constexpr int kOutOfRange = -2;
    static constexpr int kNotErased = -3;
    static constexpr int kRefused = -4;
    static constexpr int kBadData = -5;

    bool isConnected() const { return m_connected; }
    int connect();
    void disconnect() { m_connected = false; }
    int eraseFlashAll();
    int write(quint32 addr, const QByteArray &data);
    // kOk with the bytes in `out`, or an error and nothing.
    int read(quint32 addr, int size, QByteArray *out) const;
    // Target reset: RAM loses its contents, the connection stays.
    int reboot();

    // Preloads from a scenario array of objects with "addr" and "hex"; returns what did not fit.
    QStringList load(const QJsonArray &blocks);
    // Direct view for tests and preloading (no connection needed, no flash rule).
    QByteArray peek(quint32 addr, int size) const;
    bool poke(quint32 addr, const QByteArray &data);

private:
    // The region holding [addr, addr + size), or null; `offset` is set to the offset inside it.
    QByteArray *region(quint32 addr, int size, int *offset, bool *isFlash);
    const QByteArray *region(quint32 addr, int size, int *offset, bool *isFlash) const;
    void allocate() const;

    bool m_connected = false;
    // Allocated on first use, so idle devices cost nothing.
    mutable QByteArray m_flash;
    mutable QByteArray m_ram;
};
