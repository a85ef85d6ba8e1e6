#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QQmlEngine;

// Guards what a device's own page could do without naming a URL, so that the page engine's URL
// interceptor never sees it:
// - a picture grab ("item.grabToImage(callback)") hands the page an object that writes the picture to
//   any path ("saveToFile"). The page's callbacks for grabs do not run (its engine is interrupted while
//   a grab is handed out) and a grab made for the page is deleted as soon as it was handed out, so that
//   one kept in a promise or a timer is gone before it can be used;
// - a Canvas writes its picture to any path ("save"): a Canvas of the page gets no drawing context, so it
//   has no picture to write;
// - "Qt.application.name" and its siblings rename the application, which moves where the application
//   keeps its settings and data: the application's name, organisation, domain and version are put back
//   at once while the guard lives.
// The grabs and canvases are found among the events the application delivers, so the guard watches the
// whole application while it lives; it touches only objects of its own engine.
class DevicePageGuard : public QObject
{
    Q_OBJECT

public:
    explicit DevicePageGuard(QQmlEngine *engine, QObject *parent = nullptr);
    ~DevicePageGuard() override;

    // What was refused so far, one line each, for the message shown to the user.
    QStringList refusals() const { return m_refusals; }
    void clearRefusals() { m_refusals.clear(); }

signals:
    void refused(const QString &why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool deliverGrab(QObject *grab, QEvent *event);
    void keepIdentity();
    void note(const QString &why);

    QPointer<QQmlEngine> m_engine;
    bool m_delivering = false;
    bool m_restoring = false;
    QString m_name;
    QString m_organization;
    QString m_domain;
    QString m_version;
    QString m_displayName;
    QStringList m_refusals;
};
