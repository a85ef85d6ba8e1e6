/*
 * Saves the command set's CAN target on construction and sets the session's ignore flag, after
 * which target can switch freely. restore, also run by the destructor, writes the saved target
 * back once and clears the flag; m_active makes later calls do nothing.
 */
#include "workflows/canaddressing.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"

CanAddressing::CanAddressing(ZelkInterface *zelk)
    : m_zelk(zelk), m_savedSendCan(zelk->commands()->getSendCan()), m_savedCanId(zelk->commands()->getCanSendId())
{
    m_zelk->ignoreCanChange(true);
}

CanAddressing::~CanAddressing() { restore(); }

void CanAddressing::target(int canId)
{
    if (canId >= 0)
        m_zelk->commands()->setSendCan(true, canId);
    else
        m_zelk->commands()->setSendCan(false, -1);
}

void CanAddressing::reassert()
{
    if (m_active)
        m_zelk->ignoreCanChange(true);
}

void CanAddressing::restore()
{
    if (!m_active)
        return;
    m_active = false;
    Commands *c = m_zelk->commands();
    c->setSendCan(m_savedSendCan, m_savedCanId);
    // setSendCan keeps the last id when given none; a session that never chose a target gets none back.
    if (m_savedCanId < 0)
        c->setCanSendId(static_cast<unsigned int>(m_savedCanId));
    m_zelk->ignoreCanChange(false);
}
