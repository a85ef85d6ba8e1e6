#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class SimBus;
class SimDevice;

// Builds a bus from a scenario: a JSON document naming the devices (kind, CAN id, firmware fields,
// definitions, start values, faults) with the directly connected device first, plus link faults and
// the random seed. Unknown keys are ignored so scenarios can carry notes.
class SimScenario
{
public:
    // The scenario used when none is given: a motor controller on firmware 6.06 with one custom
    // configuration and a hardware QML page, a second motor controller and a BMS on the CAN bus.
    static QByteArray defaultScenarioJson();
    // Built-in texts a scenario can name as "builtin:<name>".
    static QByteArray builtinText(const QString &name);

    // Replaces the devices of `bus`. False with a reason in `error` when the scenario is unusable.
    static bool load(const QByteArray &json, SimBus *bus, QString *error = nullptr);
    static bool loadFile(const QString &path, SimBus *bus, QString *error = nullptr);
    static bool loadDefault(SimBus *bus);

private:
    static SimDevice *createDevice(const QJsonObject &obj, QString *error);
    // A text given inline, as "builtin:<name>", or as a file path.
    static QByteArray resolveText(const QString &ref, QString *error);
};
