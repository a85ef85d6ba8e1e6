#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

// Saves what a window shows once it has been exposed and has rendered a few frames. The image is
// taken through the window's screen: on the offscreen platform the scene graph's own grab returns a
// null image, and on a real or virtual display this is what the user sees.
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
};
