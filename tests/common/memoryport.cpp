#include "memoryport.h"

bool MemoryPort::setPortOpen(bool open)
{
    if (open && !m_openError.isEmpty()) {
        m_error = m_openError;
        return false;
    }
    if (open == m_open)
        return true;
    m_open = open;
    open ? ++opens : ++closes;
    if (!open)
        m_pending.clear();
    return true;
}

void MemoryPort::output(QByteArrayView bytes)
{
    written << bytes.toByteArray();
    if (m_responder)
        m_pending.append(m_responder(bytes.toByteArray()));
}

QByteArray MemoryPort::input()
{
    if (!m_open || m_pending.isEmpty())
        return {};
    return m_pending.takeFirst();
}
