#pragma once
// Reading a whole file that the user named: only a regular file, and only up
// to a bound, so a device (/dev/zero), a FIFO or a huge file can neither hang
// the program nor exhaust its memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wb {

// Reads the regular file at `path` whole into `out`. Refuses anything else,
// and a file of more than `maxBytes` bytes before reading it. On failure
// `error` says why, in words for the user.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error);

} // namespace wb
