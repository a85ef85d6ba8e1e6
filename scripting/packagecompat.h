#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

#include "wire/datatypes.h"

// The compatibility test of a package: QML that the package brings, with a function
// "isCompatible(rxp)" that looks at the device's firmware-version reply. That QML is downloaded code,
// so it never runs in the application's process: a separate checker process (zelk-pkgcheck) loads it
// into a fresh engine that has none of the application's types or singletons registered, refuses
// every network request and every file outside the toolkit's own QML modules, and is killed when it
// does not answer in time.
namespace PackageCompat {

static constexpr const char *kCheckerName = "zelk-pkgcheck";
// From starting the checker to its answer; a slower test counts as not run.
static constexpr int kTimeoutMs = 5000;
// The checker's address space: a test that loads the Quick controls stays below 300 MiB; one that
// tries to fill the memory fails and counts as not run.
static constexpr qint64 kMemoryLimitBytes = 512LL * 1024 * 1024;

// NotChecked: the test gave no answer (the checker is missing or did not start, the test failed, threw
// or took too long). That says nothing about the package either way: it is never taken as compatible.
enum class Result { Compatible, Incompatible, NotChecked };

struct Outcome
{
    Result result = Result::NotChecked;
    // Why the test gave no answer, for the user; empty otherwise.
    QString reason;
};

// Runs the test of `qml` against `rxp` in the checker process.
Outcome check(const QString &qml, const FW_RX_PARAMS &rxp);

// Where the checker is looked for: next to the running program or in its "tools" subdirectory,
// unless a path has been set (tests point at their build tree).
void setCheckerPath(const QString &path);
QString checkerPath();

// The request the checker reads on standard input.
QJsonObject requestJson(const QString &qml, const FW_RX_PARAMS &rxp);
FW_RX_PARAMS rxpFromJson(const QJsonObject &obj);

// The checker's main: reads one request from standard input, writes "true", "false" or nothing.
// Returns the process exit code (0 when the test ran).
int checkerMain(int argc, char **argv);

} // namespace PackageCompat
