#include "mobile/qmlui.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "workflows/utility.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace {

QObject *zelkInterfaceProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    Q_UNUSED(scriptEngine)
    // No parent: the engine owns the session and destroys it with itself.
    auto *zelk = new ZelkInterface();
    // Firmware notes first, then the newest built-in definitions, so that the pages have parameters
    // before any device is connected.
    zelk->fwConfig()->loadParamDefinitionsFile(QStringLiteral("://res/config/fw.xml"));
    Utility::loadNewestDefinitions(zelk);
    return zelk;
}

QObject *utilityProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    Q_UNUSED(scriptEngine)
    return new Utility();
}

// Registrations are process-wide; a second holder (or a second start) must not add them again.
void registerSingletons()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<ZelkInterface>("Drommel.zelk.zelkinterface", 1, 0, "ZelkIf", zelkInterfaceProvider);
    qmlRegisterSingletonType<Utility>("Drommel.zelk.utility", 1, 0, "Utility", utilityProvider);
}

} // namespace

QmlUi::QmlUi(QObject *parent) : QObject(parent) { }

QmlUi::~QmlUi()
{
    // The engine goes first, while everything its documents may still touch is alive.
    delete m_engine;
    m_engine = nullptr;
}

bool QmlUi::startUi()
{
    if (!m_engine)
        m_engine = new QQmlApplicationEngine(this);
    registerSingletons();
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
    const int typeId = qmlTypeId("Drommel.zelk.zelkinterface", 1, 0, "ZelkIf");
    return typeId < 0 ? nullptr : m_engine->singletonInstance<ZelkInterface *>(typeId);
}
