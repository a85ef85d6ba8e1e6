#include "mobile/viewportgate.h"

#include <QQuickWindow>

ViewportGate::ViewportGate(QQuickItem *parent) : QQuickItem(parent)
{
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::AllButtons);
}

void ViewportGate::setOpen(bool open)
{
    // One way: an input once made stays, with what the user typed into it.
    if (!open || m_open)
        return;
    m_open = true;
    watch(nullptr);
    // The input takes the focus and the presses from now on: out of the Tab chain in both directions.
    setActiveFocusOnTab(false);
    setAcceptedMouseButtons(Qt::NoButton);
    setVisible(false);
    emit openChanged();
}

void ViewportGate::setFocusTarget(QQuickItem *item)
{
    if (item == m_focusTarget)
        return;
    m_focusTarget = item;
    emit focusTargetChanged();
}

bool ViewportGate::parentOnScreen() const
{
    const QQuickItem *item = parentItem();
    QQuickWindow *win = window();
    if (!item || !win || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    QRectF view(0, 0, win->width(), win->height());
    for (const QQuickItem *p = item->parentItem(); p && !view.isEmpty(); p = p->parentItem()) {
        if (p->clip())
            view &= p->mapRectToScene(p->clipRect());
    }
    return view.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
}

void ViewportGate::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange && !m_open)
        watch(data.window);
    QQuickItem::itemChange(change, data);
}

void ViewportGate::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    if (hasActiveFocus())
        openAndFocus(event->reason());
}

void ViewportGate::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    openAndFocus(Qt::MouseFocusReason);
}

void ViewportGate::openAndFocus(Qt::FocusReason reason)
{
    // Opening makes the input at once (the editor's bindings follow), so the target is there now.
    setOpen(true);
    if (m_focusTarget)
        m_focusTarget->forceActiveFocus(reason);
}

void ViewportGate::watch(QQuickWindow *window)
{
    disconnect(m_frame);
    m_frame = {};
    m_window = window;
    // afterAnimating comes on this thread with every render loop, after polishing and before the scene
    // graph takes the items over.
    if (window)
        m_frame = connect(window, &QQuickWindow::afterAnimating, this, &ViewportGate::check);
}

void ViewportGate::check()
{
    if (!m_open && parentOnScreen())
        setOpen(true);
}
