/*
 * Shows a device page, run in its own engine marked confined and an offscreen QQuickWindow, as a
 * painted item of the main scene. createScene builds the engine with the URL interceptor, refusing
 * network factory, page guard and session face, plus the window driven by a render control. load
 * compiles the page text under a DevicePageRoot and gathers errors and refusals into m_error.
 * Scene changes schedule render, which draws through an OpenGL framebuffer or a software grab into
 * m_image for paint. Input and focus events are resent to the offscreen window, and confirm holds
 * the page's script in a nested event loop until answered or the view goes.
 */
#include "mobile/deviceuiview.h"

#include "app/zelkinterface.h"
#include "mobile/devicelinkopener.h"
#include "mobile/devicepageguard.h"
#include "mobile/devicepageroot.h"
#include "mobile/deviceqmlpolicy.h"
#include "scripting/deviceconfinement.h"
#include "scripting/devicesession.h"
#include "scripting/refusingnetwork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputMethod>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickRenderControl>
#include <QQuickWindow>

namespace {

// Draws the page's scene for the main window: sizes and pixel ratios follow the window the view is in.
class PageRenderControl : public QQuickRenderControl
{
public:
    PageRenderControl(QQuickItem *view, QObject *parent) : QQuickRenderControl(parent), m_view(view) { }
    // The page's window has no native window of its own, so it takes screen and pixel ratio from
    // the window the view is shown in; the scene sits at its origin, hence no offset.
    QWindow *renderWindow(QPoint *offset) override
    {
        if (offset)
            *offset = QPoint();
        return m_view ? m_view->window() : nullptr;
    }

private:
    QPointer<QQuickItem> m_view;
};

// Hands a member's pointer over and clears the member, so the view no longer refers to anything
// that tearDown will delete.
template <typename T>
T *take(T *&pointer)
{
    T *taken = pointer;
    pointer = nullptr;
    return taken;
}

} // namespace

// What a page's scene is made of, taken from the view when it goes.
struct DeviceUiView::SceneParts
{
    QObject *page = nullptr;
    DevicePageGuard *guard = nullptr;
    DevicePageRoot *root = nullptr;
    QQuickWindow *window = nullptr;
    QQuickRenderControl *control = nullptr;
    QOpenGLContext *gl = nullptr;
    QOffscreenSurface *surface = nullptr;
    QOpenGLFramebufferObject *fbo = nullptr;
    QQmlEngine *engine = nullptr;
    DeviceSession *face = nullptr;
    DeviceUrlInterceptor *interceptor = nullptr;
    DeviceLinkOpener *links = nullptr;
    RefusingNetworkFactory *network = nullptr;

    // The page first, then its scene graph (its nodes go with the render control, while the window that
    // holds them is there), the window, and the engine with what it uses.
    void tearDown()
    {
        delete page;
        delete guard;
        // Scene graph and framebuffer resources belong to the context, so they are released only
        // while it is current; without both a context and a surface nothing is made current.
        const bool current = gl && surface && gl->makeCurrent(surface);
        // Under the software backend there is no context and invalidate runs anyway; if a context
        // exists but cannot be made current, invalidate is skipped.
        if (control && (current || !gl))
            control->invalidate();
        delete root;
        delete window;
        delete control;
        if (current) {
            delete fbo;
            gl->doneCurrent();
        }
        delete gl;
        delete surface;
        // The engine goes after every object the page created, then the objects it was given,
        // which it used until here.
        delete engine;
        delete face;
        delete interceptor;
        delete links;
        delete network;
    }
};

// A page's scene whose script still waits, further up the stack, for the user's answer while its view
// went: it goes once control is back in the event loop and the script is done.
class DeviceUiView::SceneRemains : public QObject
{
public:
    // Keeps its own copy of the pointers; the destructor of the view has already cleared its
    // members.
    explicit SceneRemains(const SceneParts &parts) : m_parts(parts) { }
    ~SceneRemains() override { m_parts.tearDown(); }

private:
    SceneParts m_parts;
};

struct DeviceUiView::Question
{
    // The question is open until answerConfirmation answers it or the view's destructor closes it;
    // remains is set only in the second case.
    bool open = true;
    bool yes = false;
    SceneRemains *remains = nullptr;
};

DeviceUiView::DeviceUiView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // All buttons and hover are accepted so that every mouse event can be passed on to the page's
    // window.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setFlag(ItemIsFocusScope, true);
    setActiveFocusOnTab(true);
    // Single shot: the scene's burst of render requests becomes one render, kRenderDelayMs after
    // the first.
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(kRenderDelayMs);
    connect(&m_renderTimer, &QTimer::timeout, this, &DeviceUiView::render);
}

DeviceUiView::~DeviceUiView()
{
    m_renderTimer.stop();
    SceneParts parts;
    parts.page = take(m_page);
    parts.guard = take(m_guard);
    parts.root = take(m_root);
    parts.window = take(m_window);
    parts.control = take(m_control);
    parts.gl = take(m_gl);
    parts.surface = take(m_surface);
    parts.fbo = take(m_fbo);
    parts.engine = take(m_engine);
    parts.face = take(m_face);
    parts.interceptor = take(m_interceptor);
    parts.links = take(m_links);
    parts.network = take(m_network);
    // Nothing of the scene reaches this view again (deleting the engine runs the event loop while it waits
    // for the page's worker scripts).
    for (QObject *part : {static_cast<QObject *>(parts.control), static_cast<QObject *>(parts.window),
                          static_cast<QObject *>(parts.guard), static_cast<QObject *>(parts.links)}) {
        if (part)
            part->disconnect(this);
    }
    // What the page asks from now on (while it goes, too) is declined.
    if (parts.face)
        parts.face->setConfirm({});
    if (parts.links)
        parts.links->setConfirm({});
    // With no question open nothing of the page's script is on the stack, so the scene can go at
    // once.
    if (!m_question) {
        parts.tearDown();
        return;
    }
    // An open question is answered "no"; the page's script that waits for it still runs in the engine.
    m_question->remains = new SceneRemains(parts);
    m_question->open = false;
    m_question = nullptr;
}

QObject *DeviceUiView::session() const { return m_session; }

void DeviceUiView::setSession(QObject *session)
{
    // An object that is not a ZelkInterface leaves the view with no session.
    m_session = qobject_cast<ZelkInterface *>(session);
    emit sessionChanged();
}

void DeviceUiView::setTabBar(QObject *tabBar)
{
    m_tabBar = tabBar;
    // Before a scene exists the item is only stored; createScene hands it to the root.
    if (m_root)
        m_root->tabBarItem()->setTarget(tabBar);
    emit sessionChanged();
}

void DeviceUiView::setSwipeView(QObject *swipeView)
{
    m_swipeView = swipeView;
    if (m_root)
        m_root->swipeViewItem()->setTarget(swipeView);
    emit sessionChanged();
}

QObject *DeviceUiView::pageObject() const { return m_page; }

void DeviceUiView::createScene()
{
    // The scene is made once and kept across loads; only the page is replaced.
    if (m_engine)
        return;
    m_face = new DeviceSession(m_session);
    // Both the session face and the link opener put their questions to the user through this
    // view's confirm.
    m_face->setConfirm([this](const QString &title, const QString &text) { return confirm(title, text); });
    m_links = new DeviceLinkOpener([this](const QString &title, const QString &text) { return confirm(title, text); });
    connect(m_links, &DeviceLinkOpener::refused, this, &DeviceUiView::noteRefusal);
    m_interceptor = new DeviceUrlInterceptor(m_links);
    m_network = new RefusingNetworkFactory();
    m_engine = new QQmlEngine();
    DeviceConfinement::markConfined(m_engine);
    m_engine->setProperty(DeviceConfinement::kSessionFaceProperty, QVariant::fromValue<QObject *>(m_face));
    m_engine->setUrlInterceptor(m_interceptor);
    m_engine->setNetworkAccessManagerFactory(m_network);
    // An empty offline storage path leaves the engine no directory for local storage.
    m_engine->setOfflineStoragePath(QString());
    // The guard is made after the engine because it watches only that engine's objects.
    m_guard = new DevicePageGuard(m_engine);
    connect(m_guard, &DevicePageGuard::refused, this, &DeviceUiView::noteRefusal);

    // The control has no Qt parent; it is deleted in tearDown after the window it drives.
    m_control = new PageRenderControl(this, nullptr);
    m_window = new QQuickWindow(m_control);
    // Transparent so that whatever lies under the view shows where the page draws nothing.
    m_window->setColor(Qt::transparent);
    m_root = new DevicePageRoot(m_window->contentItem());
    m_root->tabBarItem()->setTarget(m_tabBar);
    m_root->swipeViewItem()->setTarget(m_swipeView);
    connect(m_control, &QQuickRenderControl::renderRequested, this, &DeviceUiView::scheduleRender);
    connect(m_control, &QQuickRenderControl::sceneChanged, this, &DeviceUiView::scheduleRender);
    connect(m_window, &QQuickWindow::focusObjectChanged, this, &DeviceUiView::focusObjectChanged);

    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software")) {
        m_gl = new QOpenGLContext();
        // Takes the format of the global share context when one exists, so the page renders like
        // the rest of the application.
        if (QOpenGLContext *share = QOpenGLContext::globalShareContext())
            m_gl->setFormat(share->format());
        if (m_gl->create()) {
            m_surface = new QOffscreenSurface();
            m_surface->setFormat(m_gl->format());
            m_surface->create();
        }
        // A surface exists only if the context was created, so a failure at any step ends in the
        // else branch.
        if (m_surface && m_gl->makeCurrent(m_surface)) {
            m_control->initialize(m_gl);
            m_gl->doneCurrent();
        } else {
            // Without a context of its own the page has no picture; it still runs.
            delete m_surface;
            m_surface = nullptr;
            delete m_gl;
            m_gl = nullptr;
        }
    } else {
        m_control->initialize(nullptr);
    }
    const QSizeF size = QSizeF(width(), height());
    // The window is at least 1 by 1: a width of 0.4 truncates to 0 and becomes 1, while the root
    // takes the size unchanged.
    m_window->setGeometry(0, 0, qMax(1, int(size.width())), qMax(1, int(size.height())));
    m_root->setSize(size);
}

bool DeviceUiView::load(const QString &qml, const QString &name)
{
    // The old page goes before the scene is reused, and each load starts with empty refusal lists,
    // so m_error reports only this load.
    destroyPage();
    createScene();
    m_interceptor->clearRefusals();
    m_guard->clearRefusals();
    m_links->reset();
    QQmlComponent component(m_engine);
    const QString fileName = name.isEmpty() ? QStringLiteral("DeviceUi") : name;
    // The page gets a name under kPageBaseUrl, so errors and relative addresses refer to it; with
    // no name it becomes DeviceUi.qml.
    component.setData(qml.toUtf8(), QUrl(QString::fromLatin1(kPageBaseUrl) + fileName + QStringLiteral(".qml")));
    // beginCreate lets the object be owned and parented under the root before completeCreate, so
    // its completion handlers already find that parent; a component that is not ready yields no
    // object.
    QObject *object = component.isReady() ? component.beginCreate(m_engine->rootContext()) : nullptr;
    if (object) {
        // Owned from C++, so the engine's garbage collector does not delete the page the view
        // holds.
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        object->setParent(m_root);
        if (auto *item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(m_root);
        component.completeCreate();
    }
    QStringList lines;
    // Each error becomes "line: description", e.g. "12: Type Foo unavailable".
    for (const QQmlError &e : component.errors())
        lines << QStringLiteral("%1: %2").arg(e.line()).arg(e.description());
    // During load m_page is still null, so noteRefusal ignores signals; what was refused is read
    // from the two lists instead.
    for (const QString &why : m_interceptor->refusals() + m_guard->refusals())
        lines << tr("Refused: %1").arg(why);
    m_error = lines.join(QLatin1Char('\n'));
    // On failure the view has no page, and m_error says why.
    if (!object) {
        emit loadedChanged();
        return false;
    }
    m_page = object;
    const QVariant title = object->property("tabTitle");
    // A page without tabTitle yields an invalid QVariant and an empty title.
    m_tabTitle = title.isValid() ? title.toString() : QString();
    scheduleRender();
    emit loadedChanged();
    return true;
}

void DeviceUiView::destroyPage()
{
    if (!m_page)
        return;
    QObject *page = m_page;
    // m_page is cleared before deletion so refusals raised while the page goes are not noted
    // against it.
    m_page = nullptr;
    delete page;
    if (m_engine)
        m_engine->clearComponentCache();
}

void DeviceUiView::scheduleRender()
{
    // A pending render is not pushed back by later requests, so a scene that keeps changing is
    // still drawn every kRenderDelayMs.
    if (!m_renderTimer.isActive())
        m_renderTimer.start();
}

void DeviceUiView::render()
{
    // No scene or an empty view: nothing is drawn and the old image stays.
    if (!m_control || width() < 1 || height() < 1)
        return;
    if (m_gl) {
        if (!m_gl->makeCurrent(m_surface))
            return;
        // The framebuffer is in device pixels: a 200 by 100 view at ratio 2 gets a 400 by 200
        // framebuffer.
        const QSize pixels = (QSizeF(width(), height()) * m_window->effectiveDevicePixelRatio()).toSize();
        // A new framebuffer is made only when the size changes, and becomes the window's render
        // target.
        if (!m_fbo || m_fbo->size() != pixels) {
            delete m_fbo;
            m_fbo = new QOpenGLFramebufferObject(pixels, QOpenGLFramebufferObject::CombinedDepthStencil);
            m_window->setRenderTarget(m_fbo);
        }
        // Polish, then sync, then render: items must settle before their state is copied to the
        // scene graph.
        m_control->polishItems();
        m_control->sync();
        m_control->render();
        m_gl->functions()->glFlush();
        m_image = m_fbo->toImage();
        // The ratio on the image lets paint draw it into the view's logical size at full
        // resolution.
        m_image.setDevicePixelRatio(m_window->effectiveDevicePixelRatio());
        m_gl->doneCurrent();
    } else {
        m_control->polishItems();
        m_control->sync();
        // Without a context of its own the scene is grabbed from the render control.
        m_image = m_control->grab();
    }
    // render runs outside paint; update asks for a paint that draws the new image.
    update();
}

void DeviceUiView::paint(QPainter *painter)
{
    // Before the first render the image is null and nothing is drawn.
    if (!m_image.isNull())
        painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

void DeviceUiView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    // Before a scene exists there is nothing to resize; createScene reads the size itself.
    if (!m_window)
        return;
    m_window->setGeometry(0, 0, qMax(1, int(newGeometry.width())), qMax(1, int(newGeometry.height())));
    m_root->setSize(newGeometry.size());
    scheduleRender();
}

void DeviceUiView::forwardMouse(QMouseEvent *event)
{
    if (!m_window)
        return;
    // The page's window sits at its origin with the view's size, so the view's local position
    // serves as the window position.
    QMouseEvent mapped(event->type(), event->localPos(), event->localPos(), event->screenPos(), event->button(),
                       event->buttons(), event->modifiers(), event->source());
    QCoreApplication::sendEvent(m_window, &mapped);
    // The page's acceptance is copied back, so an event the page ignores goes on to items under
    // the view.
    event->setAccepted(mapped.isAccepted());
}

void DeviceUiView::mousePressEvent(QMouseEvent *event)
{
    // Taking focus on press brings later key events to this view and thence to the page.
    forceActiveFocus(Qt::MouseFocusReason);
    forwardMouse(event);
    // The press is kept so that its move and release come here, whatever the page did with it.
    event->accept();
}

void DeviceUiView::mouseMoveEvent(QMouseEvent *event) { forwardMouse(event); }
void DeviceUiView::mouseReleaseEvent(QMouseEvent *event) { forwardMouse(event); }
void DeviceUiView::mouseDoubleClickEvent(QMouseEvent *event) { forwardMouse(event); }

void DeviceUiView::mouseUngrabEvent()
{
    if (!m_window)
        return;
    QEvent ungrab(QEvent::UngrabMouse);
    // Tells the page's window that its mouse grab ended, so a pressed item in the page is
    // released.
    QCoreApplication::sendEvent(m_window, &ungrab);
}

void DeviceUiView::hoverMoveEvent(QHoverEvent *event)
{
    if (!m_window)
        return;
    // The page's window gets no hover events of its own, so hover becomes a buttonless mouse move
    // at the same position.
    QMouseEvent move(QEvent::MouseMove, event->posF(), event->posF(), mapToGlobal(event->posF()), Qt::NoButton,
                     Qt::NoButton, event->modifiers());
    QCoreApplication::sendEvent(m_window, &move);
}

void DeviceUiView::hoverLeaveEvent(QHoverEvent *event)
{
    Q_UNUSED(event)
    if (!m_window)
        return;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window, &leave);
}

void DeviceUiView::wheelEvent(QWheelEvent *event)
{
    if (!m_window)
        return;
    QWheelEvent mapped(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                       event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(m_window, &mapped);
    event->setAccepted(mapped.isAccepted());
}

void DeviceUiView::keyPressEvent(QKeyEvent *event)
{
    if (!m_window)
        return;
    // A copy is sent so the page's window gets its own event; its acceptance is copied back.
    QKeyEvent copy(*event);
    QCoreApplication::sendEvent(m_window, &copy);
    event->setAccepted(copy.isAccepted());
}

void DeviceUiView::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_window)
        return;
    QKeyEvent copy(*event);
    QCoreApplication::sendEvent(m_window, &copy);
    event->setAccepted(copy.isAccepted());
}

void DeviceUiView::focusInEvent(QFocusEvent *event)
{
    QQuickPaintedItem::focusInEvent(event);
    if (!m_window)
        return;
    // Focus is mirrored so that the page's active focus item gains and loses focus with the view.
    QFocusEvent in(QEvent::FocusIn, event->reason());
    QCoreApplication::sendEvent(m_window, &in);
}

void DeviceUiView::focusOutEvent(QFocusEvent *event)
{
    QQuickPaintedItem::focusOutEvent(event);
    if (!m_window)
        return;
    QFocusEvent out(QEvent::FocusOut, event->reason());
    QCoreApplication::sendEvent(m_window, &out);
}

void DeviceUiView::inputMethodEvent(QInputMethodEvent *event)
{
    // Input method text goes straight to the page's focused item, which is the object that asked
    // for it.
    if (m_window && m_window->focusObject())
        QCoreApplication::sendEvent(m_window->focusObject(), event);
}

QVariant DeviceUiView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // With no focused item in the page, the view answers as a plain item.
    if (!m_window || !m_window->focusObject())
        return QQuickPaintedItem::inputMethodQuery(query);
    QInputMethodQueryEvent event(query);
    QCoreApplication::sendEvent(m_window->focusObject(), &event);
    return event.value(query);
}

void DeviceUiView::focusObjectChanged()
{
    // The view accepts input method events only while the page's focused item enables them; an
    // active input method is told when that changes.
    bool enabled = false;
    if (QObject *focus = m_window ? m_window->focusObject() : nullptr) {
        QInputMethodQueryEvent event(Qt::ImEnabled);
        QCoreApplication::sendEvent(focus, &event);
        enabled = event.value(Qt::ImEnabled).toBool();
    }
    setFlag(ItemAcceptsInputMethod, enabled);
    if (hasActiveFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool DeviceUiView::confirm(const QString &title, const QString &text)
{
    // One question at a time: a second one while the first is open is declined at once.
    if (m_question)
        return false;
    Question question;
    m_question = &question;
    emit confirmationRequested(title, text);
    QEventLoop loop;
    // Events run here, the page's too, until answerConfirmation or the view's destructor closes
    // the question.
    while (question.open)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // When the view is gone, this object is gone with it, so no member is touched; the scene is
    // deleted only after the script above has returned.
    if (question.remains) {
        // The view went meanwhile (and this with it).
        question.remains->deleteLater();
        return false;
    }
    m_question = nullptr;
    return question.yes;
}

void DeviceUiView::noteRefusal(const QString &why)
{
    // Refusals before a page exists are read from the lists in load; after that each one is
    // appended to m_error.
    if (!m_page)
        return;
    const QString line = tr("Refused: %1").arg(why);
    m_error = m_error.isEmpty() ? line : m_error + QLatin1Char('\n') + line;
    emit refused(why);
    emit loadedChanged();
}

void DeviceUiView::answerConfirmation(bool yes)
{
    // An answer with no open question, or after the view closed it, is ignored.
    if (!m_question)
        return;
    m_question->yes = yes;
    m_question->open = false;
}
