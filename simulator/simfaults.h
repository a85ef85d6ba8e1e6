#pragma once

#include <QJsonObject>

// Failure modes of one emulated device or of the whole link. Fractions are probabilities from 0 to 1
// drawn per reply from the bus's seeded generator, so a scenario with a fixed seed repeats itself.
struct SimFaults
{
    // Share of replies that are never sent.
    double dropFraction = 0.0;
    // Every reply leaves this many milliseconds late.
    int delayMs = 0;
    // Share of replies whose frame is damaged on the way (the receiver's CRC check rejects it).
    double corruptFraction = 0.0;
    // Configuration writes are neither stored nor acknowledged.
    bool refuseWrites = false;
    // The firmware-version request is never answered.
    bool ignoreFwVersion = false;
    // The link is closed after this many received packets; 0 = never.
    int disconnectAfter = 0;
    // Motor configuration writes only are neither stored nor acknowledged.
    bool refuseMcconfWrites = false;
    // A motor detection ends with this result code instead of success (the firmware's fault codes are
    // negative); 0 = detection works.
    int detectResult = 0;
    // The device drops off the bus after answering this many requests of a link: it stays silent from
    // then on, as a controller that lost power or its CAN connection; 0 = never.
    int silentAfter = 0;
    // Firmware upload: the chunk written at this offset is refused; -1 = none.
    qint64 refuseChunkAt = -1;
    // Firmware upload: after answering this many chunk writes the device answers nothing more; 0 = never.
    int stopAfterChunks = 0;
    // Firmware upload: LZO-compressed chunk writes are refused (plain ones are accepted).
    bool refuseLzo = false;
    // Firmware upload: an erase is answered this many milliseconds late, as flash erases take time.
    int eraseDelayMs = 0;
    // Firmware upload: after the jump to the boot loader the device reboots and answers nothing for this
    // many milliseconds; -1 = it never comes back (a firmware that does not start); 0 = at once.
    int rebootMs = 0;
    // Which offset the replies to code, QML and stream writes report. Firmware differs here, and the
    // uploads must not depend on it: the request's offset, 0 (none reported), or where the next chunk
    // starts (offset + length).
    enum class ReplyOffset { Request, Zero, Next };
    ReplyOffset replyOffset = ReplyOffset::Request;
    // A code read-back returns the stored image with its 2-byte prefix (some firmware does), instead of
    // the image after it.
    bool readCodeWithPrefix = false;

    // The offset a write reply reports for a chunk of `len` bytes written at `offset`.
    qint64 reportedOffset(qint64 offset, qint64 len) const;

    bool any() const;
    static SimFaults fromJson(const QJsonObject &obj);
    QJsonObject toJson() const;
};
