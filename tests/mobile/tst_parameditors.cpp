// Runs the parameter editors' Qt Quick Test documents (parameditors/tst_*.qml) against the real session
// and the built-in demo device, as tst_mainwindow does. The documents also get "testDefs", which makes
// parameter sets from definition text, so that a test can state the parameters it needs in a few lines.
#include "config/configparams.h"
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "quicktestsetup.h"
#include "simfixture.h"

#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtQuickTest>

class TestDefinitions : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A new set (owned by this object) loaded from a definitions document; its params are wrapped in
    // <ConfigParams><Params>...</Params> unless the text has its own root.
    Q_INVOKABLE QObject *load(const QString &xml)
    {
        const QString doc = xml.contains(QLatin1String("<ConfigParams>"))
                                ? xml
                                : QStringLiteral("<ConfigParams><Params>%1</Params></ConfigParams>").arg(xml);
        auto *set = new ConfigParams(this);
        QXmlStreamReader reader(doc);
        set->loadParamDefinitions(reader);
        return set;
    }

    // Reads a definitions document (as load() wraps it) into an existing set, as new definitions would.
    Q_INVOKABLE bool loadInto(QObject *set, const QString &xml)
    {
        auto *params = qobject_cast<ConfigParams *>(set);
        if (!params)
            return false;
        QXmlStreamReader reader(xml.contains(QLatin1String("<ConfigParams>"))
                                    ? xml
                                    : QStringLiteral("<ConfigParams><Params>%1</Params></ConfigParams>").arg(xml));
        return params->loadParamDefinitions(reader);
    }
    Q_INVOKABLE bool loadFileInto(QObject *set, const QString &path)
    {
        auto *params = qobject_cast<ConfigParams *>(set);
        return params && params->loadParamDefinitionsFile(path);
    }

    // A directory of this run, removed at the end.
    Q_INVOKABLE QString tempPath(const QString &fileName) const { return m_dir.filePath(fileName); }
    Q_INVOKABLE bool fileExists(const QString &path) const { return QFileInfo::exists(path); }

private:
    QTemporaryDir m_dir;
};

// The simulator on loopback, for the end-to-end tests: the session connects with connectTcp and the
// test reads and changes the values the simulated controller holds.
class TestSimulator : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool start()
    {
        if (!m_sim) {
            m_sim = std::make_unique<SimFixture>();
            if (!m_sim->start()) {
                m_sim.reset();
                return false;
            }
        }
        return true;
    }
    Q_INVOKABLE int port() const { return m_sim ? m_sim->server.tcpPort() : 0; }
    Q_INVOKABLE double mcDouble(const QString &name) const { return store() ? store()->getDouble(name, -1.0) : -1.0; }
    Q_INVOKABLE double mcDoubleOn(int canId, const QString &name) const
    {
        auto *mc = m_sim ? qobject_cast<SimMotorController *>(m_sim->bus.device(canId)) : nullptr;
        return mc ? mc->mcConfig()->getDouble(name, -1.0) : -1.0;
    }
    Q_INVOKABLE void setMcDouble(const QString &name, double value)
    {
        if (store())
            store()->setDouble(name, value);
    }

private:
    SimConfigStore *store() const
    {
        auto *mc = m_sim ? qobject_cast<SimMotorController *>(m_sim->bus.localDevice()) : nullptr;
        return mc ? mc->mcConfig() : nullptr;
    }

    std::unique_ptr<SimFixture> m_sim;
};

class ParamEditorsSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QuickTestSetup::prepareApplication(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QuickTestSetup::addDemoDevice(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testDefs"), new TestDefinitions(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("sim"), new TestSimulator(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(parameditors, ParamEditorsSetup)

#include "tst_parameditors.moc"
