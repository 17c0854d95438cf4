/*
 * Keeps the notifier in one atomic pointer that any thread may set or read; NotifyUserError falls
 * back to stderr without one.
 */
#include "engine/UserNotifier.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<IUserNotifier*> g_notifier{nullptr};
}

void SetUserNotifier(IUserNotifier* pNotifier) { g_notifier = pNotifier; }
IUserNotifier* GetUserNotifier() { return g_notifier; }

void NotifyUserError(const std::string& text)
{
    if (IUserNotifier* n = g_notifier.load())
        n->ShowError(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}
