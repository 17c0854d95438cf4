/*
 * Each scope tells the application, by a synchronous send, once as its loop opens and once as it
 * closes.
 */
#include "OwnLoop.h"

#include <QCoreApplication>

namespace {

void Tell(bool bOpens)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no one to tell, so nothing is sent.
    if (!app)
        return;
    COwnLoopEvent e(bOpens);
    QCoreApplication::sendEvent(app, &e);
}

} // namespace

QEvent::Type COwnLoopEvent::EventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

COwnLoopScope::COwnLoopScope() { Tell(true); }

COwnLoopScope::~COwnLoopScope() { Tell(false); }
