#pragma once

#include <QImage>
#include <QQuickPaintedItem>

#include <memory>

class Zelk3DView;

// The orientation view of the IMU page: renders the board through an off-screen Zelk3DView whenever the
// orientation changes by more than a small step, and paints the last frame.
class Zelk3dItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(int renderCount READ renderCount NOTIFY rendered)

public:
    // Angles closer than this (radians) to the last ones are not worth a frame.
    static constexpr double kMinAngleChange = 0.005;

    explicit Zelk3dItem(QQuickItem *parent = nullptr);
    ~Zelk3dItem() override;

    Q_INVOKABLE void setRotation(double roll, double pitch, double yaw);
    Q_INVOKABLE void setRotationQuat(double q0, double q1, double q2, double q3);
    // Renders the unchanged orientation again, e.g. at a new size.
    Q_INVOKABLE void refresh();

    void paint(QPainter *painter) override;

    // Frames rendered so far (while the application was active).
    int renderCount() const { return m_renderCount; }
    QImage lastImage() const { return m_lastImage; }
    Zelk3DView *view() const { return m_view.get(); }

signals:
    void rendered();

private:
    void render();

    std::unique_ptr<Zelk3DView> m_view;
    QImage m_lastImage;
    double m_lastRoll = 0;
    double m_lastPitch = 0;
    double m_lastYaw = 0;
    int m_renderCount = 0;
    bool m_appActive = false;
};
