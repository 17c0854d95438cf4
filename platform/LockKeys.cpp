#include "platform/LockKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <mutex>

namespace wb {

namespace {
// One connection of our own for the whole run; the toolkit's is not ours to
// share, and opening one per question would cost a round trip each time.
Display* LockKeyDisplay()
{
    static Display* display = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
        display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    });
    return display;
}

bool IndicatorOn(Display* d, const char* name)
{
    const Atom atom = XInternAtom(d, name, True);
    Bool on = False;
    return atom != None && XkbGetNamedIndicator(d, atom, nullptr, &on, nullptr, nullptr) && on;
}
} // namespace

bool ReadLockKeys(LockKeys& keys)
{
    Display* d = LockKeyDisplay();
    if (!d)
        return false;
    keys.caps = IndicatorOn(d, "Caps Lock");
    keys.num = IndicatorOn(d, "Num Lock");
    keys.scroll = IndicatorOn(d, "Scroll Lock");
    return true;
}

} // namespace wb
