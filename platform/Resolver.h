#pragma once
// Host name lookup off the GUI thread. A lookup of an unknown name can take
// seconds; it runs on a thread of its own and its result is handed back to
// the thread that asked, through its event loop. One name is looked up once
// however many ask; a slow name never holds up another one.
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace wb {

struct LookupResult {
    int error = 0;   // sockets code (11001 host not found, ...); 0 on success
    in_addr address{};
};

using LookupFunction = std::function<LookupResult(const std::string& host)>;

// The blocking lookup used by default: getaddrinfo for IPv4, first result.
LookupResult LookupHostBlocking(const std::string& host);

// A blocking lookup through the lookup in force (the injected one, if any).
LookupResult LookupHost(const std::string& host);

// Replaces the lookup (tests); an empty function restores the default.
void SetLookupFunction(LookupFunction fn);

// Runs `body` on a thread of its own, or throws std::system_error when no
// thread can be made. Each lookup is started through it.
using ThreadStarter = std::function<void(std::function<void()> body)>;

// Replaces the thread starter (tests); an empty function restores the default.
void SetLookupThreadStarter(ThreadStarter fn);

// Names looked up at the same time; a further name waits for one to end.
inline constexpr size_t kMaxConcurrentLookups = 48;

// Looks `host` up on a thread of its own and calls `done` on the calling
// thread's event loop, unless `owner` has expired by then. When `host` is
// under way already, its result serves this call too. A call whose owner
// expires while it waits in the queue is dropped before its lookup runs.
void LookupHostAsync(const std::string& host, std::weak_ptr<void> owner,
                     std::function<void(const LookupResult&)> done);

// Lookups running now (for tests and figures).
size_t LookupsUnderWay();

} // namespace wb
