#pragma once
// A name server for tests, put in place of the system's lookup while it
// lives: names ending in ".dead" hang like a dead name server until Open()
// lets them fail (11002, try again); names ending in ".bad" are unknown at
// once (11001, host not found); every other name is 127.0.0.1.
#include "EventLoop.h"
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace wbtest {

class SlowNameServer {
public:
    SlowNameServer()
    {
        wb::SetLookupFunction([s = m_shared](const std::string& host) {
            {
                std::lock_guard lock(s->mutex);
                ++s->calls[host];
                ++s->busy;
            }
            wb::LookupResult r;
            if (host.ends_with(".dead")) {
                std::unique_lock lock(s->mutex);
                s->cv.wait_for(lock, std::chrono::seconds(30), [&] { return s->open; });
                r.error = 11002; // try again: the server did not answer
            } else if (host.ends_with(".bad")) {
                r.error = 11001; // host not found
            } else {
                r.address.s_addr = htonl(INADDR_LOOPBACK);
            }
            std::lock_guard lock(s->mutex);
            --s->busy;
            return r;
        });
    }
    ~SlowNameServer()
    {
        Open();
        WaitFor([&] {
            std::lock_guard lock(m_shared->mutex);
            return m_shared->busy == 0 && wb::LookupsUnderWay() == 0;
        });
        wb::SetLookupFunction({});
    }
    SlowNameServer(const SlowNameServer&) = delete;
    SlowNameServer& operator=(const SlowNameServer&) = delete;

    // The hanging lookups fail now.
    void Open()
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->open = true;
        m_shared->cv.notify_all();
    }
    // Lookups inside the function now.
    int Busy()
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->busy;
    }
    // Lookups of `host` so far.
    int Calls(const std::string& host)
    {
        std::lock_guard lock(m_shared->mutex);
        auto it = m_shared->calls.find(host);
        return it == m_shared->calls.end() ? 0 : it->second;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        int busy = 0;
        std::map<std::string, int> calls;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace wbtest
