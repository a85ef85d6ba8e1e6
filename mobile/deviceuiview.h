#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>

class DeviceLinkOpener;
class DevicePageGuard;
class DevicePageRoot;
class DeviceSession;
class DeviceUrlInterceptor;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQmlEngine;
class QQuickRenderControl;
class QQuickWindow;
class RefusingNetworkFactory;
class ZelkInterface;

// Shows a device's own page (QML the device supplied) as a page of the main window, confined: the page
// runs in a QML engine of its own whose "ZelkIf" and "Utility" are the faces made for device pages, whose
// network refuses every request and which loads nothing but the application's resources and the modules
// a device page may use. It draws into a scene of its own, shown here as a picture, with the input of
// this item passed on; nothing of the application's own scene is within its reach. What a page could do
// without naming a URL (picture grabs, Canvas pictures, renaming the application) is guarded too, and
// addresses it hands to the browser are opened only when the user agrees.
class DeviceUiView : public QQuickPaintedItem
{
    Q_OBJECT
    // The application's session; the page sees it only through its face.
    Q_PROPERTY(QObject *session READ session WRITE setSession NOTIFY sessionChanged)
    // The main window's tab bar and page strip, offered to the page as "tabBarItem" and "swipeViewItem"
    // of its parent item with their index, count and visibility only.
    Q_PROPERTY(QObject *tabBar READ tabBar WRITE setTabBar NOTIFY sessionChanged)
    Q_PROPERTY(QObject *swipeView READ swipeView WRITE setSwipeView NOTIFY sessionChanged)
    Q_PROPERTY(QString tabTitle READ tabTitle NOTIFY loadedChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY loadedChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // The page's object, for tests (null until loaded).
    Q_PROPERTY(QObject *pageObject READ pageObject NOTIFY loadedChanged)

public:
    // Where the page's document lives; relative names in it resolve below, where nothing is.
    static constexpr const char *kPageBaseUrl = "qrc:/zelk-device/";
    // Renders of the page's scene are gathered for this long.
    static constexpr int kRenderDelayMs = 5;

    explicit DeviceUiView(QQuickItem *parent = nullptr);
    ~DeviceUiView() override;

    QObject *session() const;
    void setSession(QObject *session);
    QObject *tabBar() const { return m_tabBar; }
    void setTabBar(QObject *tabBar);
    QObject *swipeView() const { return m_swipeView; }
    void setSwipeView(QObject *swipeView);
    QString tabTitle() const { return m_tabTitle; }
    QString errorString() const { return m_error; }
    bool isLoaded() const { return m_page != nullptr; }
    QObject *pageObject() const;

    // Builds the page from the device's QML text. False (with errorString saying why) when it does not.
    Q_INVOKABLE bool load(const QString &qml, const QString &name);
    // The user's answer to the last confirmationRequested.
    Q_INVOKABLE void answerConfirmation(bool yes);

    // The engine the page runs in (null before load).
    QQmlEngine *pageEngine() const { return m_engine; }
    // The page's scene as last drawn.
    QImage renderedImage() const { return m_image; }

    void paint(QPainter *painter) override;

signals:
    void sessionChanged();
    void loadedChanged();
    // The page asked for an install or to open an address; the user answers with answerConfirmation.
    void confirmationRequested(const QString &title, const QString &text);
    // The page tried something a device page may not do while it ran (also added to errorString).
    void refused(const QString &why);

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct SceneParts;
    class SceneRemains;
    struct Question;

    void createScene();
    void destroyPage();
    void scheduleRender();
    void render();
    void forwardMouse(QMouseEvent *event);
    void focusObjectChanged();
    bool confirm(const QString &title, const QString &text);
    void noteRefusal(const QString &why);

    QPointer<ZelkInterface> m_session;
    QPointer<QObject> m_tabBar;
    QPointer<QObject> m_swipeView;
    QQmlEngine *m_engine = nullptr;
    DeviceUrlInterceptor *m_interceptor = nullptr;
    DevicePageGuard *m_guard = nullptr;
    DeviceLinkOpener *m_links = nullptr;
    RefusingNetworkFactory *m_network = nullptr;
    DeviceSession *m_face = nullptr;
    QQuickRenderControl *m_control = nullptr;
    QQuickWindow *m_window = nullptr;
    DevicePageRoot *m_root = nullptr;
    QObject *m_page = nullptr;
    QOpenGLContext *m_gl = nullptr;
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLFramebufferObject *m_fbo = nullptr;
    QTimer m_renderTimer;
    QImage m_image;
    QString m_tabTitle;
    QString m_error;
    // The question the page waits for, on the stack of confirm(); null when none is open.
    Question *m_question = nullptr;
};
