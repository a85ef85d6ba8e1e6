#pragma once

// A simulated bus for the interface tests, given to Qt Quick Test documents as "testBus": a document
// states its bus as scenario JSON, connects the real session to it in-process, and reads back what the
// application sent (the bus's request log) and what the devices now hold.

#include "app/zelkinterface.h"
#include "clirun.h"
#include "config/configparams.h"
#include "mobile/simulatorlink.h"
#include "scripting/packagecompat.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"
#include "simfixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class TestBus : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// A new bus from scenario JSON (the simulator's format; empty: the default bus); the previous one is
    /// closed. False when the scenario does not load.
    Q_INVOKABLE bool start(const QString &scenarioJson = QString())
    {
        m_sim.reset();
        m_sim = std::make_unique<SimFixture>();
        const QByteArray json = scenarioJson.isEmpty() ? SimScenario::defaultScenarioJson() : scenarioJson.toUtf8();
        if (!m_sim->start(json)) {
            m_sim.reset();
            return false;
        }
        return true;
    }

    /// Connects the session (ZelkIf) to the bus without a socket.
    Q_INVOKABLE bool connectSession(QObject *session)
    {
        auto *zelk = qobject_cast<ZelkInterface *>(session);
        if (!zelk || !m_sim)
            return false;
        zelk->connectLink(new SimulatorLink(&m_sim->server));
        return true;
    }

    /// A hub of its own on a free loopback port with the bus registered under id and pass; its port, or 0.
    Q_INVOKABLE int startHub(const QString &id, const QString &pass)
    {
        if (!m_sim || !m_sim->startHub(id, pass))
            return 0;
        return m_sim->hub->serverPort();
    }

    /// Fault switches for the whole link from now on (the simulator's "faults" object, e.g.
    /// {"drop_fraction": 1} for a device that stops answering).
    Q_INVOKABLE void setLinkFaults(const QVariantMap &faults)
    {
        if (m_sim)
            m_sim->bus.setLinkFaults(SimFaults::fromJson(QJsonObject::fromVariantMap(faults)));
    }

    /// Runs zelk-cli in-process against this bus over loopback TCP ("--tcp" and the bus's address come
    /// first, then args): {code, out, err}.
    Q_INVOKABLE QVariantMap runCli(const QStringList &args)
    {
        if (!m_sim)
            return {};
        const CliResult r = ::runCli(QStringList{QStringLiteral("--tcp"), m_sim->tcp()} + args);
        return {{QStringLiteral("code"), r.code}, {QStringLiteral("out"), r.out}, {QStringLiteral("err"), r.err}};
    }

    Q_INVOKABLE void clearRequests()
    {
        if (m_sim)
            m_sim->bus.clearRequests();
    }

    /// Every request since the start or the last clearRequests(): {name, code, canId, forwarded, fields}.
    Q_INVOKABLE QVariantList requests() const
    {
        QVariantList out;
        if (!m_sim)
            return out;
        const auto all = m_sim->bus.requests();
        for (const SimRequest &r : all) {
            out.append(QVariantMap{{"name", r.name},
                                   {"code", r.code},
                                   {"canId", r.canId},
                                   {"forwarded", r.forwarded},
                                   {"fields", r.fields}});
        }
        return out;
    }

    /// A motor or application configuration value held by the controller on this CAN id, as a number
    /// (enums by index, booleans as 0 or 1); -1 when absent.
    Q_INVOKABLE double mcDouble(int canId, const QString &name) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? number(mc->mcConfig()->values(), name) : -1.0;
    }
    Q_INVOKABLE void setMcDouble(int canId, const QString &name, double value)
    {
        if (SimMotorController *mc = controller(canId))
            mc->mcConfig()->setDouble(name, value);
    }
    Q_INVOKABLE double appDouble(int canId, const QString &name) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? number(mc->appConfig()->values(), name) : -1.0;
    }
    /// The motor current the controller on this CAN id drives now.
    Q_INVOKABLE double motorCurrent(int canId) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? mc->motorCurrent() : 0.0;
    }

    /// What the device on this CAN id installed at its last jump to the boot loader: {jumps, crcOk, sha256
    /// (of the installed image), size}; jumps 0 when it never jumped.
    Q_INVOKABLE QVariantMap installed(int canId) const
    {
        SimDevice *d = m_sim ? m_sim->bus.device(canId) : nullptr;
        if (!d)
            return {};
        const SimInstall &in = d->installed();
        return {{"jumps", in.jumps},
                {"crcOk", in.crcOk},
                {"sha256", QString::fromLatin1(in.sha256)},
                {"size", in.image.size()}};
    }

    /// A path for a file of the test's own in the temporary directory.
    Q_INVOKABLE static QString tempFile(const QString &name)
    {
        return QDir::temp().filePath(
            QStringLiteral("zelk-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
    }

    /// Writes bytes (given as text) to a file; false when it cannot.
    Q_INVOKABLE static bool writeFile(const QString &path, const QString &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
    }

    /// SHA-256 (hexadecimal) of a file's bytes; "" when unreadable.
    Q_INVOKABLE static QString fileSha256(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }

    /// The code and QML areas of the device on this CAN id: {codeValid, code (hex of the stored image),
    /// qmlValid, qml (hex of the stored interface)}.
    Q_INVOKABLE QVariantMap areas(int canId) const
    {
        SimDevice *d = m_sim ? m_sim->bus.device(canId) : nullptr;
        if (!d)
            return {};
        return {{"codeValid", d->codeArea().isValid()},
                {"code", QString::fromLatin1(d->codeArea().content().toHex())},
                {"qmlValid", d->qmlArea().isValid()},
                {"qml", QString::fromLatin1(d->qmlArea().content().toHex())}};
    }

    /// Writes a package file with a script (and QML, when given); returns what the device's areas hold once
    /// it is installed: {ok, code, qml} as areas() gives them.
    Q_INVOKABLE static QVariantMap writePackage(const QString &path, const QVariantMap &fields)
    {
        ZelkPackage pkg;
        pkg.name = fields.value("name").toString();
        pkg.description = fields.value("description").toString();
        pkg.description_md = fields.value("description_md").toString();
        pkg.pkgDescQml = fields.value("pkgDescQml").toString();
        pkg.qmlFile = fields.value("qml").toString();
        const QString lisp = fields.value("lisp").toString();
        if (!lisp.isEmpty())
            pkg.lispData = ScriptImage::build(lisp.toUtf8(), {});
        QFile f(path);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(ZelkPackageFile::encode(pkg)) > 0;
        return {
            {"ok", ok},
            {"code", QString::fromLatin1(pkg.lispData.mid(2).toHex())},
            {"qml", pkg.qmlFile.isEmpty() ? QString() : QString::fromLatin1(QmlArea::prepare(pkg.qmlFile).toHex())}};
    }

    /// Runs package compatibility tests with the checker of the build tree (true), or with none (false:
    /// every test gives no answer, as on a platform without the checker).
    Q_INVOKABLE static void usePackageChecker(bool use)
    {
        PackageCompat::setCheckerPath(use ? QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/")
                                                + QLatin1String(PackageCompat::kCheckerName)
                                          : QStringLiteral("/nonexistent/")
                                                + QLatin1String(PackageCompat::kCheckerName));
    }

private:
    static double number(ConfigParams *params, const QString &name)
    {
        if (!params || !params->hasParam(name))
            return -1.0;
        if (params->isParamDouble(name))
            return params->getParamDouble(name);
        if (params->isParamInt(name) || params->isParamBitfield(name))
            return params->getParamInt(name);
        if (params->isParamEnum(name))
            return params->getParamEnum(name);
        if (params->isParamBool(name))
            return params->getParamBool(name) ? 1.0 : 0.0;
        return -1.0;
    }

    SimMotorController *controller(int canId) const
    {
        return m_sim ? qobject_cast<SimMotorController *>(m_sim->bus.device(canId)) : nullptr;
    }

    std::unique_ptr<SimFixture> m_sim;
};
