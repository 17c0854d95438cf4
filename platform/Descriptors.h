#pragma once
// Open-descriptor limits. Every socket, file, pipe and thread wake-up takes a
// descriptor; when they run out, a toolkit thread that cannot make its wake-up
// descriptor aborts the whole program. So the program asks for as many as it
// may have, and sockets (the one thing peers can make it open in thousands)
// never take the last few: those stay for threads, files and the rest.

namespace wb {

// Descriptors that new sockets leave free for everything else: thread
// wake-ups, name lookups (up to kMaxConcurrentLookups at once), files.
inline constexpr int kDescriptorReserve = 128;

// Raises the soft limit on open descriptors to the hard limit (start-up).
// Returns the soft limit in force afterwards.
long RaiseDescriptorLimit();

// True when descriptor number `fd` lies in the reserve: the system hands out
// the lowest free number, so a new descriptor up there means fewer than
// kDescriptorReserve are left.
bool InDescriptorReserve(int fd);

// True when the next descriptor made would lie in the reserve (or none can
// be made at all). `openFd` is any descriptor this process holds; it is
// duplicated once to learn the lowest free number.
bool DescriptorReserveReached(int openFd);

} // namespace wb
