#pragma once
// Host name lookup off the GUI thread. A lookup of an unknown name can take
// seconds; it runs on a worker and its result is handed back to the thread
// that asked, through its event loop.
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

// Looks `host` up on a worker thread and calls `done` on the calling thread's
// event loop, unless `owner` has expired by then.
void LookupHostAsync(const std::string& host, std::weak_ptr<void> owner,
                     std::function<void(const LookupResult&)> done);

} // namespace wb
