/*
 * Holds a scenario's fault settings and reads and writes them as JSON under the same key names
 * both ways. It also maps a write's offset to the offset its reply reports. fromJson clamps the
 * fractions to 0..1 and the counts and delays to zero or more. Absent keys keep their defaults, so
 * an empty object gives a SimFaults whose any() is false.
 */
#include "simulator/simfaults.h"

bool SimFaults::any() const
{
    // rebootMs is tested with != 0 because -1 (never comes back) is a fault as well as any
    // positive delay. refuseChunkAt counts from 0 upward, so a chunk at offset 0 can be refused.
    return dropFraction > 0.0 || delayMs > 0 || corruptFraction > 0.0 || refuseWrites || ignoreFwVersion
           || disconnectAfter > 0 || refuseMcconfWrites || detectResult != 0 || silentAfter > 0 || refuseChunkAt >= 0
           || stopAfterChunks > 0 || refuseLzo || eraseDelayMs > 0 || rebootMs != 0
           || replyOffset != ReplyOffset::Request || readCodeWithPrefix;
}

SimFaults SimFaults::fromJson(const QJsonObject &obj)
{
    SimFaults f;
    f.dropFraction = qBound(0.0, obj.value("drop_fraction").toDouble(0.0), 1.0);
    f.delayMs = qMax(0, obj.value("delay_ms").toInt(0));
    f.corruptFraction = qBound(0.0, obj.value("corrupt_fraction").toDouble(0.0), 1.0);
    f.refuseWrites = obj.value("refuse_writes").toBool(false);
    f.ignoreFwVersion = obj.value("ignore_fw_version").toBool(false);
    f.disconnectAfter = qMax(0, obj.value("disconnect_after").toInt(0));
    f.refuseMcconfWrites = obj.value("refuse_mcconf_writes").toBool(false);
    f.detectResult = obj.value("detect_result").toInt(0);
    f.silentAfter = qMax(0, obj.value("silent_after").toInt(0));
    // The value is read as a double so that offsets beyond int range survive JSON, and a missing
    // key gives -1. Other negative values are kept, and any() treats them like -1.
    f.refuseChunkAt = qint64(obj.value("refuse_chunk_at").toDouble(-1));
    f.stopAfterChunks = qMax(0, obj.value("stop_after_chunks").toInt(0));
    f.refuseLzo = obj.value("refuse_lzo").toBool(false);
    f.eraseDelayMs = qMax(0, obj.value("erase_delay_ms").toInt(0));
    // The bound stops at -1 rather than 0 because -1 means the device never restarts; anything
    // lower becomes -1.
    f.rebootMs = qMax(-1, obj.value("reboot_ms").toInt(0));
    const QString offset = obj.value("reply_offset").toString();
    // A missing or unrecognised string falls back to Request, the offset the request named.
    f.replyOffset = offset == QLatin1String("zero")   ? ReplyOffset::Zero
                    : offset == QLatin1String("next") ? ReplyOffset::Next
                                                      : ReplyOffset::Request;
    f.readCodeWithPrefix = obj.value("read_code_with_prefix").toBool(false);
    return f;
}

QJsonObject SimFaults::toJson() const
{
    return QJsonObject{{"drop_fraction", dropFraction},
                       {"delay_ms", delayMs},
                       {"corrupt_fraction", corruptFraction},
                       {"refuse_writes", refuseWrites},
                       {"ignore_fw_version", ignoreFwVersion},
                       {"disconnect_after", disconnectAfter},
                       {"refuse_mcconf_writes", refuseMcconfWrites},
                       {"detect_result", detectResult},
                       {"silent_after", silentAfter},
                       {"refuse_chunk_at", double(refuseChunkAt)},
                       {"stop_after_chunks", stopAfterChunks},
                       {"refuse_lzo", refuseLzo},
                       {"erase_delay_ms", eraseDelayMs},
                       {"reboot_ms", rebootMs},
                       {"reply_offset", replyOffset == ReplyOffset::Zero   ? "zero"
                                        : replyOffset == ReplyOffset::Next ? "next"
                                                                           : "request"},
                       {"read_code_with_prefix", readCodeWithPrefix}};
}

qint64 SimFaults::reportedOffset(qint64 offset, qint64 len) const
{
    switch (replyOffset) {
    case ReplyOffset::Zero:
        return 0;
    case ReplyOffset::Next:
        // Example: 256 bytes written at offset 1024 report 1280.
        return offset + len;
    case ReplyOffset::Request:
        break;
    }
    return offset;
}
