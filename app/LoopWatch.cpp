#include "app/LoopWatch.h"

#include "controls/loop/OwnLoop.h"

#include <QCoreApplication>
#include <QWidget>

#include <utility>

namespace {

// A window that runs a loop of its own, or stays open over the program
// until it is dismissed: a menu or another popup, a dialog or a box.
bool RunsALoop(const QObject* o)
{
    const auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && (w->windowType() == Qt::Popup || w->isModal());
}

} // namespace

CLoopWatch::CLoopWatch(CCommandGate& gate, QObject* parent) : QObject(parent), m_gate(gate)
{
    QCoreApplication::instance()->installEventFilter(this);
}

CLoopWatch::~CLoopWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // Let go one by one, each after its container let go of it: a ticket's
    // release runs what waited, which may open a loop again.
    while (!m_announced.empty()) {
        CCommandGate::Ticket last = std::move(m_announced.back());
        m_announced.pop_back();
    }
    while (!m_windows.empty()) {
        auto node = m_windows.extract(m_windows.begin());
    }
}

bool CLoopWatch::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type == QEvent::Show) {
        if (RunsALoop(watched))
            Opened(watched);
    } else if (type == QEvent::Hide) {
        Closed(watched);
    } else if (type == COwnLoopEvent::EventType() && watched == QCoreApplication::instance()) {
        if (static_cast<COwnLoopEvent*>(e)->Opens()) {
            m_announced.push_back(m_gate.Hold());
        } else if (!m_announced.empty()) {
            CCommandGate::Ticket last = std::move(m_announced.back());
            m_announced.pop_back();
        }
    }
    return false; // only watched: every event goes on as it came
}

void CLoopWatch::Opened(QObject* window)
{
    if (m_windows.count(window))
        return;
    m_windows.emplace(window, Open{m_gate.Hold(), connect(window, &QObject::destroyed, this,
                                                          [this](QObject* gone) { Closed(gone); })});
}

void CLoopWatch::Closed(QObject* window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    // Out of the map first: the release runs what waited, which may open
    // another window.
    auto node = m_windows.extract(it);
    disconnect(node.mapped().gone);
}
