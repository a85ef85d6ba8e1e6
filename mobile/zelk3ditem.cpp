/*
 * Shows Zelk3DView's off-screen rendering of the board inside a Quick scene. Each orientation
 * setter and refresh() renders synchronously into m_lastImage and then schedules paint(), which
 * stretches that image to the item's bounds. Rendering is skipped while the application is not
 * active; that state is tracked from the application's state signal.
 */
#include "mobile/zelk3ditem.h"

#include "mobile/zelk3dview.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtMath>

#include <cmath>

Zelk3dItem::Zelk3dItem(QQuickItem *parent)
    : QQuickPaintedItem(parent),
      m_view(std::make_unique<Zelk3DView>()),
      m_appActive(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { m_appActive = state == Qt::ApplicationActive; });
}

Zelk3dItem::~Zelk3dItem() = default;

void Zelk3dItem::setRotation(double roll, double pitch, double yaw)
{
    if (!std::isfinite(roll) || !std::isfinite(pitch) || !std::isfinite(yaw))
        return;
    // Angles are in radians. If all three move by 0.005 or less, for example roll going from 0.100
    // to 0.104, no frame is drawn.
    if (std::abs(roll - m_lastRoll) <= kMinAngleChange && std::abs(pitch - m_lastPitch) <= kMinAngleChange
        && std::abs(yaw - m_lastYaw) <= kMinAngleChange)
        return;
    m_view->setRollPitchYaw(float(qRadiansToDegrees(roll)), float(qRadiansToDegrees(pitch)),
                            float(qRadiansToDegrees(yaw)));
    render();
    update();
    // Stored only after an accepted change, so a slow drift still renders once it adds up to more
    // than the step.
    m_lastRoll = roll;
    m_lastPitch = pitch;
    m_lastYaw = yaw;
}

void Zelk3dItem::setRotationQuat(double q0, double q1, double q2, double q3)
{
    // Not filtered by size of change, so every quaternion update renders a frame.
    m_view->setQuaternion(float(q0), float(q1), float(q2), float(q3));
    render();
    update();
}

void Zelk3dItem::refresh()
{
    render();
    update();
}

void Zelk3dItem::render()
{
    // In the background nobody sees the frame, and a mobile system may refuse the context.
    if (!m_appActive)
        return;
    // Fractional sizes are truncated; the view raises a zero side to 1.
    const QSize size{int(width()), int(height())};
    if (m_view->size() != size)
        m_view->resize(size);
    m_lastImage = m_view->grabFramebuffer();
    ++m_renderCount;
    emit rendered();
}

void Zelk3dItem::paint(QPainter *painter)
{
    if (m_lastImage.isNull())
        return;
    painter->drawImage(boundingRect(), m_lastImage);
}
