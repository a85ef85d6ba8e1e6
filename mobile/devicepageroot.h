#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

// The main window's tab bar or page strip as a device page sees it: which page is shown, how many there
// are, whether it is visible and (the strip) whether it can be swiped. The item itself stays out of reach.
class PageStripFace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool interactive READ isInteractive WRITE setInteractive NOTIFY interactiveChanged)

public:
    explicit PageStripFace(QObject *parent = nullptr);

    void setTarget(QObject *target);

    int currentIndex() const;
    Q_INVOKABLE void setCurrentIndex(int index);
    Q_INVOKABLE void incrementCurrentIndex();
    Q_INVOKABLE void decrementCurrentIndex();
    int count() const;
    bool isVisible() const;
    void setVisible(bool visible);
    bool isInteractive() const;
    void setInteractive(bool interactive);

signals:
    void currentIndexChanged();
    void countChanged();
    void visibleChanged();
    void interactiveChanged();

private:
    QPointer<QObject> m_target;
};

// The parent item of a device page in its own scene: it fills the scene and offers the page the
// stand-ins of the main window's tab bar and page strip.
class DevicePageRoot : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *tabBarItem READ tabBarItem CONSTANT)
    Q_PROPERTY(QObject *swipeViewItem READ swipeViewItem CONSTANT)

public:
    explicit DevicePageRoot(QQuickItem *parent = nullptr);

    PageStripFace *tabBarItem() const { return m_tabBar; }
    PageStripFace *swipeViewItem() const { return m_swipeView; }

private:
    PageStripFace *m_tabBar;
    PageStripFace *m_swipeView;
};
