#include "mobile/devicelinkopener.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcDeviceQml)

namespace {
// How much of a refused address a message repeats.
constexpr int kShownRefusedLength = 120;
} // namespace

DeviceLinkOpener::DeviceLinkOpener(Confirm confirm, QObject *parent)
    : QObject(parent),
      m_scheme(QStringLiteral("zelk-page-%1").arg(quintptr(this), 0, 16)),
      m_confirm(std::move(confirm))
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

DeviceLinkOpener::~DeviceLinkOpener() { QDesktopServices::unsetUrlHandler(m_scheme); }

void DeviceLinkOpener::reset()
{
    m_declined = false;
    m_asking = false;
    ++m_page;
}

QUrl DeviceLinkOpener::wrap(const QUrl &url) const
{
    // The address stays readable in the link (and in logs of refused loads): "<scheme>:<address>".
    return QUrl(m_scheme + QLatin1Char(':') + url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
}

QUrl DeviceLinkOpener::unwrap(const QUrl &link) const
{
    if (link.scheme() != m_scheme)
        return QUrl();
    return QUrl(link.toString(QUrl::FullyEncoded).mid(m_scheme.size() + 1), QUrl::StrictMode);
}

void DeviceLinkOpener::open(const QUrl &link)
{
    const QUrl url = unwrap(link);
    const QString shown = url.toString(QUrl::FullyEncoded);
    const QString scheme = url.scheme();
    QString why;
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        why = tr("opening \"%1\" (device pages open only web addresses, after asking)")
                  .arg(shown.left(kShownRefusedLength));
    else if (shown.size() > kMaxLinkLength)
        why = tr("opening an address of %1 characters (too long to read before opening it)").arg(shown.size());
    else if (m_declined)
        why = tr("opening \"%1\" (an earlier address of this page was declined)").arg(shown.left(kShownRefusedLength));
    else if (m_asking)
        why = tr("opening \"%1\" (the page waits for an answer about another address)")
                  .arg(shown.left(kShownRefusedLength));
    if (!why.isEmpty()) {
        qCWarning(lcDeviceQml).noquote() << "Device page:" << why;
        emit refused(why);
        return;
    }
    // Asked from the event loop: the toolkit keeps its list of handlers locked while a handler runs, and
    // hands addresses opened meanwhile to the system without asking any handler.
    m_asking = true;
    QMetaObject::invokeMethod(
        this,
        [this, url, page = m_page]() {
            if (page == m_page)
                ask(url);
        },
        Qt::QueuedConnection);
}

void DeviceLinkOpener::ask(const QUrl &url)
{
    // Shown encoded: every character of the address is visible as it will be sent, host names included
    // (and escaped, as the question is shown as styled text).
    const QString text = tr("The user interface supplied by the connected device wants to open this address in "
                            "the browser:\n\n%1\n\nOnly agree when you trust the device and the address.")
                             .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped());
    QPointer<DeviceLinkOpener> self(this);
    const quint64 page = m_page;
    const bool yes = m_confirm && m_confirm(tr("Open Link"), text);
    // The view (and with it this opener) may have gone, or shown another page, while the user was asked.
    if (!self || page != m_page)
        return;
    m_asking = false;
    if (yes) {
        QDesktopServices::openUrl(url);
        return;
    }
    m_declined = true;
    qCInfo(lcDeviceQml).noquote() << "Device page: opening an address declined";
}
