#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

#include "wire/job.h"

class PendingReply;
class ZelkInterface;

// A script, QML or package transfer to the connected device as a list of steps run from the event loop:
// erases of the code or QML area, chunked writes with repeats (one write outstanding, a refused or
// unanswered chunk sent again up to kMaxSends times), actions and pauses. A failing step shows its dialog
// and ends the job Failed (TimedOut without an answer) with that dialog's text; a lost link ends it
// Disconnected ("Not Connected"); cancel() drops the outstanding request, so a late reply changes nothing.
class CodeUploadJob : public Job
{
    Q_OBJECT

public:
    static constexpr int kChunkSize = 384;
    static constexpr int kMaxSends = 5;
    static constexpr int kWriteTimeoutMs = 1000;
    static constexpr int kLispEraseTimeoutMs = 8000;
    static constexpr int kQmlEraseTimeoutMs = 6000;

    enum class Area { Code, Qml };
    // Reports a failure to the user: a dialog through the session, or a log line without one.
    using Report = std::function<void(const QString &title, const QString &text)>;

    CodeUploadJob(ZelkInterface *zelk, Report report, QObject *parent = nullptr);

    void addErase(Area area, int size);
    // Writes `frame` to the area; progress from 0 to 1 over its bytes (and bytesWritten()).
    void addWrite(Area area, const QByteArray &frame, const QString &failTitle, const QString &failText);
    void addAction(const std::function<void()> &action);
    void addPause(int ms);

signals:
    // Bytes of the current write acknowledged, of its frame.
    void bytesWritten(qlonglong bytes, qlonglong total);

protected:
    void begin() override;
    void abort() override;

private:
    void next();
    void fail(JobResult::Code code, const QString &title, const QString &text);
    void writeChunk();
    void linkChanged();

    QPointer<ZelkInterface> m_zelk;
    Report m_report;
    PendingReply *m_pending;
    QTimer m_pause;
    QMetaObject::Connection m_linkWatch;
    QVector<std::function<void()>> m_steps;
    int m_step = 0;

    // The write in progress.
    Area m_area = Area::Code;
    QByteArray m_frame;
    QString m_failTitle;
    QString m_failText;
    int m_offset = 0;
    int m_sends = 0;
};
