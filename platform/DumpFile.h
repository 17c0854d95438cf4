#pragma once
// A file that takes received bytes as they arrive, in order: made new under a
// name that no file holds yet (never over an existing one), appended to whole
// or not at all, closed by its owner or when it goes. Used for the dump files
// of the receiving modules; errors are system error codes (errno numbering).
#include <cstddef>
#include <string>

namespace wb {

class DumpFile {
public:
    enum class Create { Made, NameTaken, Failed };

    DumpFile() = default;
    ~DumpFile() { Close(); }
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // Makes the file `path` for writing. NameTaken when a file of that name
    // exists (or appears meanwhile); Failed with the system code in `error`.
    // An open file is closed first.
    Create CreateNew(const std::string& path, int& error);
    // Takes over a descriptor opened elsewhere for writing (tests: /dev/full).
    void Adopt(int fd);
    // Appends all `n` bytes: 0, or the system code of the failure (a file that
    // takes nothing counts as full). On a failure some bytes may stand.
    int Write(const void* data, size_t n);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The longest file name (one path component) the system takes.
    static size_t MaxNameLength();

private:
    int m_fd = -1;
};

} // namespace wb
