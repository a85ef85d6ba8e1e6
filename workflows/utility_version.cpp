// The online check for a newer application version.
//
// The version page is plain text: "zelktoolversion" + the published version + "zelktoolversion".
// Anything else on the page is ignored.

#include "app/zelkinterface.h"
#include "workflows/httpget.h"
#include "workflows/utility.h"
#include "workflows/workflowslogging.h"

#include "buildinfo.h"

#include <QSettings>
#include <QUrl>

namespace {

const QString kVersionMarker = QStringLiteral("zelktoolversion");

QString settingOr(const char *key, const char *fallback)
{
    // Reads the application's default QSettings; the fallback applies when the key is absent.
    const QSettings settings;
    return settings.value(QString::fromLatin1(key), QString::fromUtf8(fallback)).toString();
}

} // namespace

double Utility::parseVersionPage(const QByteArray &page)
{
    const int zero = page.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? page : page.left(zero));
    // The marker must be the very first text after the cut at the first NUL byte; leading
    // whitespace also fails.
    if (!text.startsWith(kVersionMarker))
        return -1.0;
    text.remove(0, kVersionMarker.size());
    // Without a closing marker the rest of the page is the version.
    const int end = text.indexOf(kVersionMarker);
    // Example: "zelktoolversion 2.05 zelktoolversion" loses its leading marker, is cut at the
    // second marker to " 2.05 ", and trims to 2.05.
    if (end >= 0)
        text.truncate(end);
    bool ok = false;
    const double version = text.trimmed().toDouble(&ok);
    // -1.0 stands for "no version", both for a missing marker and for text that is not a number.
    return ok ? version : -1.0;
}

QString Utility::aboutText()
{
    // Setting values are escaped before being put into the href attributes and the link text.
    const QString project = settingOr(kProjectLinkKey, ZELK_VERSION_SERVER).toHtmlEscaped();
    const QString contact = settingOr(kContactLinkKey, "mailto:info@" ZELK_ORG_DOMAIN).toHtmlEscaped();
    return tr("<b>ZELK Tool %1</b><br>"
              "Configuration and monitoring of motor controllers and the devices on their CAN bus.<br><br>"
              "Project: <a href=\"%2\">%2</a><br>"
              "Contact: <a href=\"%3\">%3</a><br><br>"
              "Made by the ZELK Tool developers. Free software under the GNU General Public License.")
        .arg(versionText(), project, contact);
}

void Utility::checkVersion() { checkVersion(nullptr); }

void Utility::checkVersion(ZelkInterface *zelk)
{
    const QString server = settingOr(kVersionServerKey, ZELK_VERSION_SERVER);
    QUrl url(server, QUrl::TolerantMode);
    QString basePath = url.path();
    // Trailing slashes are dropped first, so a server path of "/zelk/" and one of "/zelk" both
    // become "/zelk" followed by kVersionPagePath.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QString::fromLatin1(kVersionPagePath));

    const QByteArray page = httpGetBlocking(url).body;

    const int zero = page.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? page : page.left(zero));
    // The marker check is repeated here so that an unexpected page is logged as it came;
    // parseVersionPage alone would only return -1.0.
    if (!text.startsWith(kVersionMarker)) {
        qCWarning(lcUtility, "%s", qUtf8Printable(text));
        return;
    }

    const double published = parseVersionPage(page);
    // A parse failure gives -1.0 and so also returns here, without any warning.
    if (published <= kAppVersion)
        return;

    const QString downloadPage = settingOr(kDownloadPageKey, ZELK_DOWNLOAD_PAGE);
    // With an interface, the user is told by a status message and a dialog with a link; the
    // no-argument overload passes null and only logs.
    if (zelk) {
        const QString escaped = downloadPage.toHtmlEscaped();
        const QString link = QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped);
        zelk->emitStatusMessage(tr("A new version of ZELK Tool is available"), true);
        zelk->emitMessageDialog(tr("New Software Available"),
                                tr("A new version of ZELK Tool is available. Go to %1 to download it and "
                                   "get all the latest features.")
                                    .arg(link),
                                true, true);
    } else {
        qCInfo(lcUtility,
               "A new version of ZELK Tool is available. Go to %s to download it and get all the "
               "latest features.",
               qUtf8Printable(downloadPage));
    }
}
