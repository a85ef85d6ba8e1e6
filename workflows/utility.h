#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <functional>

#include "app/sessionrequests.h"
#include "wire/datatypes.h"

class QQuickWindow;
class ZelkInterface;

// Services offered to the user interface, device QML and tools as the QML singleton "Utility": version
// texts and the named-colour theme, byte and text helpers, the waiting primitives and blocking requests of
// the session, the setup workflows across the CAN bus, change logs and the version check, file, network,
// markdown and platform queries. The colour map and the dark-mode flag are process-wide; everything else
// is stateless. The implementation is split by concern into utility_*.cpp.
class Utility : public QObject
{
    Q_OBJECT

public:
    static constexpr double kAppVersion = 6.06;
    // Non-zero only in test builds handed out before a release.
    static constexpr int kTestVersion = 0;

    explicit Utility(QObject *parent = nullptr);

    // Version, test-version number and build revision, e.g. "6.06-0+1a2b3c4d".
    Q_INVOKABLE static QString versionText();

    // Dark-mode choice; colours and style change only at the next start.
    Q_INVOKABLE static void setDarkMode(bool isDark);
    Q_INVOKABLE static bool isDarkMode();
    // Root of the themed resources (icons etc.) for the current mode.
    Q_INVOKABLE static QString getThemePath();

    // Inserts or replaces a named colour.
    Q_INVOKABLE static void setAppQColor(const QString &colorName, const QColor &color);
    // The named colour; an unknown name logs a warning and yields red.
    Q_INVOKABLE static QColor getAppQColor(const QString &colorName);
    // The named colour as "#rrggbb" (lower case).
    Q_INVOKABLE static QString getAppHexColor(const QString &colorName);

    // Each byte as two upper-case hexadecimal digits; with `space`, one blank between bytes.
    Q_INVOKABLE static QString uuid2Str(const QByteArray &uuid, bool space);
    // The bytes up to the first zero byte (or all of them), decoded as UTF-8.
    Q_INVOKABLE static QString arr2str(const QByteArray &a);
    // CRC-32C of the text's UTF-8 bytes as an unsigned decimal number ("0" for the empty text).
    Q_INVOKABLE static QString strCrc32(const QString &str);

    // ==== Session support: waiting primitives, blocking requests and definition selection ====
    // (utility_session.cpp; the bodies live with the session: app/sessionrequests, app/definitions)

    // Time-outs of the blocking requests, per reply.
    static constexpr int kFwVersionTimeoutMs = SessionRequests::kFwVersionTimeoutMs;
    static constexpr int kMcValuesTimeoutMs = SessionRequests::kMcValuesTimeoutMs;
    static constexpr int kCanUpdateBaudTimeoutMs = SessionRequests::kCanUpdateBaudTimeoutMs;
    static constexpr int kCanUpdateBaudDelayMs = SessionRequests::kCanUpdateBaudDelayMs;
    static constexpr int kImuTypeTimeoutMs = SessionRequests::kImuTypeTimeoutMs;
    static constexpr int kMeasureRLTimeoutMs = SessionRequests::kMeasureRLTimeoutMs;
    static constexpr int kMeasureLinkageTimeoutMs = SessionRequests::kMeasureLinkageTimeoutMs;
    static constexpr int kMeasureHallTimeoutMs = SessionRequests::kMeasureHallTimeoutMs;
    static constexpr int kMeasureEncoderTimeoutMs = SessionRequests::kMeasureEncoderTimeoutMs;
    // Result of measureHallFocBlocking when nothing came back.
    static constexpr int kHallNoReply = SessionRequests::kHallNoReply;

    /// Waits until sender emits signal ("2name(args)") or timeoutMs pass; true when the signal came.
    Q_INVOKABLE static bool waitSignal(QObject *sender, const QString &signal, int timeoutMs);
    /// Waits timeMs while processing events.
    Q_INVOKABLE static void sleepWithEventLoop(int timeMs);

    /// Firmware version of the connected device; major and minor -1 without a reply.
    Q_INVOKABLE static FW_RX_PARAMS getFwVersionBlocking(ZelkInterface *zelk);
    /// Firmware version of CAN device canId (-1: the connected device).
    Q_INVOKABLE static FW_RX_PARAMS getFwVersionBlockingCan(ZelkInterface *zelk, int canId);
    /// True when the connected device answers a version request within timeout ms.
    Q_INVOKABLE static bool pingConnectedDevice(ZelkInterface *zelk, int timeout);
    /// False only when the connected device answers and is not a motor controller.
    Q_INVOKABLE static bool isConnectedToHwZelk(ZelkInterface *zelk);
    Q_INVOKABLE static MC_VALUES getMcValuesBlocking(ZelkInterface *zelk);
    /// CAN ids found by scanCan whose device is a motor controller or does not answer.
    Q_INVOKABLE static QVector<int> scanCanZelkOnly(ZelkInterface *zelk);
    Q_INVOKABLE static bool canUpdateBaudAllBlocking(ZelkInterface *zelk, int newBaud);
    /// Type of the internal IMU as the device prints it, "Timeout" without a reply.
    Q_INVOKABLE static QString readInternalImuType(ZelkInterface *zelk);
    /// [r, l, ld_lq_diff], empty without a reply.
    Q_INVOKABLE static QVector<double> measureRLBlocking(ZelkInterface *zelk);
    /// Flux linkage, -1 without a reply.
    Q_INVOKABLE static double measureLinkageOpenloopBlocking(ZelkInterface *zelk, double current, double erpm_per_sec,
                                                             double low_duty, double resistance, double inductance);
    /// [res, hall table...], [-10] without a reply.
    Q_INVOKABLE static QVector<int> measureHallFocBlocking(ZelkInterface *zelk, double current);
    Q_INVOKABLE static ENCODER_DETECT_RES measureEncoderBlocking(ZelkInterface *zelk, double current);
    /// The same measurements as jobs (MotorMeasureJob) for the interface to start and bind to; each belongs
    /// to the caller.
    Q_INVOKABLE static QObject *newMeasureRL(ZelkInterface *zelk);
    Q_INVOKABLE static QObject *newMeasureLinkage(ZelkInterface *zelk, double current, double erpmPerSec,
                                                  double lowDuty, double resistance, double inductance);
    Q_INVOKABLE static QObject *newMeasureHall(ZelkInterface *zelk, double current);
    Q_INVOKABLE static QObject *newMeasureEncoder(ZelkInterface *zelk, double current);
    /// The scan of scanCanZelkOnly as a job (ControllerScanJob); belongs to the caller.
    Q_INVOKABLE static QObject *newControllerScan(ZelkInterface *zelk);
    /// The direction test of testDirection as a job (DirectionTestJob); belongs to the caller.
    Q_INVOKABLE static QObject *newDirectionTest(ZelkInterface *zelk, int canId, double duty, int ms);
    /// True when the device on canId (-1: connected one) answers with a supported firmware version;
    /// otherwise shows the "FW Versions" dialog on the session.
    static bool checkFwSupported(ZelkInterface *zelk, int canId);
    /// Firmware version of canId (-1: connected device) with a caller's time-out; gotReply tells
    /// whether the record came from a reply.
    static FW_RX_PARAMS fwVersionBlockingCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply);

    // Built-in definitions under "://res/config", one directory per firmware version (or versions
    // joined by "_o_"). Versions are (major, minor) pairs.
    static QPair<int, int> newestDefinitionVersion();
    static QVector<QPair<int, int>> availableDefinitionVersions();
    static bool loadDefinitionsForVersion(ZelkInterface *zelk, int major, int minor);
    static bool loadNewestDefinitions(ZelkInterface *zelk);
    // ==== End of session support ====

    // ==== Setup workflows across the CAN bus (utility_workflows.cpp; bodies in setupworkflows_*.cpp) ====

    /// Motor detection on the connected controller (and the CAN controllers with detect_can); returns the
    /// report, starting with "Success!" when it worked. Waits for the job below: for device pages.
    Q_INVOKABLE static QString detectAllFoc(ZelkInterface *zelk, bool detect_can, double max_power_loss,
                                            double min_current_in, double max_current_in, double openloop_rpm,
                                            double sl_erpm);
    /// A motor detection for the interface to set up, start and bind to; it ends with its result and
    /// belongs to the caller (a FocDetectionJob).
    Q_INVOKABLE static QObject *newFocDetection(ZelkInterface *zelk);
    /// Copies the named motor parameters held now to the connected controller and canIds.
    Q_INVOKABLE static bool setMcParamsFromCurrentConfigAllCan(ZelkInterface *zelk, QVector<int> canIds,
                                                               QStringList params);
    /// The same, with what became of each device: {ok, devices: [{canId (-1: connected), result}]}.
    Q_INVOKABLE static QVariantMap setMcParamsFromCurrentConfigAllCanReport(ZelkInterface *zelk, QVector<int> canIds,
                                                                            QStringList params);
    /// Battery cut-off start and end voltages on the connected controller and canIds.
    Q_INVOKABLE static bool setBatteryCutCan(ZelkInterface *zelk, QVector<int> canIds, double cutStart, double cutEnd);
    /// Battery cut-off from the held battery type and cell count.
    Q_INVOKABLE static bool setBatteryCutCanFromCurrentConfig(ZelkInterface *zelk, QVector<int> canIds, bool cautious);
    /// Default input settings on each controller, keeping its CAN id and status messages.
    Q_INVOKABLE static bool resetInputCan(ZelkInterface *zelk, QVector<int> canIds);
    /// Default configurations on the connected controller and, with can, every controller behind it.
    Q_INVOKABLE static bool restoreConfAll(ZelkInterface *zelk, bool can, bool mc, bool app);
    /// Writes the motor direction flag of canId (-1: connected device).
    Q_INVOKABLE static bool setInvertDirection(ZelkInterface *zelk, int canId, bool inverted);
    /// Reads the motor direction flag of canId (-1: connected device); false when it cannot be read.
    Q_INVOKABLE static bool getInvertDirection(ZelkInterface *zelk, int canId);
    /// Spins the motor briefly: "Ok", "ZELK disconnected." or "FW not up to date".
    Q_INVOKABLE static QString testDirection(ZelkInterface *zelk, int canId, double duty, int ms);
    /// True when the motor slowed to erpmTres before timeoutMs passed.
    Q_INVOKABLE static bool waitMotorStop(ZelkInterface *zelk, double erpmTres, int timeoutMs);
    // ==== End of setup workflows ====

    // The theme colours of one mode, in the order start-up installs them. The light mode has no
    // "zelkGreen".
    static QList<QPair<QString, QColor>> themeColors(bool isDark);

    // ---- Change logs, version check, files, network, markdown and platform queries ----

    // Settings naming the server of the version page and the download page shown when a newer
    // version exists; the build's defaults apply when they are not set.
    static constexpr const char *kVersionServerKey = "versionServer";
    static constexpr const char *kDownloadPageKey = "downloadPage";
    // Links of the about text.
    static constexpr const char *kProjectLinkKey = "projectLink";
    static constexpr const char *kContactLinkKey = "contactLink";
    static constexpr const char *kVersionPagePath = "/zelktool-version.html";
    // Sub-directory of the cache directory that holds images referenced by markdown.
    static constexpr const char *kImageCacheDir = "/img/";

    // Rich text for the about dialog: name, version, project and contact links, attribution.
    Q_INVOKABLE static QString aboutText();
    // Text of the firmware change log resource, or "" when it is missing.
    Q_INVOKABLE static QString fwChangeLog();
    // Text of the application's change log resource, or "".
    Q_INVOKABLE static QString zelkToolChangeLog();

    // Fetches the version page and announces a newer published version through the session's
    // messages (or the log without a session). Blocks in a local event loop until the reply ends.
    Q_INVOKABLE static void checkVersion(ZelkInterface *zelk);
    Q_INVOKABLE static void checkVersion();
    // The published version in a version page, or a negative number when the page has no leading
    // marker or no number.
    static double parseVersionPage(const QByteArray &page);

    // The whole file ("file:" URLs accepted), or empty when it cannot be read, is not a regular file or
    // is larger than kMaxReadFileBytes.
    static constexpr qint64 kMaxReadFileBytes = 16 * 1024 * 1024;
    Q_INVOKABLE static QByteArray readAllFromFile(const QString &filePath);
    // Downloads the URL `path` into the file `dest`, blocking in a local event loop; false when the
    // URL is invalid, the request fails or the file cannot be written.
    Q_INVOKABLE static bool downloadUrlEventloop(const QString &path, const QString &dest);

    // The machine's IPv4 addresses that are not loopback, as texts.
    Q_INVOKABLE static QVariantList getNetworkAddresses();
    // The window's safe-area margins under "top", "bottom", "left" and "right".
    Q_INVOKABLE static QVariantMap getSafeAreaMargins(QQuickWindow *window);

    // |A - B| <= max(|A|, |B|, 1) * eps.
    Q_INVOKABLE static bool almostEqual(double A, double B, double eps);

    // Markdown rendered to an HTML document: tables, strikethrough and autolinks; fenced code blocks
    // in the theme's colours; remote images cached on first use. Raw HTML in the markdown is shown as
    // text, never passed through.
    Q_INVOKABLE static QString md2html(const QString &md);
    // Rich text from outside (a device's help texts, a package's description) kept to tags and attributes
    // that can neither fetch nor run anything (RichTextFilter).
    Q_INVOKABLE static QString safeRichText(const QString &html);
    // The same rendering with the image source chosen by `imageSource` (given the URL as written).
    static QString md2html(const QString &md, const std::function<QString(const QString &)> &imageSource);
    // The source md2html uses for an image URL: the URL itself when it names an existing local file,
    // else the cached copy (downloaded now if needed), else the URL as written.
    static QString cachedImageSource(const QString &url);
    // Where the cached copy of an image URL lives.
    static QString imageCachePath(const QString &url);

    // Permissions and services of phone platforms; this platform needs none of them.
    Q_INVOKABLE static bool requestFilePermission();
    Q_INVOKABLE static bool hasLocationPermission();
    Q_INVOKABLE static bool requestBleScanPermission();
    Q_INVOKABLE static bool requestBleConnectPermission();
    Q_INVOKABLE static bool isBleScanEnabled();
    Q_INVOKABLE static void keepScreenOn(bool on);
    Q_INVOKABLE static void allowScreenRotation(bool enabled);
    Q_INVOKABLE static void startGnssForegroundService();
    Q_INVOKABLE static void stopGnssForegroundService();
    Q_INVOKABLE static bool hasSerialport();

    // ---- end of change logs, version check, files, network, markdown and platform queries ----
};
