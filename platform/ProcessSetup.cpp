/*
 * Ignores SIGPIPE and checks that one stream socket can be made. HaveDisplay looks only at
 * environment variables.
 */
#include "platform/ProcessSetup.h"

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace wb {

bool InitSockets()
{
    std::signal(SIGPIPE, SIG_IGN);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    ::close(s);
    return true;
}

bool HaveDisplay()
{
    // Any one of the three being set counts, whether or not that display can really be opened.
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

} // namespace wb
