#pragma once

#include <QByteArray>

#include "wire/datatypes.h"

// Package files (".zelkpkg"): the compressed-data form of the magic "ZELK Packet" and entries of a
// zero-terminated key, a signed 32-bit length and the value bytes.
namespace ZelkPackageFile {

static constexpr const char *kMagic = "ZELK Packet";
// A package file is read up to this.
static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Decodes package file bytes. `loadOk` is true when the magic is right and at least one known entry
// was read; entries whose length runs past the end stop decoding.
ZelkPackage decode(const QByteArray &fileBytes);

// The package file of `pkg` (every non-empty field, in a fixed order).
QByteArray encode(const ZelkPackage &pkg);

} // namespace ZelkPackageFile
