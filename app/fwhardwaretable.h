#pragma once

#include <QMap>
#include <QSet>
#include <QString>

// The hardware names whose firmware images are not found through the "_o_" directory names: devices
// built on an ESP32-C3 and custom modules, by directory; and the custom modules that run on the
// battery-management platform (they take its boot loaders and boot loader offset). The table is data
// shipped with the images ("://res/firmwares_hw_table.json"), read once.
class FwHardwareTable
{
public:
    static constexpr const char *kTablePath = "://res/firmwares_hw_table.json";
    static constexpr const char *kEsp32C3Root = "://res/firmwares_esp/ESP32-C3/";
    static constexpr const char *kCustomModuleRoot = "://res/firmwares_custom_module/";

    // The image directory of an ESP32-C3 device or custom module named `hw`, or "" when `hw` is neither.
    static QString directoryOf(const QString &hw);
    static bool isBmsPlatformModule(const QString &hw);

private:
    struct Table
    {
        QMap<QString, QString> esp32c3;
        QMap<QString, QString> customModule;
        QSet<QString> bmsPlatformModules;
    };
    static const Table &table();
};
