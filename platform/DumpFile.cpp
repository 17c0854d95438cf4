/*
 * Holds one descriptor. CreateNew opens exclusively, Adopt takes one in, Write appends and Close
 * releases it. Both openers close any earlier file first, so one DumpFile never holds two
 * descriptors.
 */
#include "platform/DumpFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace wb {

DumpFile::Create DumpFile::CreateNew(const std::string& path, int& error)
{
    Close();
    // Exclusive create: a file that exists is left as it is.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        m_fd = fd;
        error = 0;
        return Create::Made;
    }
    error = errno;
    // EEXIST is told apart from other failures so the caller can choose another name.
    return error == EEXIST ? Create::NameTaken : Create::Failed;
}

void DumpFile::Adopt(int fd)
{
    Close();
    m_fd = fd;
}

int DumpFile::Write(const void* data, size_t n)
{
    if (m_fd < 0)
        return EBADF;
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        // write may take fewer bytes than asked; the loop moves past what was taken and retries
        // after a signal.
        const ssize_t w = ::write(m_fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes zero bytes would loop forever, so it is reported as ENOSPC.
        if (w <= 0)
            return w < 0 ? errno : ENOSPC;
        p += w;
        n -= size_t(w);
    }
    return 0;
}

void DumpFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset to -1 so a second Close, or the destructor, does nothing.
    m_fd = -1;
}

size_t DumpFile::MaxNameLength() { return NAME_MAX; }

} // namespace wb
