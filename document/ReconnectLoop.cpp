#include "document/ReconnectLoop.h"

#include "engine/Module.h"

#include <algorithm>

CReconnectLoop::CReconnectLoop(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer); // slices a few ms apart stay apart
    m_timer.setInterval(m_sliceMs);
    connect(&m_timer, &QTimer::timeout, this, &CReconnectLoop::RunSlice);
}

void CReconnectLoop::SetModules(const std::vector<CModule*>& modules)
{
    m_entries.clear();
    m_entries.reserve(modules.size());
    for (CModule* m : modules)
        m_entries.push_back({m, {}, -1});
    m_next = 0;
    m_slice = 0;
    Resliced();
}

void CReconnectLoop::AddModule(CModule* pModule)
{
    m_entries.push_back({pModule, {}, -1});
    Resliced();
}

void CReconnectLoop::RemoveModule(CModule* pModule)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [pModule](const Entry& e) { return e.pModule == pModule; });
    if (it == m_entries.end())
        return;
    if (size_t(it - m_entries.begin()) < m_next)
        --m_next; // the round goes on with the module that followed
    m_entries.erase(it);
    Resliced();
}

void CReconnectLoop::Resliced()
{
    // As many slices as it takes to keep each at kMaxPerSlice modules, but
    // no closer together than kMinSliceMs.
    const int n = int(m_entries.size());
    const int wanted = std::max(1, (n + kMaxPerSlice - 1) / kMaxPerSlice);
    const int sliceMs = std::max(kMinSliceMs, kRoundMs / wanted);
    if (sliceMs == m_sliceMs)
        return;
    m_sliceMs = sliceMs;
    m_slice = std::min(m_slice, SlicesPerRound() - 1);
    m_timer.setInterval(sliceMs); // an active timer goes on at the new pace
}

CReconnectLoop::ModuleState CReconnectLoop::Visit(CModule& module)
{
    ModuleState state{&module, module.GetName(), module.m_bConnected != 0};
    if (!state.bConnected)
        module.Connect();
    return state;
}

void CReconnectLoop::VisitRange(size_t end, std::vector<ModuleState>& changed)
{
    // A Connect never adds or removes modules, so the range stays valid.
    for (; m_next < end && m_next < m_entries.size(); ++m_next) {
        Entry& e = m_entries[m_next];
        ModuleState state = Visit(*e.pModule);
        if (e.connected == int(state.bConnected) && e.caption == state.caption)
            continue;
        e.connected = int(state.bConnected);
        e.caption = state.caption;
        changed.push_back(std::move(state));
    }
}

void CReconnectLoop::RunSlice()
{
    // Slice k of the round ends where k+1 of SlicesPerRound() even shares of
    // the present modules end (rounded up). Resliced keeps m_slice below
    // SlicesPerRound(), so the round's last slice ends at the last module,
    // also when modules came or went meanwhile.
    const size_t n = m_entries.size();
    const int slices = SlicesPerRound();
    const size_t end = (size_t(m_slice + 1) * n + size_t(slices) - 1) / size_t(slices);
    std::vector<ModuleState> changed;
    VisitRange(end, changed);
    if (++m_slice >= slices) {
        m_slice = 0;
        m_next = 0;
    }
    if (!changed.empty())
        emit statesChanged(changed);
}

void CReconnectLoop::RunRound()
{
    m_next = 0;
    std::vector<ModuleState> changed;
    VisitRange(m_entries.size(), changed);
    m_next = 0;
    m_slice = 0;
    if (!changed.empty())
        emit statesChanged(changed);
}
