#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

// Saves what a window shows once it has been exposed, has rendered a few frames and has stopped moving
// (a page sliding in, a drawer opening): pictures are taken until two in a row differ in at most a small
// part of the window, which live values (gauges, a progress bar) stay within. The image is taken through
// the window's screen: on the offscreen platform the scene graph's own grab returns a null image, and on
// a real or virtual display this is what the user sees.
class WindowScreenshot : public QObject
{
    Q_OBJECT

public:
    // Frames to let pass after the first one, so that controls have settled.
    static constexpr int kFramesBeforeGrab = 3;
    // Extra time after the last counted frame, for the display to show it.
    static constexpr int kSettleMs = 300;
    // Give up when the window never renders.
    static constexpr int kTimeoutMs = 20000;
    // Between two pictures compared for movement.
    static constexpr int kStillCheckMs = 250;
    // At most this part of the pixels may differ between two pictures of a window that stands still.
    static constexpr double kStillFraction = 0.01;
    // A window that keeps moving is saved as it is after this long.
    static constexpr int kStillMaxMs = 6000;

    // The part of the pixels (0 to 1) that differ between two pictures; 1 when their sizes differ.
    static double differingFraction(const QImage &a, const QImage &b);

    explicit WindowScreenshot(QQuickWindow *window, const QString &fileName, QObject *parent = nullptr);

    // Starts waiting for frames; finished() follows exactly once.
    void start();

signals:
    void finished(bool ok, const QString &message);

private:
    void onFrameSwapped();
    void grab();
    void finish(bool ok, const QString &message);

    QPointer<QQuickWindow> m_window;
    QString m_fileName;
    int m_frames = 0;
    bool m_grabScheduled = false;
    bool m_done = false;
    QTimer m_timeout;
    QImage m_previous;
    QElapsedTimer m_stillClock;
};
