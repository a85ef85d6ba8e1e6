#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QString>
#include <QStringList>
#include <QUrl>

class DeviceLinkOpener;

// What a device's own page may load in its engine: the application's resources, the toolkit's QML
// modules that only draw and lay out, and the application's modules made for device pages. Everything
// else (files elsewhere, the network, data: URLs, modules that read settings or files, open sockets or
// create loaders) is refused.
namespace DeviceQmlPolicy {

// Whether a module may be imported, by its URI ("QtQuick.Controls", "Drommel.zelk.logwriter").
bool moduleAllowed(const QString &uri);
// The module URI of a path below an import directory ("QtQuick/Controls.2/Material" ->
// "QtQuick.Controls.Material"), version suffixes dropped.
QString moduleOfPath(const QString &relativeDir);
// A short reason, for the user, why a module is refused.
QString refusalReason(const QString &uri);

} // namespace DeviceQmlPolicy

// Applies the policy to every URL the engine loads or a page names.
class DeviceUrlInterceptor : public QQmlAbstractUrlInterceptor
{
public:
    // The URL every refused one becomes: it names nothing that loads.
    static constexpr const char *kRefusedUrl = "qrc:/zelk-refused/refused";
    // The module description given for refused modules: importing it fails.
    static constexpr const char *kRefusedQmldir = "qrc:/zelk-refused/qmldir";

    // Addresses the page names become links of `links` (which must outlive the interceptor).
    explicit DeviceUrlInterceptor(const DeviceLinkOpener *links);

    QUrl intercept(const QUrl &url, DataType type) override;

    // Why things were refused so far, one line each, for the message shown to the user.
    QStringList refusals() const { return m_refusals; }
    void clearRefusals() { m_refusals.clear(); }

private:
    bool isModuleFile(const QUrl &url, QString *module) const;
    void note(const QString &line);
    void noteNotLoaded(const QUrl &url);

    const DeviceLinkOpener *m_links;
    QStringList m_importRoots;
    QStringList m_refusals;
};
