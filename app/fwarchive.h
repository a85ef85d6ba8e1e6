#pragma once

#include <QObject>
#include <QString>

// The downloadable firmware archive: a Qt resource file "res_fw.rcc" in the application data directory
// whose tree "://fw_archive" holds one directory per firmware version. The session downloads it; the
// firmware catalogue registers it to list its contents.
class FwArchive : public QObject
{
    Q_OBJECT

public:
    // Setting naming the archive server's base address; the build's server applies when it is not set.
    static constexpr const char *kServerKey = "fwArchiveServer";
    static constexpr const char *kServerPath = "/zelk_fw_archive/res_fw.rcc";
    static constexpr const char *kLocalName = "/res_fw.rcc";
    static constexpr const char *kArchiveRoot = "://fw_archive";
    // A transfer that receives nothing for this long fails instead of waiting forever.
    static constexpr int kStallTimeoutMs = 60000;

    explicit FwArchive(QObject *parent = nullptr) : QObject(parent) { }

    // Application data directory, created when missing.
    static QString dataDir();
    static QString localFile();
    static QString serverUrl();
    // Registers the local archive (after unregistering it) so that kArchiveRoot can be read; false when
    // there is no local archive or it is not a resource file.
    static bool registerLocal();
    static void unregisterLocal();

    // Downloads the archive over the local file, reporting through `progress`. False only when the
    // local file cannot be opened; a failed transfer reports "Download Failed".
    bool download();

signals:
    void progress(const QString &msg, double prog);
};
