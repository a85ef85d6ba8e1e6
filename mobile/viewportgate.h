#pragma once

#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

// Opens once its parent item shows on screen: visible, inside the window and inside every clipping
// ancestor (a scrolled list's viewport). Pages make dozens of parameter editors at a time, most of them
// scrolled out of sight; an editor makes its heavy input only when its gate opens. Checked once a frame,
// after the layouts have placed their items and before the frame is drawn, so that an input made then
// is in the same frame. Once open it stays open.
//
// Until then the gate stands in for the input: it takes the focus in the Tab chain and presses on its
// area, opens, and hands the focus on to `focusTarget` (the input just made).
class ViewportGate : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(QQuickItem *focusTarget READ focusTarget WRITE setFocusTarget NOTIFY focusTargetChanged)

public:
    explicit ViewportGate(QQuickItem *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QQuickItem *focusTarget() const { return m_focusTarget; }
    void setFocusTarget(QQuickItem *item);

    // Whether the parent item has a visible part on screen now.
    bool parentOnScreen() const;

signals:
    void openChanged();
    void focusTargetChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void watch(QQuickWindow *window);
    void check();
    void openAndFocus(Qt::FocusReason reason);

    bool m_open = false;
    QPointer<QQuickItem> m_focusTarget;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frame;
};
