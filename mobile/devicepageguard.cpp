#include "mobile/devicepageguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItemGrabResult>

Q_DECLARE_LOGGING_CATEGORY(lcDeviceQml)

DevicePageGuard::DevicePageGuard(QQmlEngine *engine, QObject *parent)
    : QObject(parent),
      m_engine(engine),
      m_name(QCoreApplication::applicationName()),
      m_organization(QCoreApplication::organizationName()),
      m_domain(QCoreApplication::organizationDomain()),
      m_version(QCoreApplication::applicationVersion()),
      m_displayName(QGuiApplication::applicationDisplayName())
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(this);
    connect(app, &QCoreApplication::applicationNameChanged, this, &DevicePageGuard::keepIdentity);
    connect(app, &QCoreApplication::organizationNameChanged, this, &DevicePageGuard::keepIdentity);
    connect(app, &QCoreApplication::organizationDomainChanged, this, &DevicePageGuard::keepIdentity);
    connect(app, &QCoreApplication::applicationVersionChanged, this, &DevicePageGuard::keepIdentity);
    if (auto *gui = qobject_cast<QGuiApplication *>(app))
        connect(gui, &QGuiApplication::applicationDisplayNameChanged, this, &DevicePageGuard::keepIdentity);
}

DevicePageGuard::~DevicePageGuard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DevicePageGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (m_delivering || !m_engine)
        return false;
    // A grab is told that its picture is ready by an event of its own (a user type); its callback runs then.
    if (event->type() >= QEvent::User && qobject_cast<QQuickItemGrabResult *>(watched))
        return deliverGrab(watched, event);
    // A Canvas becomes ready to draw (and so to have a picture) through a queued call once it is in a scene.
    if (event->type() == QEvent::MetaCall && watched->inherits("QQuickCanvasItem") && qmlEngine(watched) == m_engine) {
        note(tr("drawing with \"Canvas\" (its picture could be written to any file)"));
        return true;
    }
    return false;
}

bool DevicePageGuard::deliverGrab(QObject *grab, QEvent *event)
{
    // Which engine a grab belongs to shows only once it was handed out; until then no code of the page
    // runs. The application's own grabs are handed out as usual (other guards still see this one).
    QPointer<QObject> target(grab);
    const bool wasInterrupted = m_engine->isInterrupted();
    m_engine->setInterrupted(true);
    m_delivering = true;
    QCoreApplication::sendEvent(grab, event);
    m_delivering = false;
    if (m_engine)
        m_engine->setInterrupted(wasInterrupted);
    if (target && m_engine && qjsEngine(target) == m_engine) {
        note(tr("pictures of the page (\"grabToImage\") could be written to any file"));
        delete target.data();
    }
    return true;
}

void DevicePageGuard::keepIdentity()
{
    if (m_restoring)
        return;
    m_restoring = true;
    bool changed = false;
    if (QCoreApplication::applicationName() != m_name) {
        QCoreApplication::setApplicationName(m_name);
        changed = true;
    }
    if (QCoreApplication::organizationName() != m_organization) {
        QCoreApplication::setOrganizationName(m_organization);
        changed = true;
    }
    if (QCoreApplication::organizationDomain() != m_domain) {
        QCoreApplication::setOrganizationDomain(m_domain);
        changed = true;
    }
    if (QCoreApplication::applicationVersion() != m_version) {
        QCoreApplication::setApplicationVersion(m_version);
        changed = true;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QGuiApplication::applicationDisplayName() != m_displayName) {
        QGuiApplication::setApplicationDisplayName(m_displayName);
        changed = true;
    }
    m_restoring = false;
    if (changed)
        note(tr("the application's name is kept (it decides where settings and data are stored)"));
}

void DevicePageGuard::note(const QString &why)
{
    if (m_refusals.contains(why))
        return;
    qCWarning(lcDeviceQml).noquote() << "Device page:" << why;
    m_refusals << why;
    emit refused(why);
}
