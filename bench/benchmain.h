#pragma once

// The main of the benchmarks that run a session or the simulator: an application object, the
// application's identity, and settings and data in test locations that vanish afterwards, so a run
// never touches the user's own.

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

inline int runSessionBenchmarks(int argc, char **argv, const QString &logRules = QStringLiteral("zelk.*.debug=false"))
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(logRules);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
