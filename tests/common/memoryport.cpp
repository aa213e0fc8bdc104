#include "memoryport.h"

bool MemoryPort::setPortOpen(bool open)
{
    if (open && !m_openError.isEmpty()) {
        m_error = m_openError;
        return false;
    }
    if (open)
        m_fault = LineFault::None;
    if (open == m_open) {
        if (!open)
            m_pending.clear();
        return true;
    }
    m_open = open;
    open ? ++opens : ++closes;
    if (!open)
        m_pending.clear();
    return true;
}

bool MemoryPort::output(QByteArrayView bytes)
{
    if (!m_writeError.isEmpty()) {
        m_error = m_writeError;
        return false;
    }
    written << bytes.toByteArray();
    if (m_responder)
        m_pending.append(m_responder(bytes.toByteArray()));
    return true;
}

QByteArray MemoryPort::input()
{
    if (m_fault == LineFault::Lost) {
        const QByteArray rest = m_pending.join();
        m_pending.clear();
        return rest;
    }
    if (!m_open || m_pending.isEmpty())
        return {};
    return m_pending.takeFirst();
}

void MemoryPort::hangUp()
{
    if (!m_open)
        return;
    m_open = false;
    ++closes;
    m_fault = LineFault::Lost;
    m_error = QStringLiteral("The line to %1 was lost.").arg(description());
}
