#pragma once
// CLoopWatch: the one rule for every event loop of its own, wherever it
// opens. A menu (the menu bar's, a control's or a line edit's context menu,
// the tree's popup), a dialog or a message box runs a loop under which
// anything else runs too: timers, socket notifications, queued calls. A
// connection that ends meanwhile takes its node and its form away. While
// such a loop is open the watch holds the command gate, so no command
// starts and no form is deleted under it; what waited runs once the last
// one has closed (the gate's idle callbacks).
//
// It watches the whole application: a window that is a popup or modal is
// held from its show to its hide, and a loop a control announces
// (COwnLoopScope: its menu's exec, a drag) until it has returned, also when
// the control's window has closed before.
#include "views/CommandGate.h"

#include <QObject>

#include <map>
#include <vector>

class CLoopWatch : public QObject {
public:
    explicit CLoopWatch(CCommandGate& gate, QObject* parent = nullptr);
    ~CLoopWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Opened(QObject* window);
    void Closed(QObject* window);

    struct Open {
        CCommandGate::Ticket ticket;
        QMetaObject::Connection gone; // a window deleted while shown may not say it was hidden
    };

    CCommandGate& m_gate;
    std::map<QObject*, Open> m_windows;            // popups and modal windows shown
    std::vector<CCommandGate::Ticket> m_announced; // controls' loops, innermost last
};
