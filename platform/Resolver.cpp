#include "platform/Resolver.h"

#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <mutex>
#include <netdb.h>

namespace wb {

namespace {
std::mutex g_lookupMutex;
LookupFunction g_lookup;

QThreadPool& LookupPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}
} // namespace

LookupResult LookupHostBlocking(const std::string& host)
{
    LookupResult r;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    errno = 0;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        r.error = rc != 0 ? WsaFromGai(rc, errno) : kWsaHostNotFound;
        return r;
    }
    r.address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return r;
}

void SetLookupFunction(LookupFunction fn)
{
    std::lock_guard lock(g_lookupMutex);
    g_lookup = std::move(fn);
}

LookupResult LookupHost(const std::string& host)
{
    LookupFunction fn;
    {
        std::lock_guard lock(g_lookupMutex);
        fn = g_lookup ? g_lookup : LookupFunction(LookupHostBlocking);
    }
    return fn(host);
}

void LookupHostAsync(const std::string& host, std::weak_ptr<void> owner,
                     std::function<void(const LookupResult&)> done)
{
    LookupFunction fn;
    {
        std::lock_guard lock(g_lookupMutex);
        fn = g_lookup ? g_lookup : LookupFunction(LookupHostBlocking);
    }
    // Results go back to the asking thread through a context object living
    // there. It is never deleted, so a worker finishing while the application
    // shuts down never posts to an object that is going away (a guard pointer
    // read on the worker would race with that deletion).
    thread_local QObject* const context = new QObject;
    LookupPool().start([host, owner = std::move(owner), done = std::move(done), fn, receiver = context]() mutable {
        LookupResult r = fn(host);
        QMetaObject::invokeMethod(
            receiver,
            [owner, done, r] {
                if (!owner.expired())
                    done(r);
            },
            Qt::QueuedConnection);
    });
}

} // namespace wb
