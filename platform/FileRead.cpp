/*
 * Opens the path without blocking, checks through fstat on that same descriptor that it is a
 * regular file within maxBytes, then reads it in 64 KiB chunks to end of file. FdCloser closes the
 * descriptor on every return path.
 */
#include "platform/FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wb {

namespace {
// Closes the descriptor when it leaves scope, whichever return is taken.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string TooLarge(size_t maxBytes)
{
    return "The file is larger than any document can be (at most " + std::to_string(maxBytes) + " bytes).";
}
} // namespace

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error)
{
    // Non-blocking, so opening a FIFO does not wait for a writer.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // The checks use the opened descriptor rather than the path, so what is checked is what gets
    // read.
    if (!S_ISREG(st.st_mode)) {
        error = "It is not a regular file.";
        return false;
    }
    // Example: with maxBytes 1000, a 1001-byte file is refused before any byte is read.
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        error = TooLarge(maxBytes);
        return false;
    }
    out.clear();
    // Reserved from the size stat reported; the vector can still grow past it.
    out.reserve(size_t(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        // A read of zero means end of file, so an empty file yields an empty vector and true.
        if (n == 0)
            return true;
        // Checked again because the file can grow after fstat; on this failure `out` keeps the
        // part already read.
        if (out.size() + size_t(n) > maxBytes) { // grew while being read
            error = TooLarge(maxBytes);
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}

} // namespace wb
