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
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(false, tr("The main window did not render within %1 s").arg(kTimeoutMs / 1000)); });
}

void WindowScreenshot::start()
{
    if (!m_window) {
        finish(false, tr("There is no main window to capture"));
        return;
    }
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
    if (m_frames <= kFramesBeforeGrab || !m_window->isExposed()) {
        m_window->update();
        return;
    }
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
    const QPixmap shot = screen->grabWindow(m_window->winId());
    if (shot.isNull()) {
        finish(false, tr("Capturing the main window gave no image"));
        return;
    }
    if (!shot.save(m_fileName)) {
        finish(false, tr("Could not save the screenshot to %1").arg(m_fileName));
        return;
    }
    finish(true, tr("Saved screenshot of %1x%2 pixels to %3").arg(shot.width()).arg(shot.height()).arg(m_fileName));
}

void WindowScreenshot::finish(bool ok, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    emit finished(ok, message);
}
