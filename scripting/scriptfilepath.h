#pragma once

#include <QString>

// Where script log files live. Their names come from QML, often QML that a device supplied, so a name
// is taken only when it stays inside the configured directory: no absolute names, no ".." component
// and no symbolic link that leads out of the directory.
namespace ScriptFilePath {

static constexpr const char *kOutputDirKey = "path_script_output";
static constexpr const char *kInputDirKey = "path_script_input";
static constexpr const char *kDefaultDir = "./log";

// The directory of the setting `key`, created when missing. Empty (and the warning "Output directory
// does not exist" logged) when it cannot be had.
QString directory(const char *key);

// The full path of `fileName` inside `dir`, or empty when the name would leave the directory.
QString resolve(const QString &dir, const QString &fileName);

} // namespace ScriptFilePath
