/*
 * Reads a scenario JSON, builds its devices and installs them on a bus. load checks the document
 * and builds each device through createDevice. It replaces the bus's devices only once all of them
 * were built with distinct CAN ids; on any failure it deletes what it built and leaves the bus as
 * it was. createDevice first sets up the kind-specific parts, then the parts every kind shares
 * (faults, custom configurations, QML pages, files, Lisp, programmer memory), and finally restarts
 * the device. Texts a scenario refers to are fetched through resolveText.
 */
#include "simulator/simscenario.h"
#include "wire/firmwareversion.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "simulator/simbms.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simioboard.h"
#include "simulator/simlogging.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simpowerswitch.h"

namespace {
constexpr int kMaxCanId = 255;

// error may be null, since the public loaders default it to nullptr, so every failure message goes
// through this check.
void setError(QString *error, const QString &text)
{
    if (error) {
        *error = text;
    }
}
} // namespace

QByteArray SimScenario::resolveText(const QString &ref, QString *error)
{
    if (ref.startsWith(QLatin1String("builtin:"))) {
        // "builtin:" is 8 characters, so mid(8) leaves just the name. An unknown name yields an
        // empty array, which callers treat as failure.
        const QByteArray text = builtinText(ref.mid(8));
        if (text.isEmpty()) {
            setError(error, QStringLiteral("Unknown built-in text %1").arg(ref));
        }
        return text;
    }
    // Text that starts with '<' after trimming, or that spans several lines, is taken as the
    // content itself. Any other single-line text is opened as a file path.
    if (ref.trimmed().startsWith('<') || ref.contains('\n')) {
        return ref.toUtf8();
    }
    QFile f(ref);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read %1").arg(ref));
        // An empty result is the failure signal: callers test isEmpty, not the error string.
        return QByteArray();
    }
    return f.readAll();
}

// Returns a new device that the caller owns, or nullptr with error set. A missing "type" means a
// motor controller.
SimDevice *SimScenario::createDevice(const QJsonObject &obj, QString *error)
{
    const QString type = obj.value("type").toString(QStringLiteral("motor"));
    // A missing or non-integer can_id becomes -1 and is rejected together with out-of-range ids.
    const int canId = obj.value("can_id").toInt(-1);
    if (canId < 0 || canId > kMaxCanId) {
        setError(error, QStringLiteral("Device without a CAN id from 0 to 255"));
        return nullptr;
    }

    SimDevice *dev = nullptr;
    if (type == QLatin1String("motor")) {
        auto *mc = new SimMotorController(canId);
        dev = mc;
        // Firmware goes in first, because the default definitions name below is built from its
        // major and minor numbers.
        mc->firmware().applyJson(obj.value("firmware").toObject());
        const QString defs =
            obj.value("definitions").toString(firmwareVersionText(mc->firmware().major, mc->firmware().minor));
        // "none" skips loading definitions. A failed load only warns, so the controller is still
        // created, just without configurations.
        if (defs != QLatin1String("none") && !mc->loadDefinitions(defs)) {
            qCWarning(lcSim) << "Device" << canId << "has no configurations: no definitions for" << defs;
        }
        for (const QString &name : mc->mcConfig()->applyStartValues(obj.value("mcconf").toObject())) {
            qCWarning(lcSim) << "Unknown motor configuration parameter" << name;
        }
        // A controller's id in its application configuration is its CAN id unless the scenario says otherwise.
        QJsonObject appconf = obj.value("appconf").toObject();
        // The id is only added when the application configuration has definitions loaded. An
        // explicit controller_id in the scenario is always kept.
        if (!appconf.contains("controller_id") && mc->appConfig()->isLoaded()) {
            appconf.insert("controller_id", canId);
        }
        for (const QString &name : mc->appConfig()->applyStartValues(appconf)) {
            qCWarning(lcSim) << "Unknown application configuration parameter" << name;
        }
        mc->setClampToLimits(obj.value("clamp_to_limits").toBool(false));
        const QJsonObject b = obj.value("battery").toObject();
        // Each battery field keeps the struct's default when the scenario leaves it out.
        SimMotorController::Battery battery;
        battery.cells = b.value("cells").toInt(battery.cells);
        battery.capacityAh = b.value("capacity_ah").toDouble(battery.capacityAh);
        battery.soc = b.value("soc").toDouble(battery.soc);
        battery.resistancePerCell = b.value("resistance_per_cell").toDouble(battery.resistancePerCell);
        mc->setBattery(battery);
        // The vehicle model is switched on only when the key is present. Values are clamped, for
        // example a hill_grade of 0.5 becomes 0.3, and a road_length_m of 50 becomes 100.
        if (obj.contains("vehicle")) {
            const QJsonObject v = obj.value("vehicle").toObject();
            SimMotorController::Vehicle vehicle;
            vehicle.enabled = true;
            vehicle.massKg = qMax(1.0, v.value("mass_kg").toDouble(vehicle.massKg));
            vehicle.dragArea = qMax(0.0, v.value("drag_area").toDouble(vehicle.dragArea));
            vehicle.rollingResistance = qMax(0.0, v.value("rolling_resistance").toDouble(vehicle.rollingResistance));
            vehicle.hillGrade = qBound(-0.3, v.value("hill_grade").toDouble(vehicle.hillGrade), 0.3);
            vehicle.roadLengthM = qMax(100.0, v.value("road_length_m").toDouble(vehicle.roadLengthM));
            vehicle.roadStartM = qMax(0.0, v.value("road_start_m").toDouble(vehicle.roadStartM));
            vehicle.odometerKm = qMax(0.0, v.value("odometer_km").toDouble(vehicle.odometerKm));
            vehicle.tempMos = v.value("temp_mos").toDouble(vehicle.tempMos);
            vehicle.tempMotor = v.value("temp_motor").toDouble(vehicle.tempMotor);
            mc->setVehicle(vehicle);
        }
        mc->setDetectTimeScale(obj.value("detect_time_scale").toDouble(1.0));
        const QJsonObject m = obj.value("motor").toObject();
        SimMotorController::Motor motor;
        motor.resistance = m.value("resistance").toDouble(motor.resistance);
        motor.inductance = m.value("inductance").toDouble(motor.inductance);
        motor.ldLqDiff = m.value("ld_lq_diff").toDouble(motor.ldLqDiff);
        motor.fluxLinkage = m.value("flux_linkage").toDouble(motor.fluxLinkage);
        const QStringList sensorModes{QStringLiteral("sensorless"), QStringLiteral("encoder"), QStringLiteral("hall")};
        // The sensor name is mapped to its index in the list, so "hall" gives 2. An unknown name
        // gives -1 from indexOf, which qMax turns into 0, "sensorless".
        motor.sensorMode = qMax(0, sensorModes.indexOf(m.value("sensors").toString(sensorModes.at(motor.sensorMode))));
        mc->setMotor(motor);
    } else if (type == QLatin1String("bms")) {
        // A BMS defaults to 12 cells, 10 Ah and a state of charge of 0.85.
        auto *bms = new SimBms(canId, obj.value("cells").toInt(12));
        bms->setCapacityAh(obj.value("capacity_ah").toDouble(10.0));
        bms->setSoc(obj.value("soc").toDouble(0.85));
        dev = bms;
    } else if (type == QLatin1String("io")) {
        dev = new SimIoBoard(canId);
    } else if (type == QLatin1String("psw")) {
        dev = new SimPowerSwitch(canId);
    } else {
        setError(error, QStringLiteral("Unknown device type %1").arg(type));
        return nullptr;
    }
    // Motor controllers already had their firmware applied above.
    if (type != QLatin1String("motor")) {
        dev->firmware().applyJson(obj.value("firmware").toObject());
    }
    dev->setFaults(SimFaults::fromJson(obj.value("faults").toObject()));

    // A custom configuration that does not load fails the whole device. The device is deleted
    // here, since nothing else holds it yet.
    for (const QJsonValue &v : obj.value("custom_configs").toArray()) {
        const QJsonObject cc = v.toObject();
        const QByteArray xml = resolveText(cc.value("definitions").toString(), error);
        if (xml.isEmpty() || !dev->addCustomConfig(xml)) {
            setError(error, QStringLiteral("Custom configuration of device %1 does not load").arg(canId));
            delete dev;
            return nullptr;
        }
        // Start values go to the configuration just added, which is the last index.
        dev->customConfig(dev->customConfigCount() - 1)->applyStartValues(cc.value("values").toObject());
    }
    const QJsonObject qmlHw = obj.value("qml_hw").toObject();
    if (!qmlHw.isEmpty()) {
        dev->setQmlHw(QString::fromUtf8(resolveText(qmlHw.value("source").toString(), error)),
                      qmlHw.value("fullscreen").toBool(false));
    }
    const QJsonObject qmlApp = obj.value("qml_app").toObject();
    if (!qmlApp.isEmpty()) {
        dev->setQmlApp(QString::fromUtf8(resolveText(qmlApp.value("source").toString(), error)),
                       qmlApp.value("fullscreen").toBool(false));
    }
    // files().load returns the paths it could not hold. Each one only produces a warning.
    for (const QString &path : dev->files().load(obj.value("files").toArray())) {
        qCWarning(lcSim) << "Device" << canId << "cannot hold file" << path;
    }
    const QJsonObject lisp = obj.value("lisp").toObject();
    if (!lisp.isEmpty()) {
        dev->setLispSource(QString::fromUtf8(resolveText(lisp.value("source").toString(), error)),
                           lisp.value("running").toBool(true));
    }
    for (const QString &addr : dev->programmer().load(obj.value("bm_memory").toArray())) {
        qCWarning(lcSim) << "Device" << canId << "has no programmer target memory at" << addr;
    }
    // The firmware block may override the counts and flags the content implies.
    const QJsonObject fw = obj.value("firmware").toObject();
    // Only these three keys trigger a second pass. The other firmware keys were already applied
    // once, so they are not reapplied.
    if (fw.contains("custom_config_num") || fw.contains("qml_hw") || fw.contains("qml_app")) {
        dev->firmware().applyJson(fw);
    }
    // restart runs after every setting above, so the device starts from its fully configured
    // state.
    dev->restart();
    return dev;
}

bool SimScenario::load(const QByteArray &json, SimBus *bus, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        setError(error, QStringLiteral("Scenario is not a JSON object: %1").arg(parseError.errorString()));
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonArray devices = root.value("devices").toArray();
    // A missing or non-array "devices" key also gives an empty array and is rejected here.
    if (devices.isEmpty()) {
        setError(error, QStringLiteral("Scenario has no devices"));
        return false;
    }
    QList<SimDevice *> created;
    QSet<int> ids;
    for (const QJsonValue &v : devices) {
        SimDevice *dev = createDevice(v.toObject(), error);
        // A repeated id fails the whole load; it does not just drop the later device.
        if (dev && ids.contains(dev->canId())) {
            setError(error, QStringLiteral("CAN id %1 used twice").arg(dev->canId()));
            delete dev;
            dev = nullptr;
        }
        if (!dev) {
            // None of the devices has reached the bus yet, so deleting them here leaves the bus
            // unchanged.
            qDeleteAll(created);
            return false;
        }
        ids.insert(dev->canId());
        created.append(dev);
    }
    // This point is reached only when every device was built, so the old devices are replaced all
    // at once.
    bus->clearDevices();
    for (SimDevice *dev : created) {
        bus->addDevice(dev);
    }
    bus->setLinkFaults(SimFaults::fromJson(root.value("faults").toObject()));
    // The seed defaults to 1. toInt then the cast to quint32 makes negative values wrap, for
    // example -1 becomes 4294967295.
    bus->setSeed(quint32(root.value("seed").toInt(1)));
    return true;
}

bool SimScenario::loadFile(const QString &path, SimBus *bus, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read %1").arg(path));
        return false;
    }
    return load(f.readAll(), bus, error);
}

// No error text is requested, so a failure shows only as false.
bool SimScenario::loadDefault(SimBus *bus) { return load(defaultScenarioJson(), bus); }
