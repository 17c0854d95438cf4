#include "views/CommandGate.h"

#include <utility>

CCommandGate::Ticket::Ticket(Ticket&& other) noexcept
    : m_pGate(std::exchange(other.m_pGate, nullptr)), m_refusal(other.m_refusal)
{
}

CCommandGate::Ticket::~Ticket() { Release(); }

void CCommandGate::Ticket::Release()
{
    if (CCommandGate* gate = std::exchange(m_pGate, nullptr))
        gate->Leave();
}

CCommandGate::Ticket CCommandGate::Enter(Form form)
{
    if (m_nDepth > 0)
        return Ticket(Refusal::Busy);
    // Held from here on: a refusal's message box is open inside the commit.
    Ticket ticket(this);
    ++m_nDepth;
    if (form == Form::Commit) {
        if (commitShownForm && !commitShownForm()) {
            ticket.Release();
            return Ticket(Refusal::Field);
        }
        m_bFormCommitted = true;
    }
    return ticket;
}

CCommandGate::Ticket CCommandGate::Hold()
{
    ++m_nDepth;
    return Ticket(this);
}

bool CCommandGate::CommitForSave()
{
    if (m_bFormCommitted)
        return true;
    return !commitShownForm || commitShownForm();
}

void CCommandGate::Leave()
{
    if (--m_nDepth > 0)
        return;
    m_bFormCommitted = false;
    // From a copy: a callback may add another, which would move the one
    // running, or start a command of its own, which comes back here.
    const std::vector<std::function<void()>> idle = m_idle;
    for (const auto& f : idle) {
        if (m_nDepth > 0)
            break; // a callback started a command: the rest wait for its end
        f();
    }
}
