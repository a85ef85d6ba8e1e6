/*
 * Renders a textured flat box into an image with its own OpenGL context and framebuffer object.
 * The setters only store the orientation (Euler angles in degrees or a normalised quaternion), the
 * background and the size; nothing touches OpenGL until grabFramebuffer(). The first grab calls
 * initialize(), which creates the context, the off-screen surface, the shaders, six textures and
 * the vertex buffer. Each grab makes that context current, recreates the framebuffer object if the
 * size changed, draws through paintGl() and then makes current again whatever context was current
 * before.
 */
#include "mobile/zelk3dview.h"

#include "workflows/utility.h"

#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>

#include <cmath>

Q_LOGGING_CATEGORY(lcOrientation, "zelk.orientation")

namespace {

// Multiplies each corner by the full matrix from matrix() and passes its texture coordinate on
// unchanged.
constexpr const char *kVertexShader = "attribute highp vec4 vertex;\n"
                                      "attribute mediump vec4 texCoord;\n"
                                      "varying mediump vec4 texc;\n"
                                      "uniform mediump mat4 matrix;\n"
                                      "void main(void)\n"
                                      "{\n"
                                      "    gl_Position = matrix * vertex;\n"
                                      "    texc = texCoord;\n"
                                      "}\n";

constexpr const char *kFragmentShader = "uniform sampler2D texture;\n"
                                        "varying mediump vec4 texc;\n"
                                        "void main(void)\n"
                                        "{\n"
                                        "    gl_FragColor = texture2D(texture, texc.st);\n"
                                        "}\n";

// Corners of the six faces before scaling by 0.2.
constexpr int kCorners[6][4][3] = {
    {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
    {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
    {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
};
// The same coordinates are used for corner c of every face, so each face shows its whole texture.
constexpr float kTexCoords[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};

// Fills a grey texture and draws a white border. The 6 pixel pen is centred on the image edge, so
// only part of it falls inside.
QImage framedImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&image);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1), 6));
    painter.drawRect(0, 0, w, h);
    return image;
}

bool finite(float v) { return std::isfinite(v); }

} // namespace

Zelk3DView::Zelk3DView(QObject *parent) : QObject(parent)
{
    m_bg = Utility::getAppQColor(QStringLiteral("normalBackground"));
    // Forced opaque because it becomes the frame's clear colour.
    m_bg.setAlpha(255);
}

Zelk3DView::~Zelk3DView()
{
    // The GL objects exist only after a successful initialize(). They are released here while
    // their context is current, before the members destroy the context and the surface.
    if (m_usable && m_context->makeCurrent(m_surface.get())) {
        m_fbo.reset();
        m_program.reset();
        m_vbo.reset();
        for (auto &t : m_textures)
            t.reset();
        m_context->doneCurrent();
    }
}

void Zelk3DView::setRollPitchYaw(float roll, float pitch, float yaw)
{
    if (!finite(roll) || !finite(pitch) || !finite(yaw))
        return;
    m_roll = roll;
    m_pitch = pitch;
    m_yaw = yaw;
    m_useQuat = false;
}

void Zelk3DView::setQuaternion(float q0, float q1, float q2, float q3)
{
    const QQuaternion q(q0, q1, q2, q3);
    const float len = q.length();
    // The length is checked as well, because finite components can still give an overflowing
    // length. Example: (2, 0, 0, 0) is stored as (1, 0, 0, 0).
    if (!finite(q0) || !finite(q1) || !finite(q2) || !finite(q3) || !finite(len) || len < 1e-6f)
        return;
    m_quat = q / len;
    m_useQuat = true;
}

void Zelk3DView::setBgColor(float r, float g, float b, float a)
{
    m_bg = QColor::fromRgbF(qBound(0.f, r, 1.f), qBound(0.f, g, 1.f), qBound(0.f, b, 1.f), qBound(0.f, a, 1.f));
}

// A zero or negative side becomes 1, so the framebuffer object is never empty.
void Zelk3DView::resize(const QSize &size) { m_size = size.expandedTo(QSize(1, 1)); }

float Zelk3DView::fieldOfView(int width, int height)
{
    // A wide view keeps 30 degrees. A tall view widens the angle so the board keeps its horizontal
    // extent: 300x600 gives aspect 0.5 and 30 / 0.5 = 60 degrees.
    const float aspect = height == 0 ? 1.f : float(width) / float(height);
    return 30.f / qMin(aspect, 1.f);
}

QMatrix4x4 Zelk3DView::matrix(int width, int height) const
{
    const float aspect = height == 0 ? 1.f : float(width) / float(height);
    // Applied to a vertex from the last call backwards: the board is flattened to a fifth along y,
    // turned by the orientation, flipped by the two half turns, moved 1.2 units away and projected
    // between 0.5 and 5.
    QMatrix4x4 m;
    m.perspective(fieldOfView(width, height), aspect, 0.5f, 5.f);
    m.translate(0, 0, -1.2f);
    m.rotate(180, 0, 1, 0);
    m.rotate(180, 0, 0, 1);
    if (m_useQuat) {
        m.rotate(m_quat);
    } else {
        // On the board, roll about z applies first, then pitch about x, then yaw about y.
        m.rotate(m_yaw, 0, 1, 0);
        m.rotate(m_pitch, 1, 0, 0);
        m.rotate(m_roll, 0, 0, 1);
    }
    m.scale(1, 0.2f, 1);
    return m;
}

bool Zelk3DView::initialize()
{
    // Tried once per instance: after a failure, every later grab returns an empty image without
    // trying again.
    if (m_initTried)
        return m_usable;
    m_initTried = true;
    m_context = std::make_unique<QOpenGLContext>();
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->create();
    // Context creation, surface validity and making current are each checked, since a platform
    // without a display can fail at any of them.
    if (!m_context->create() || !m_surface->isValid() || !m_context->makeCurrent(m_surface.get())) {
        // Said once per process: every item on every page would say it again otherwise.
        static bool told = false;
        if (!told) {
            told = true;
            qCWarning(lcOrientation) << "No OpenGL context for the orientation view: it stays empty.";
        }
        // Cleared so that nothing built on the failed context is kept; m_usable stays false.
        m_context.reset();
        m_surface.reset();
        return false;
    }
    initializeGl();
    m_context->doneCurrent();
    m_usable = true;
    return true;
}

void Zelk3DView::initializeGl()
{
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Fixed before linking so they match attribute arrays 0 and 1 in paintGl().
    m_program->bindAttributeLocation("vertex", 0);
    m_program->bindAttributeLocation("texCoord", 1);
    if (!m_program->link())
        qCWarning(lcOrientation) << "The orientation view's shaders did not link:" << m_program->log();
    m_program->bind();
    m_program->setUniformValue("texture", 0);

    const QImage square = framedImage(512, 512);
    const QImage side = framedImage(512, 102);
    // Mirrored vertically because image rows run top down while texture rows run bottom up. An
    // unreadable resource gives a null image, and that face falls back to the plain square.
    const QImage board = QImage(QStringLiteral(":/mobile/board.svg")).mirrored(false, true);
    // Entry f textures face f of kCorners and is bound for that face in paintGl().
    const QImage *faces[6] = {&side, &square, &side, &side, board.isNull() ? &square : &board, &side};
    for (int f = 0; f < 6; ++f) {
        m_textures[f] = std::make_unique<QOpenGLTexture>(*faces[f]);
        m_textures[f]->setMinificationFilter(QOpenGLTexture::Linear);
        m_textures[f]->setMagnificationFilter(QOpenGLTexture::Linear);
    }

    // Interleaved as x, y, z, u, v per corner: 6 faces x 4 corners x 5 floats = 120 floats.
    QVector<GLfloat> data;
    data.reserve(6 * 4 * 5);
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            data << 0.2f * kCorners[f][c][0] << 0.2f * kCorners[f][c][1] << 0.2f * kCorners[f][c][2];
            data << kTexCoords[c][0] << kTexCoords[c][1];
        }
    }
    m_vbo = std::make_unique<QOpenGLBuffer>();
    m_vbo->create();
    m_vbo->bind();
    m_vbo->allocate(data.constData(), int(data.size() * sizeof(GLfloat)));
}

void Zelk3DView::paintGl()
{
    QOpenGLFunctions *gl = m_context->functions();
    gl->glViewport(0, 0, m_size.width(), m_size.height());
    gl->glEnable(GL_DEPTH_TEST);
    // Culling depends on every face in kCorners listing its corners in a consistent winding.
    gl->glEnable(GL_CULL_FACE);
    gl->glClearColor(float(m_bg.redF()), float(m_bg.greenF()), float(m_bg.blueF()), float(m_bg.alphaF()));
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    m_program->bind();
    m_program->setUniformValue("matrix", matrix(m_size.width(), m_size.height()));
    m_vbo->bind();
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    // A stride of 5 floats matches the interleaving from initializeGl(); texture coordinates start
    // 3 floats (12 bytes) into each corner.
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 3, 5 * sizeof(GLfloat));
    m_program->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(GLfloat), 2, 5 * sizeof(GLfloat));
    for (int f = 0; f < 6; ++f) {
        m_textures[f]->bind();
        // Each face is its own four-vertex fan starting at vertex f * 4, so face 2 draws vertices
        // 8 to 11 with its own texture bound.
        gl->glDrawArrays(GL_TRIANGLE_FAN, f * 4, 4);
    }
    m_vbo->release();
    m_program->release();
}

QImage Zelk3DView::grabFramebuffer()
{
    if (!initialize())
        return QImage();
    // Whatever the scene graph had current on this thread is given back afterwards.
    QOpenGLContext *previous = QOpenGLContext::currentContext();
    // Taken before makeCurrent replaces it, so the caller's GL state can be given back.
    QSurface *previousSurface = previous ? previous->surface() : nullptr;
    if (!m_context->makeCurrent(m_surface.get()))
        return QImage();
    // Recreated on the first grab and after each resize; with kSamples 4 it is multisampled, and
    // toImage() resolves it.
    if (!m_fbo || m_fbo->size() != m_size) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(kSamples);
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(m_size, format);
    }
    m_fbo->bind();
    paintGl();
    m_fbo->release();
    // Read back while this view's context is still current.
    const QImage image = m_fbo->toImage();
    m_context->doneCurrent();
    // A previous context without a surface is left released.
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    return image;
}
