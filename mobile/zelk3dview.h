#pragma once

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QQuaternion>
#include <QSize>

#include <array>
#include <memory>

class QOffscreenSurface;
class QOpenGLBuffer;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;

// Draws the controller as a flat board in 3D, off screen with its own OpenGL context, into an image.
// Where no context can be had (the offscreen platform without a display) it says so once and every
// frame is an empty image.
class Zelk3DView : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSamples = 4;

    explicit Zelk3DView(QObject *parent = nullptr);
    ~Zelk3DView() override;

    // Degrees. Selects the Euler orientation. Angles that are not numbers are ignored.
    void setRollPitchYaw(float roll, float pitch, float yaw);
    // Selects the quaternion orientation. The quaternion need not be of unit length; one of length zero
    // or with a component that is not a number keeps the orientation as it was.
    void setQuaternion(float q0, float q1, float q2, float q3);
    void setBgColor(float r, float g, float b, float a);
    QColor bgColor() const { return m_bg; }

    QSize size() const { return m_size; }
    void resize(const QSize &size);

    // Renders the board at the current size and returns the frame (empty without OpenGL).
    QImage grabFramebuffer();
    bool hasContext() const { return m_usable; }

    bool usesQuaternion() const { return m_useQuat; }
    QQuaternion quaternion() const { return m_quat; }
    float roll() const { return m_roll; }
    float pitch() const { return m_pitch; }
    float yaw() const { return m_yaw; }

    // The vertical field of view in degrees for a view of that size.
    static float fieldOfView(int width, int height);
    // The full transformation of the board for a view of that size.
    QMatrix4x4 matrix(int width, int height) const;

private:
    bool initialize();
    void initializeGl();
    void paintGl();

    float m_roll = 0;
    float m_pitch = 0;
    float m_yaw = 0;
    QQuaternion m_quat{1, 0, 0, 0};
    bool m_useQuat = false;
    QColor m_bg;
    QSize m_size{1, 1};

    bool m_initTried = false;
    bool m_usable = false;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::unique_ptr<QOpenGLBuffer> m_vbo;
    std::array<std::unique_ptr<QOpenGLTexture>, 6> m_textures;
};
