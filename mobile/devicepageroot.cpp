#include "mobile/devicepageroot.h"

#include <QVariant>

PageStripFace::PageStripFace(QObject *parent) : QObject(parent) { }

void PageStripFace::setTarget(QObject *target)
{
    // Signals of the previous target must stop reaching this face; otherwise it would still pass
    // on changes from an item it no longer stands for.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (!target)
        return;
    // The targets are QML items; their change signals are found by name.
    connect(target, SIGNAL(currentIndexChanged()), this, SIGNAL(currentIndexChanged()));
    connect(target, SIGNAL(countChanged()), this, SIGNAL(countChanged()));
    connect(target, SIGNAL(visibleChanged()), this, SIGNAL(visibleChanged()));
    // The interactive property is optional, so its signal is connected only when the target
    // declares it; a string-based connect to a missing signal fails.
    if (target->metaObject()->indexOfSignal("interactiveChanged()") >= 0)
        connect(target, SIGNAL(interactiveChanged()), this, SIGNAL(interactiveChanged()));
}

// With no target the index is -1, which no page has.
int PageStripFace::currentIndex() const { return m_target ? m_target->property("currentIndex").toInt() : -1; }

void PageStripFace::setCurrentIndex(int index)
{
    if (m_target)
        QMetaObject::invokeMethod(m_target, "setCurrentIndex", Q_ARG(int, index));
}

void PageStripFace::incrementCurrentIndex()
{
    if (m_target)
        QMetaObject::invokeMethod(m_target, "incrementCurrentIndex");
}

void PageStripFace::decrementCurrentIndex()
{
    if (m_target)
        QMetaObject::invokeMethod(m_target, "decrementCurrentIndex");
}

int PageStripFace::count() const { return m_target ? m_target->property("count").toInt() : 0; }
bool PageStripFace::isVisible() const { return m_target && m_target->property("visible").toBool(); }

void PageStripFace::setVisible(bool visible)
{
    if (m_target)
        m_target->setProperty("visible", visible);
}

bool PageStripFace::isInteractive() const { return m_target && m_target->property("interactive").toBool(); }

void PageStripFace::setInteractive(bool interactive)
{
    // Checked first because setProperty with an undeclared name would add a dynamic property to
    // the target instead of failing.
    if (m_target && m_target->metaObject()->indexOfProperty("interactive") >= 0)
        m_target->setProperty("interactive", interactive);
}

DevicePageRoot::DevicePageRoot(QQuickItem *parent)
    : QQuickItem(parent), m_tabBar(new PageStripFace(this)), m_swipeView(new PageStripFace(this))
{ }
