// The realtime data log: the session's invokables forward to RtLog, which the command set feeds.

#include "app/zelkinterface.h"

#include "app/rtlog.h"

// Every session call here forwards to m_rtLog unchanged, so opening, loading and sampling follow
// RtLog's own rules.
bool ZelkInterface::openRtLogFile(const QString &outDirectory) { return m_rtLog->open(outDirectory); }
void ZelkInterface::closeRtLogFile() { m_rtLog->close(); }
bool ZelkInterface::isRtLogOpen() const { return m_rtLog->isOpen(); }
QString ZelkInterface::rtLogFilePath() const { return m_rtLog->filePath(); }
QVector<LOG_DATA> ZelkInterface::getRtLogData() const { return m_rtLog->rows(); }
bool ZelkInterface::loadRtLogFile(const QString &file) { return m_rtLog->loadFile(file); }
// This overload reads the log from bytes already in memory instead of from a file path.
bool ZelkInterface::loadRtLogFile(const QByteArray &data) { return m_rtLog->loadData(data); }
LOG_DATA ZelkInterface::getRtLogSample(double progress) const { return m_rtLog->sample(progress); }

LOG_DATA ZelkInterface::getRtLogSampleAtValTimeFromStart(int time) const
{
    return m_rtLog->sampleAtValTimeFromStart(time);
}

// Hands out the same RtLog that these wrappers use, for callers that need its full interface.
RtLog *ZelkInterface::rtLog() const { return m_rtLog; }
