/*
 * Raises the open-descriptor soft limit and tells when new descriptors have reached the top
 * kDescriptorReserve numbers below it. DescriptorReserveReached duplicates a held descriptor to
 * learn the lowest free number, then tests that number with InDescriptorReserve.
 */
#include "platform/Descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace wb {

long RaiseDescriptorLimit()
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return -1;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        // If raising fails, the old soft limit stays in force and is the one reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    // An unlimited soft limit is reported as -1, the same as a failure.
    return lim.rlim_cur == RLIM_INFINITY ? -1 : long(lim.rlim_cur);
}

bool InDescriptorReserve(int fd)
{
    rlimit lim{};
    if (fd < 0 || ::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return false;
    // Example: soft limit 1024, reserve 128; fd 896 gives 1024 >= 1024, in the reserve; fd 895
    // does not.
    return rlim_t(fd) + kDescriptorReserve >= lim.rlim_cur;
}

bool DescriptorReserveReached(int openFd)
{
    const int probe = ::fcntl(openFd, F_DUPFD_CLOEXEC, 0);
    // A failed duplicate, such as when no descriptor is left, counts as reached.
    if (probe < 0)
        return true;
    ::close(probe);
    return InDescriptorReserve(probe);
}

} // namespace wb
