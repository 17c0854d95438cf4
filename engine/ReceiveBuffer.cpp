#include "engine/ReceiveBuffer.h"

#include "engine/ErrorTexts.h"
#include "engine/Module.h"
#include "platform/SocketErrors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::string& DumpDir()
{
    static std::string dir;
    return dir;
}

std::string DumpText(int err) { return "Dump : " + GetSystemErrorText(uint32_t(err)); }
} // namespace

CReceiveBuffer::CReceiveBuffer() : m_pBuffer(kDefaultBufferSize, kFillByte) {}

CReceiveBuffer::~CReceiveBuffer() { StopDump(); }

void CReceiveBuffer::SetDumpDirectory(const std::string& dir) { DumpDir() = dir; }
const std::string& CReceiveBuffer::DumpDirectory() { return DumpDir(); }

bool CReceiveBuffer::SetBufferSize(uint32_t nSize)
{
    if (nSize == m_nBufferSize)
        return true;
    if (nSize < kMinBufferSize || nSize > kMaxBufferSize) {
        ReportError("Buffer size must be between " + std::to_string(kMinBufferSize) + " and " +
                    std::to_string(kMaxBufferSize) + " bytes");
        return false;
    }
    std::vector<uint8_t> fresh(nSize, kFillByte);
    std::copy_n(m_pBuffer.begin(), std::min(m_nBufferSize, nSize), fresh.begin());
    m_pBuffer.swap(fresh);
    m_nBufferSize = nSize;
    // The next read must have room: an index past the end starts over.
    if (m_nWriteIndex >= m_nBufferSize)
        m_nWriteIndex = 0;
    return true;
}

// ---- dump files -------------------------------------------------------------

std::string CReceiveBuffer::WithoutDots(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '.')
            out += c;
    return out;
}

std::string CReceiveBuffer::SanitiseStem(const std::string& stem)
{
    std::string out;
    out.reserve(stem.size());
    for (char c : stem) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // A stem made only of dots would name the directory or its parent.
    if (out.find_first_not_of('.') == std::string::npos)
        out.insert(out.begin(), '_');
    const size_t room = NAME_MAX - std::strlen("9999.hex");
    if (out.size() > room)
        out.resize(room);
    return out;
}

bool CReceiveBuffer::StartDump()
{
    StopDump();
    const std::string stem = SanitiseStem(DumpStem());
    const std::string& dir = DumpDir();
    for (int n = 0; n <= kMaxDumpNumber; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d.hex", n);
        const std::string name = stem + number;
        const std::string path = dir.empty() ? name : dir + "/" + name;
        // Exclusive create: a file that exists, or appears meanwhile, is never
        // overwritten; the next number is tried instead.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_pDumpFile = fd;
            m_strDumpName = name;
            return true;
        }
        if (errno != EEXIST) {
            ReportError(DumpText(errno));
            return false;
        }
    }
    ReportError("Dump : no free file name for " + stem);
    return false;
}

void CReceiveBuffer::StopDump()
{
    if (m_pDumpFile >= 0)
        ::close(m_pDumpFile);
    m_pDumpFile = -1;
    m_strDumpName.clear();
}

std::string CReceiveBuffer::GetDumpName() const { return m_pDumpFile >= 0 ? m_strDumpName : "Not recording"; }

void CReceiveBuffer::Record(const uint8_t* data, size_t n)
{
    if (!m_bRecording || m_pDumpFile < 0)
        return;
    while (n > 0) {
        const ssize_t w = ::write(m_pDumpFile, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A dump that cannot take the bytes is closed, so the status shows
            // "Not recording" instead of a recording that silently lost data.
            const int err = w < 0 ? errno : ENOSPC;
            StopDump();
            ReportError(DumpText(err));
            return;
        }
        data += w;
        n -= size_t(w);
    }
}

// ---- receiving --------------------------------------------------------------

CReceiveBuffer::ReadOutcome CReceiveBuffer::ReceiveStream(const Reader& read)
{
    ReadOutcome out;
    for (int calls = 0;; ++calls) {
        if (calls >= kReadBudgetCalls || out.bytes >= kReadBudgetBytes) {
            out.end = ReadEnd::Budget;
            return out;
        }
        const uint32_t room = m_nBufferSize - m_nWriteIndex; // > 0: index < size always
        const int n = read(m_pBuffer.data() + m_nWriteIndex, int(std::min<uint32_t>(room, INT_MAX)));
        if (n < 0) {
            out.error = wb::LastSocketError();
            out.end = out.error == wb::kWsaEWOULDBLOCK ? ReadEnd::Drained : ReadEnd::Failed;
            return out;
        }
        if (n == 0) {
            out.end = ReadEnd::PeerClosed;
            return out;
        }
        Record(m_pBuffer.data() + m_nWriteIndex, size_t(n));
        m_nReceived += uint32_t(n);
        out.bytes += uint32_t(n);
        if (m_bRing) {
            m_nWriteIndex += uint32_t(n);
            if (m_nWriteIndex >= m_nBufferSize)
                m_nWriteIndex -= m_nBufferSize;
        } else {
            m_nWriteIndex = 0;
        }
    }
}

void CReceiveBuffer::Take(const uint8_t* data, uint32_t n)
{
    // The display keeps as much of the datagram as fits the whole buffer.
    n = std::min(n, m_nBufferSize);
    if (!m_bRing) {
        std::copy_n(data, n, m_pBuffer.begin());
        m_nWriteIndex = 0;
        return;
    }
    const uint32_t first = std::min(n, m_nBufferSize - m_nWriteIndex);
    std::copy_n(data, first, m_pBuffer.begin() + m_nWriteIndex);
    std::copy_n(data + first, n - first, m_pBuffer.begin());
    m_nWriteIndex += n;
    if (m_nWriteIndex >= m_nBufferSize)
        m_nWriteIndex -= m_nBufferSize;
}

CReceiveBuffer::ReadOutcome CReceiveBuffer::ReceiveDatagrams(const Reader& read)
{
    ReadOutcome out;
    if (m_scratch.size() != size_t(kDatagramMax))
        m_scratch.resize(kDatagramMax);
    for (int calls = 0;; ++calls) {
        if (calls >= kReadBudgetCalls || out.bytes >= kReadBudgetBytes) {
            out.end = ReadEnd::Budget;
            return out;
        }
        const int n = read(m_scratch.data(), kDatagramMax);
        if (n < 0) {
            out.error = wb::LastSocketError();
            out.end = out.error == wb::kWsaEWOULDBLOCK ? ReadEnd::Drained : ReadEnd::Failed;
            return out;
        }
        // A datagram of 0 bytes is a datagram, not an end of stream.
        Record(m_scratch.data(), size_t(n));
        m_nReceived += uint32_t(n);
        out.bytes += uint32_t(n);
        Take(m_scratch.data(), uint32_t(n));
    }
}

void ShowReadOutcome(CModule& module, const CReceiveBuffer::ReadOutcome& r)
{
    if (r.end == CReceiveBuffer::ReadEnd::PeerClosed && r.bytes == 0)
        return;
    wb::ScopedLock lock(module.m_mutex);
    if (r.end == CReceiveBuffer::ReadEnd::Failed)
        module.m_strError = GetWinSockErrorText(r.error);
    module.m_strState = kStateReceivingData;
}
