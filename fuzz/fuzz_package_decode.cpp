// Package files arrive from the package archive or are picked by the user: any bytes must decode
// without a crash or an over-read, and a decoded package must encode and decode to the same fields.

#include "scripting/zelkpackagefile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Raw input as a file, and the same input as a package's content (past the compression).
    const ZelkPackage direct = ZelkPackageFile::decode(bytes);
    const ZelkPackage content = ZelkPackageFile::decode(qCompress(bytes));
    for (const ZelkPackage &pkg : {direct, content}) {
        if (!pkg.loadOk)
            continue;
        const ZelkPackage again = ZelkPackageFile::decode(ZelkPackageFile::encode(pkg));
        if (again.name != pkg.name || again.lispData != pkg.lispData || again.qmlFile != pkg.qmlFile
            || again.pkgDescQml != pkg.pkgDescQml)
            std::abort();
    }
    return 0;
}
