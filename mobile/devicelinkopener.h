#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Opens the addresses a device's own page hands to the browser ("Qt.openUrlExternally"). The page's URL
// interceptor turns every address that is not one of the application's resources into a link of this
// opener's scheme, so a page opens nothing by itself; the browser's handler for the scheme is this
// opener. A web address (http, https) is opened once the user agreed to it, shown in full; files, data,
// other programs' schemes and overlong addresses are refused. One address is asked about at a time, and
// once the user declined, the page's further addresses are refused without asking until a page is loaded
// again, so that a page cannot ask forever.
class DeviceLinkOpener : public QObject
{
    Q_OBJECT

public:
    // Longer addresses are refused: the user could not read them before agreeing.
    static constexpr int kMaxLinkLength = 2048;

    using Confirm = std::function<bool(const QString &title, const QString &text)>;

    explicit DeviceLinkOpener(Confirm confirm, QObject *parent = nullptr);
    ~DeviceLinkOpener() override;

    // The scheme of this opener's links, unique to it while it lives.
    QString scheme() const { return m_scheme; }
    // Who asks the user (none: every address is declined).
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    // A new page: it is asked about again, and a question of the page before is not asked.
    void reset();

    // `url` as a link of this opener (what a page that names `url` gets).
    QUrl wrap(const QUrl &url) const;
    // The address a link of this opener stands for.
    QUrl unwrap(const QUrl &link) const;

public slots:
    // Called with a link of this opener's scheme when the page hands it to the browser.
    void open(const QUrl &link);

signals:
    // A link was refused without asking (also for the message shown to the user).
    void refused(const QString &why);

private:
    void ask(const QUrl &url);

    QString m_scheme;
    Confirm m_confirm;
    bool m_declined = false;
    bool m_asking = false;
    // Counts the pages shown; a question waiting for the event loop belongs to one of them.
    quint64 m_page = 0;
};
