#pragma once

#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

// Opens once its parent item shows on screen: visible, inside the window and inside every clipping
// ancestor (a scrolled list's viewport). Pages make dozens of parameter editors at a time, most of them
// scrolled out of sight; an editor makes its heavy input only when its gate opens. Checked once a frame,
// after the layouts have placed their items and before the frame is drawn, so that an input made then
// is in the same frame. Once open it stays open; QML may open it (on focus or a press).
class ViewportGate : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)

public:
    explicit ViewportGate(QQuickItem *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // Whether the parent item has a visible part on screen now.
    Q_INVOKABLE bool parentOnScreen() const;

signals:
    void openChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void watch(QQuickWindow *window);
    void check();

    bool m_open = false;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frame;
};
