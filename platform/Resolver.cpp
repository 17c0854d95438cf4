#include "platform/Resolver.h"

#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <netdb.h>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace wb {

namespace {
std::mutex g_lookupMutex;
LookupFunction g_lookup;
ThreadStarter g_threadStarter;

// Lookups under way and waiting. Each name is looked up once however many
// ask for it, each lookup on a thread of its own, so a name the system
// answers at once never waits behind one that takes seconds. Only when
// kMaxConcurrentLookups names are under way does a new one queue; a queued
// name whose askers are all gone is never looked up.
struct Waiter {
    std::weak_ptr<void> owner;
    std::function<void(const LookupResult&)> done;
    QObject* receiver;
};

struct Lookups {
    std::mutex mutex;
    std::map<std::string, std::vector<Waiter>> waiting; // by name: running or queued
    std::set<std::string> running;
    std::deque<std::string> queue;
};

// Never destroyed: a lookup thread may still finish while the process exits.
Lookups& State()
{
    static Lookups* state = new Lookups;
    return *state;
}

LookupFunction CurrentLookup()
{
    std::lock_guard lock(g_lookupMutex);
    return g_lookup ? g_lookup : LookupFunction(LookupHostBlocking);
}

void StartThread(std::function<void()> body)
{
    ThreadStarter start;
    {
        std::lock_guard lock(g_lookupMutex);
        start = g_threadStarter;
    }
    if (start)
        start(std::move(body));
    else
        std::thread(std::move(body)).detach();
}

bool Expired(const Waiter& w) { return w.owner.expired(); }

void RunLookup(std::string host);

// Hands `r` to the waiters that are still there, each on its own thread.
void Deliver(std::vector<Waiter>& waiters, const LookupResult& r)
{
    for (Waiter& w : waiters) {
        if (w.owner.expired())
            continue;
        QMetaObject::invokeMethod(
            w.receiver,
            [owner = std::move(w.owner), done = std::move(w.done), r] {
                if (!owner.expired())
                    done(r);
            },
            Qt::QueuedConnection);
    }
}

// Starts queued lookups while there is room. Called with the state locked;
// the waiters of a lookup whose thread could not be made go to `unstarted`.
void StartQueued(Lookups& s, std::vector<Waiter>& unstarted)
{
    while (s.running.size() < kMaxConcurrentLookups && !s.queue.empty()) {
        std::string host = std::move(s.queue.front());
        s.queue.pop_front();
        auto it = s.waiting.find(host);
        if (it == s.waiting.end())
            continue;
        std::erase_if(it->second, Expired);
        if (it->second.empty()) { // nobody waits for it any more
            s.waiting.erase(it);
            continue;
        }
        try {
            StartThread([host] { RunLookup(host); });
            s.running.insert(std::move(host));
        } catch (const std::system_error&) {
            // No thread to be had (out of memory or descriptors): this lookup
            // fails now, and the module tries again later.
            std::move(it->second.begin(), it->second.end(), std::back_inserter(unstarted));
            s.waiting.erase(it);
        }
    }
}

void StartQueuedAndDeliverFailures(Lookups& s, std::unique_lock<std::mutex>& lock)
{
    std::vector<Waiter> unstarted;
    StartQueued(s, unstarted);
    lock.unlock();
    LookupResult failed;
    failed.error = kWsaENOBUFS;
    Deliver(unstarted, failed);
}

void RunLookup(std::string host)
{
    const LookupResult r = CurrentLookup()(host);
    std::vector<Waiter> waiters;
    Lookups& s = State();
    std::unique_lock lock(s.mutex);
    if (auto it = s.waiting.find(host); it != s.waiting.end()) {
        waiters = std::move(it->second);
        s.waiting.erase(it);
    }
    s.running.erase(host);
    StartQueuedAndDeliverFailures(s, lock);
    Deliver(waiters, r);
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

void SetLookupThreadStarter(ThreadStarter fn)
{
    std::lock_guard lock(g_lookupMutex);
    g_threadStarter = std::move(fn);
}

LookupResult LookupHost(const std::string& host) { return CurrentLookup()(host); }

void LookupHostAsync(const std::string& host, std::weak_ptr<void> owner,
                     std::function<void(const LookupResult&)> done)
{
    // Results go back to the asking thread through a context object living
    // there. It is never deleted, so a lookup finishing while the application
    // shuts down never posts to an object that is going away.
    thread_local QObject* const context = new QObject;
    Lookups& s = State();
    std::unique_lock lock(s.mutex);
    auto& waiters = s.waiting[host];
    const bool known = !waiters.empty() || s.running.count(host) != 0;
    waiters.push_back({std::move(owner), std::move(done), context});
    if (!known)
        s.queue.push_back(host);
    StartQueuedAndDeliverFailures(s, lock);
}

size_t LookupsUnderWay()
{
    Lookups& s = State();
    std::lock_guard lock(s.mutex);
    return s.running.size();
}

} // namespace wb
