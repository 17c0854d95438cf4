#pragma once
// Counts the event loops controls announce as their own (COwnLoopScope)
// while it exists: how many opened and how many closed again.
#include "OwnLoop.h"

#include <QCoreApplication>
#include <QObject>

namespace wbtest {

class OwnLoopCounter : public QObject {
public:
    OwnLoopCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~OwnLoopCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int opened = 0;
    int closed = 0;
    int Open() const { return opened - closed; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == COwnLoopEvent::EventType() && watched == QCoreApplication::instance())
            ++(static_cast<COwnLoopEvent*>(e)->Opens() ? opened : closed);
        return false;
    }
};

} // namespace wbtest
