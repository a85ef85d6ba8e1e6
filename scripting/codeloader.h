#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/zelkinterface.h"
#include "wire/datatypes.h"

class Commands;

// Prepares LispBM scripts, packages and device QML for a device and transfers them: resolves a
// script's imports into one image, erases and writes the code area in chunks, streams source to the
// interpreter, installs packages (QML area and code area) and lists and downloads the package archive.
// Every operation waits for its replies in nested event loops on the GUI thread.
class CodeLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kChunkSize = 384;
    static constexpr int kMaxSends = 5;
    static constexpr int kEraseTimeoutMs = 8000;
    static constexpr int kWriteTimeoutMs = 1000;
    static constexpr int kStreamTimeoutMs = 4000;
    static constexpr int kQmlEraseTimeoutMs = 6000;
    // Result shown when a stream step got no reply.
    static constexpr short kStreamNoReply = -10;
    // Erases ask for this much beyond what is written; this size alone removes what is stored.
    static constexpr int kEraseMargin = 100;
    static constexpr int kUninstallEraseSize = 16;
    // Events keep running this long after an installation before the firmware is read again.
    static constexpr int kInstallSettleMs = 500;

    explicit CodeLoader(QObject *parent = nullptr);
    ~CodeLoader() override;

    // Attaches the session every device operation goes through (may be null).
    Q_INVOKABLE void setZelk(ZelkInterface *zelk);
    ZelkInterface *zelk() const { return m_zelk; }

    // Erases the code area for an image of `size` bytes.
    Q_INVOKABLE bool lispErase(int size);
    // Builds the image of the script at `path` with its imports, erases the code area and uploads it.
    Q_INVOKABLE bool lispUploadFromPath(QString path, bool reduceLisp);
    // Sends source text to the interpreter without storing it; `mode` goes to the device as it is.
    Q_INVOKABLE bool lispStreamString(QString str, signed char mode);
    // Stops a running code upload after the chunk in flight.
    Q_INVOKABLE void abortDownloadUpload();
    // Erases the device's QML area for `size` bytes.
    Q_INVOKABLE bool qmlErase(int size);

    // Reads and decodes a package file; dialogs on failure when a session is attached.
    Q_INVOKABLE ZelkPackage unpackZelkPackageFromPath(QString path);
    // Decodes package file bytes and installs the package's QML and script on the device.
    Q_INVOKABLE bool installZelkPackage(QByteArray data);
    Q_INVOKABLE bool installZelkPackageFromPath(QString path);
    // Registers the local package archive and lists every package in it.
    Q_INVOKABLE QVariantList reloadPackageArchive();
    // Fetches the package archive from the package server into the application data directory.
    Q_INVOKABLE bool downloadPackageArchive();
    // Whether the package list shows `pkg` for the connected device (true without a connected device).
    // A package whose test gave no answer is shown too; runOk (or packageCompatibility()) tells it apart
    // from one that fits, for the warning beside it.
    Q_INVOKABLE bool shouldShowPackage(ZelkPackage pkg);
    Q_INVOKABLE bool shouldShowPackageFromRxp(ZelkPackage pkg, FW_RX_PARAMS rxp);
    bool shouldShowPackageFromRxp(const ZelkPackage &pkg, const FW_RX_PARAMS &rxp, bool *runOk);

    // The outcome of a package's compatibility test. A package without a test fits every device;
    // NotChecked means the test gave no answer (or no device is connected) and is never a fit.
    enum Compatibility { Compatible, Incompatible, NotChecked };
    Q_ENUM(Compatibility)
    // Against the connected device.
    Q_INVOKABLE Compatibility packageCompatibility(ZelkPackage pkg);
    Q_INVOKABLE Compatibility packageCompatibilityFromRxp(ZelkPackage pkg, FW_RX_PARAMS rxp);
    Compatibility packageCompatibility(const ZelkPackage &pkg, const FW_RX_PARAMS &rxp, QString *reason);
    // The same as a map for the interface: {result: Compatibility, reason: why it was not checked}.
    Q_INVOKABLE QVariantMap checkPackageCompatibility(ZelkPackage pkg);
    // The package's description as rich text for the package dialog; pictures are not fetched
    // (PackageDescription).
    Q_INVOKABLE QString packageDescriptionHtml(ZelkPackage pkg) const;

    // ---- Used by packages, the command-line tool and tests
    // The image of `source` with its imports resolved from `baseDir`; empty after an error (reported).
    QByteArray buildImage(const QString &source, const QString &baseDir, bool reduce);
    // Uploads a ready image (the code area must have been erased).
    bool uploadImage(const QByteArray &image);
    // Uploads prepared QML (QmlArea::prepare) to an erased QML area.
    bool uploadQml(const QByteArray &prepared, bool fullscreen);
    // Reads the stored image back from the code area, with its 2-byte prefix whether or not the device
    // sends it; false on a missing or short reply.
    bool readImage(QByteArray *image);

signals:
    void lispUploadProgress(qlonglong bytes, qlonglong bytesTotal);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    // Shows a message dialog through the session or, without one, logs it as a warning.
    void report(const QString &title, const QString &message);
    bool connected() const;
    Compatibility compatibilityWithConnected(const ZelkPackage &pkg, QString *reason);
    // Sends `frame` in chunks with `write`, waiting for `reply` after each; repeats refused chunks.
    template <typename Signal>
    bool writeChunks(const QByteArray &frame, void (Commands::*write)(QByteArray, unsigned int), Signal reply,
                     bool withProgress);

    QPointer<ZelkInterface> m_zelk;
    bool m_abort = false;
};
