/*
 * Waits for a Quick window to render, captures it through its screen and saves the picture once
 * two captures in a row nearly match. start() listens for frameSwapped and asks for a frame.
 * onFrameSwapped() counts swaps until more than kFramesBeforeGrab have come on an exposed window,
 * then schedules grab() once after kSettleMs. grab() keeps rescheduling itself every
 * kStillCheckMs, keeping the last capture in m_previous, until differingFraction() reports at most
 * kStillFraction or kStillMaxMs have passed since the first capture. The timeout and every ending
 * path go through finish(), where m_done lets only the first call emit finished().
 */
#include "mobile/windowscreenshot.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

WindowScreenshot::WindowScreenshot(QQuickWindow *window, const QString &fileName, QObject *parent)
    : QObject(parent), m_window(window), m_fileName(fileName)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kTimeoutMs);
    // The timer runs from start() until finish() stops it, so it bounds the frame wait and the
    // stillness checks together; kTimeoutMs of 20000 shows as 20 s.
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(false, tr("The main window did not render within %1 s").arg(kTimeoutMs / 1000)); });
}

void WindowScreenshot::start()
{
    if (!m_window) {
        finish(false, tr("There is no main window to capture"));
        return;
    }
    // Queued, so the handler runs from the event loop even when frameSwapped comes from a render
    // thread, and it can safely request further frames.
    connect(m_window, &QQuickWindow::frameSwapped, this, &WindowScreenshot::onFrameSwapped, Qt::QueuedConnection);
    m_timeout.start();
    // A scene that is already up to date renders nothing new; ask for a frame.
    m_window->update();
}

void WindowScreenshot::onFrameSwapped()
{
    if (m_done || m_grabScheduled || !m_window)
        return;
    ++m_frames;
    // With kFramesBeforeGrab at 3, the grab is scheduled on the fourth counted swap; a window that
    // is not exposed keeps requesting frames until the timeout ends it.
    if (m_frames <= kFramesBeforeGrab || !m_window->isExposed()) {
        m_window->update();
        return;
    }
    // From here on, further swaps are ignored, so grab() is scheduled at most once from this path.
    m_grabScheduled = true;
    QTimer::singleShot(kSettleMs, this, &WindowScreenshot::grab);
}

void WindowScreenshot::grab()
{
    if (!m_window) {
        finish(false, tr("The main window was closed before it could be captured"));
        return;
    }
    QScreen *screen = m_window->screen();
    if (!screen) {
        finish(false, tr("The main window is not on a screen"));
        return;
    }
    const QPixmap pixmap = screen->grabWindow(m_window->winId());
    if (pixmap.isNull()) {
        finish(false, tr("Capturing the main window gave no image"));
        return;
    }
    const QImage shot = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    // The clock starts at the first capture, so kStillMaxMs counts from there and not from
    // start().
    if (!m_stillClock.isValid())
        m_stillClock.start();
    // The first capture is never still, since m_previous is still null. Example: for a 1080x1920
    // window, 20000 differing pixels give about 0.0096, which is still; 30000 give about 0.0145,
    // which is not.
    const bool still = !m_previous.isNull() && differingFraction(shot, m_previous) <= kStillFraction;
    if (!still && m_stillClock.elapsed() < kStillMaxMs) {
        m_previous = shot;
        QTimer::singleShot(kStillCheckMs, this, &WindowScreenshot::grab);
        return;
    }
    if (!shot.save(m_fileName)) {
        finish(false, tr("Could not save the screenshot to %1").arg(m_fileName));
        return;
    }
    finish(true, tr("Saved screenshot of %1x%2 pixels to %3").arg(shot.width()).arg(shot.height()).arg(m_fileName));
}

double WindowScreenshot::differingFraction(const QImage &a, const QImage &b)
{
    // A null first image with a matching size also counts as entirely different, which also keeps
    // the division below away from zero.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += p[col] != q[col];
    }
    // Example: 10 differing pixels in a 100x100 image give 10 / 10000 = 0.001.
    return double(differing) / (double(x.width()) * x.height());
}

void WindowScreenshot::finish(bool ok, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    emit finished(ok, message);
}
