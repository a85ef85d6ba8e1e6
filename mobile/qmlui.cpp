#include "mobile/qmlui.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "mobile/demodevice.h"
#include "mobile/paramtracker.h"
#include "mobile/terminalbuffer.h"
#include "mobile/themecolors.h"
#include "mobile/uiitems.h"
#include "scripting/deviceconfinement.h"
#include "scripting/devicesession.h"
#include "scripting/deviceutility.h"
#include "transport/hubpinger.h"
#include "wire/job.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace {

// Each engine serves the session its holder created in C++ (kept in an engine property).
constexpr const char *kSessionProperty = "zelkSession";

QObject *zelkInterfaceProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine)
    // A device's own page gets the face made for it, never the session.
    if (DeviceConfinement::isConfinedEngine(engine)) {
        QObject *face = engine->property(DeviceConfinement::kSessionFaceProperty).value<QObject *>();
        if (!face)
            return new DeviceSession(nullptr);
        QQmlEngine::setObjectOwnership(face, QQmlEngine::CppOwnership);
        return face;
    }
    auto *zelk = engine->property(kSessionProperty).value<QObject *>();
    if (!zelk)
        zelk = ZelkInterface::create().release();
    // The theme service holds the dark-mode choice that storeSettings keeps.
    if (auto *session = qobject_cast<ZelkInterface *>(zelk))
        session->setDarkModeSource(&Utility::isDarkMode);
    return zelk;
}

QObject *utilityProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine)
    if (DeviceConfinement::isConfinedEngine(engine))
        return new DeviceUtility();
    return new Utility();
}

QObject *paramTrackersProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    Q_UNUSED(scriptEngine)
    return new ParamTrackers();
}

} // namespace

// Registrations are process-wide; a second holder (or a second start) must not add them again.
void registerUiSingletons()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<ZelkInterface>("Drommel.zelk.zelkinterface", 1, 0, "ZelkIf", zelkInterfaceProvider);
    qmlRegisterSingletonType<Utility>("Drommel.zelk.utility", 1, 0, "Utility", utilityProvider);
    registerUiItems();
    // The application's own page helpers, not offered to device-supplied QML as a promise.
    qmlRegisterType<TerminalBuffer>("Drommel.zelk.terminalbuffer", 1, 0, "TerminalBuffer");
    qmlRegisterSingletonType<ParamTrackers>("Drommel.zelk.paramtracker", 1, 0, "ParamTrackers", paramTrackersProvider);
    qmlRegisterUncreatableType<ParamTracker>("Drommel.zelk.paramtracker", 1, 0, "ParamTracker",
                                             QStringLiteral("Use ParamTrackers.of(set)"));
    qmlRegisterType<HubPinger>("Drommel.zelk.hubpinger", 1, 0, "HubPinger");
    qmlRegisterSingletonType<ThemeColors>("Drommel.zelk.themecolors", 1, 0, "ThemeColors",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * { return new ThemeColors(); });
    // How a device job ended, for the pages that bind to jobs (JobResult.Cancelled, ...).
    qmlRegisterUncreatableMetaObject(JobResult::staticMetaObject, "Drommel.zelk.job", 1, 0, "JobResult",
                                     QStringLiteral("A job's result comes from the job"));
}

QmlUi::QmlUi(QObject *parent) : QObject(parent), m_demo(new DemoDevice(this)) { }

QmlUi::~QmlUi()
{
    // The engine goes first, while everything its documents may still touch is alive.
    delete m_engine;
    m_engine = nullptr;
    // The demo device's links went with the session; now the device itself.
    delete m_demo;
    m_demo = nullptr;
}

bool QmlUi::startUi()
{
    if (!m_engine) {
        m_engine = new QQmlApplicationEngine(this);
        // A child of the engine, so it goes with the engine even if no document ever asked for it.
        ZelkInterface *zelk = ZelkInterface::create().release();
        zelk->setParent(m_engine);
        m_engine->setProperty(kSessionProperty, QVariant::fromValue<QObject *>(zelk));
    }
    registerUiSingletons();
    m_engine->load(QUrl(QString::fromLatin1(kMainDocument)));
    return !m_engine->rootObjects().isEmpty();
}

void QmlUi::clearQmlCache()
{
    if (m_engine)
        m_engine->clearComponentCache();
}

void QmlUi::setWindowVisible(bool visible)
{
    if (QQuickWindow *window = mainWindow())
        window->setVisible(visible);
}

QQuickWindow *QmlUi::mainWindow() const
{
    if (!m_engine)
        return nullptr;
    const QList<QObject *> roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

ZelkInterface *QmlUi::session() const
{
    if (!m_engine)
        return nullptr;
    return qobject_cast<ZelkInterface *>(m_engine->property(kSessionProperty).value<QObject *>());
}
