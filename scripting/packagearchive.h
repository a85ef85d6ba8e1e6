#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "wire/datatypes.h"

// The package archive: a resource file ("zelk_pkg_all.rcc") with one directory per package under
// "://zelk_packages", kept in the application data directory and fetched from the package server.
namespace PackageArchive {

static constexpr const char *kFileName = "zelk_pkg_all.rcc";
static constexpr const char *kServerPath = "/zelk_pkg/zelk_pkg_all.rcc";
static constexpr const char *kRoot = "://zelk_packages";
// Setting that holds the package server's base address.
static constexpr const char *kServerKey = "packageServer";
// A transfer that receives nothing for this long fails instead of waiting forever.
static constexpr int kStallTimeoutMs = 60000;

// The local copy of the archive.
QString localPath();
// The base address of the package server (the setting, else the built-in default).
QString serverAddress();

// Registers the local archive again and decodes every package file in it; packages in a directory
// whose name starts with "lib_" are marked as libraries. Empty without a local archive.
QList<ZelkPackage> reload();

// Fetches the archive into the local copy and clears the package image cache. `progress` gets every
// progress notification; a set `*abort` ends the transfer. False on a network error or abort, or when
// the local copy cannot be written (the previous archive then stays); `*error` then says why for the user
// (empty after an abort).
bool download(const std::function<void(qlonglong, qlonglong)> &progress, const bool *abort, QString *error = nullptr);

} // namespace PackageArchive
