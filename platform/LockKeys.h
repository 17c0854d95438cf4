#pragma once
// The state of the keyboard's lock keys, for the status bar indicators.
namespace wb {

struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// Reads the lock-key LEDs of the X display the program runs on. False when
// there is none (offscreen, or a Wayland session without X), and then the
// indicators cannot be known.
bool ReadLockKeys(LockKeys& keys);

} // namespace wb
