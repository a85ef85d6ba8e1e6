// Construction, destruction and user notices of the session.

#include "app/zelkinterface.h"

ZelkInterface::ZelkInterface(QObject *parent)
    : QObject(parent)
{
}

ZelkInterface::~ZelkInterface() = default;

void ZelkInterface::emitStatusMessage(const QString &msg, bool isGood)
{
    emit statusMessage(msg, isGood);
}

void ZelkInterface::emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText)
{
    emit messageDialog(title, msg, isGood, richText);
}

bool ZelkInterface::fwRx() const
{
    return m_fwRx;
}
