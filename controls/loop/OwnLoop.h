#pragma once
// An event loop a control runs of its own (its context menu's exec, a
// drag) lets anything run under it: timers, socket notifications, queued
// calls, even what deletes the control. A control opens such a loop inside
// a COwnLoopScope, which tells the application as the loop opens and once
// it has returned, so that whoever watches (an application-wide event
// filter) can hold off meanwhile whatever must wait. Nothing else follows
// from it: a control still guards itself against its deletion in the loop.
#include <QEvent>

// Sent to the application object: a control's own loop opens or has closed.
class COwnLoopEvent : public QEvent {
public:
    explicit COwnLoopEvent(bool bOpens) : QEvent(EventType()), m_bOpens(bOpens) {}
    static QEvent::Type EventType();
    bool Opens() const { return m_bOpens; }

private:
    bool m_bOpens;
};

class COwnLoopScope {
public:
    COwnLoopScope();
    ~COwnLoopScope();
    COwnLoopScope(const COwnLoopScope&) = delete;
    COwnLoopScope& operator=(const COwnLoopScope&) = delete;
};
