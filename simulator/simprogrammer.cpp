/*
 * Emulates the memory of a chip behind an SWD programmer: a flash and a RAM region, each a byte
 * array allocated the first time an access needs it. The programmer operations require a prior
 * connect and keep the flash rule that a byte may be written only while erased or unchanged; peek,
 * poke and load reach the same memory without either check. Every access resolves its range
 * through region, which refuses any range not lying wholly inside one region.
 */
#include "simulator/simprogrammer.h"

#include <QJsonObject>

void SimProgrammerTarget::allocate() const
{
    // Const callers allocate too, which is why the arrays are mutable; flash starts erased to 0xFF
    // and RAM zeroed.
    if (m_flash.isEmpty()) {
        m_flash = QByteArray(kFlashSize, char(0xFF));
        m_ram = QByteArray(kRamSize, char(0));
    }
}

const QByteArray *SimProgrammerTarget::region(quint32 addr, int size, int *offset, bool *isFlash) const
{
    allocate();
    // The end is computed in 64 bits so a range near the top of the address space cannot wrap, and
    // a negative size counts as zero. With addr 0x3FFF0 and size 0x20 the end is 0x40010, past the
    // flash end of 0x40000, so null is returned.
    const quint64 end = quint64(addr) + quint64(qMax(0, size));
    if (addr >= kFlashBase && end <= quint64(kFlashBase) + kFlashSize) {
        *offset = int(addr - kFlashBase);
        *isFlash = true;
        return &m_flash;
    }
    if (addr >= kRamBase && end <= quint64(kRamBase) + kRamSize) {
        *offset = int(addr - kRamBase);
        *isFlash = false;
        return &m_ram;
    }
    return nullptr;
}

QByteArray *SimProgrammerTarget::region(quint32 addr, int size, int *offset, bool *isFlash)
{
    return const_cast<QByteArray *>(
        static_cast<const SimProgrammerTarget *>(this)->region(addr, size, offset, isFlash));
}

int SimProgrammerTarget::connect()
{
    m_connected = true;
    return kOk;
}

int SimProgrammerTarget::eraseFlashAll()
{
    if (!m_connected) {
        return kNotConnected;
    }
    allocate();
    m_flash.fill(char(0xFF));
    return kOk;
}

int SimProgrammerTarget::write(quint32 addr, const QByteArray &data)
{
    if (!m_connected) {
        return kNotConnected;
    }
    int offset = 0;
    bool isFlash = false;
    QByteArray *mem = region(addr, data.size(), &offset, &isFlash);
    if (!mem) {
        return kOutOfRange;
    }
    if (isFlash) {
        // Every byte is checked before any is written, so a refused write leaves the flash
        // unchanged.
        for (int i = 0; i < data.size(); ++i) {
            const char old = mem->at(offset + i);
            if (old != char(0xFF) && old != data.at(i)) {
                return kNotErased;
            }
        }
    }
    mem->replace(offset, data.size(), data);
    return kOk;
}

int SimProgrammerTarget::read(quint32 addr, int size, QByteArray *out) const
{
    if (!m_connected) {
        return kNotConnected;
    }
    int offset = 0;
    bool isFlash = false;
    const QByteArray *mem = region(addr, size, &offset, &isFlash);
    // Reads longer than kMaxReadLen are refused even when the range itself is valid.
    if (!mem || size > kMaxReadLen) {
        return kOutOfRange;
    }
    *out = mem->mid(offset, size);
    return kOk;
}

int SimProgrammerTarget::reboot()
{
    if (!m_connected) {
        return kNotConnected;
    }
    allocate();
    // Flash keeps its contents across the reset.
    m_ram.fill(char(0));
    return kOk;
}

QByteArray SimProgrammerTarget::peek(quint32 addr, int size) const
{
    int offset = 0;
    bool isFlash = false;
    const QByteArray *mem = region(addr, size, &offset, &isFlash);
    return mem ? mem->mid(offset, size) : QByteArray();
}

bool SimProgrammerTarget::poke(quint32 addr, const QByteArray &data)
{
    int offset = 0;
    bool isFlash = false;
    QByteArray *mem = region(addr, data.size(), &offset, &isFlash);
    if (!mem) {
        return false;
    }
    mem->replace(offset, data.size(), data);
    return true;
}

QStringList SimProgrammerTarget::load(const QJsonArray &blocks)
{
    QStringList failed;
    for (const QJsonValue &v : blocks) {
        const QJsonObject obj = v.toObject();
        const quint32 addr = quint32(obj.value("addr").toDouble(0));
        if (!poke(addr, QByteArray::fromHex(obj.value("hex").toString().toLatin1()))) {
            // A failed block is named by its address as eight hex digits.
            failed << QStringLiteral("0x%1").arg(addr, 8, 16, QLatin1Char('0'));
        }
    }
    return failed;
}
