#include "engine/ReceiveBuffer.h"

#include "engine/ErrorTexts.h"
#include "engine/Module.h"
#include "platform/SocketErrors.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {
// The longest stem: room is left for the largest number and ".hex".
size_t MaxDumpStem() { return wb::DumpFile::MaxNameLength() - std::char_traits<char>::length("9999.hex"); }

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

std::string CReceiveBuffer::StemAroundHost(const std::string& before, const std::string& host, uint32_t port)
{
    // Built by appending: a literal put in front of a temporary string
    // (insert at 0) makes GCC 12 at -O3 warn of an overlap that cannot happen.
    std::string after = "_";
    after += std::to_string(port);
    after += '_';
    std::string h = WithoutDots(host);
    const size_t fixed = before.size() + after.size();
    const size_t room = MaxDumpStem() > fixed ? MaxDumpStem() - fixed : 0;
    if (h.size() > room)
        h.resize(room);
    return before + h + after;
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
    if (out.size() > MaxDumpStem())
        out.resize(MaxDumpStem());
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
        int err = 0;
        // A file that exists, or appears meanwhile, is never overwritten; the
        // next number is tried instead.
        switch (m_pDumpFile.CreateNew(dir.empty() ? name : dir + "/" + name, err)) {
        case wb::DumpFile::Create::Made:
            m_strDumpName = name;
            return true;
        case wb::DumpFile::Create::NameTaken:
            continue;
        case wb::DumpFile::Create::Failed:
            ReportError(DumpText(err));
            return false;
        }
    }
    ReportError("Dump : no free file name for " + stem);
    return false;
}

void CReceiveBuffer::StopDump()
{
    m_pDumpFile.Close();
    m_strDumpName.clear();
    m_bDumpOnData = false;
}

void CReceiveBuffer::ResumeRecording() { m_bDumpOnData = m_bRecording && !IsDumpOpen(); }

std::string CReceiveBuffer::GetDumpName() const { return IsDumpOpen() ? m_strDumpName : "Not recording"; }

CReceiveBuffer::Recording CReceiveBuffer::RecordingState() const
{
    if (IsDumpOpen())
        return Recording::Writing;
    // Armed for this link's first byte, or (between links, or after a file
    // failed on this one) for the next link's.
    if (m_bRecording && (m_bDumpOnData || HasNextLink()))
        return Recording::Waiting;
    return Recording::Off;
}

void CReceiveBuffer::Record(const uint8_t* data, size_t n)
{
    if (!m_bRecording || n == 0)
        return;
    // A resumed recording opens its file now; a file that cannot be made is
    // reported once, and the next link tries again.
    if (!IsDumpOpen() && (!m_bDumpOnData || !StartDump()))
        return;
    if (const int err = m_pDumpFile.Write(data, n)) {
        // A dump that cannot take the bytes is closed, so the status shows
        // "Not recording" instead of a recording that silently lost data.
        StopDump();
        ReportError(DumpText(err));
    }
}

// ---- receiving --------------------------------------------------------------

uint8_t* CReceiveBuffer::Scratch()
{
    // One for all the receiving modules of a thread (they all read on the
    // GUI thread, one notification at a time), so a thousand connections do
    // not each hold one; a read is laid out or recorded before the next.
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < size_t(kScratchSize))
        scratch.resize(kScratchSize);
    return scratch.data();
}

CReceiveBuffer::ReadOutcome CReceiveBuffer::ReceiveStream(const Reader& read)
{
    ReadOutcome out;
    for (int calls = 0;; ++calls) {
        // Room for a whole piece up to the buffer's end: read straight into
        // the display, as the display rules read. Else read a piece into the
        // scratch and lay it out afterwards; in overwrite mode the piece ends
        // where one of the display's own reads would, so the next piece goes
        // on as they would.
        const uint32_t room = m_nBufferSize - m_nWriteIndex; // > 0: index < size always
        const bool direct = room >= kStreamReadSize;
        uint32_t ask = std::min<uint32_t>(room, INT_MAX);
        if (!direct)
            ask = m_bRing ? kStreamReadSize : room + (kStreamReadSize - room) / m_nBufferSize * m_nBufferSize;
        // A piece that could pass the budget waits for the next notification,
        // so a notification never takes (and writes) more than it used to.
        if (calls >= kReadBudgetCalls || out.bytes >= kReadBudgetBytes ||
            (out.bytes > 0 && !direct && out.bytes + ask > kReadBudgetBytes)) {
            out.end = ReadEnd::Budget;
            return out;
        }
        uint8_t* into = direct ? m_pBuffer.data() + m_nWriteIndex : Scratch();
        const int n = read(into, int(ask));
        if (n < 0) {
            out.error = wb::LastSocketError();
            out.end = out.error == wb::kWsaEWOULDBLOCK ? ReadEnd::Drained : ReadEnd::Failed;
            return out;
        }
        if (n == 0) {
            out.end = ReadEnd::PeerClosed;
            return out;
        }
        Record(into, size_t(n));
        m_nReceived += uint32_t(n);
        out.bytes += uint32_t(n);
        if (direct)
            Advance(uint32_t(n));
        else
            Lay(into, uint32_t(n));
    }
}

void CReceiveBuffer::Advance(uint32_t n)
{
    if (m_bRing) {
        m_nWriteIndex += n;
        if (m_nWriteIndex >= m_nBufferSize)
            m_nWriteIndex -= m_nBufferSize;
    } else {
        m_nWriteIndex = 0;
    }
}

void CReceiveBuffer::Lay(const uint8_t* data, uint32_t n)
{
    // The display rules would have read these bytes in turn, each read taking
    // at most the room up to the buffer's end: the first at the write index,
    // the next ones after it (ring) or at 0 (overwrite). Only what the last
    // of those reads leave visible is copied; it lies within the last `size`
    // bytes.
    const uint32_t size = m_nBufferSize;
    uint8_t* buf = m_pBuffer.data();
    if (m_bRing) {
        // Byte k of the piece shows at (index + k) modulo the size.
        if (n > size) {
            const uint32_t skip = n - size;
            m_nWriteIndex = uint32_t((uint64_t(m_nWriteIndex) + skip) % size);
            data += skip;
            n = size;
        }
        PutAtIndex(data, n);
        return;
    }
    // Overwrite: a first read at the index, then reads of a whole buffer at
    // 0; the last shows at 0 and the whole-buffer read before it behind it.
    const uint32_t first = std::min(n, size - m_nWriteIndex);
    const uint32_t rest = n - first;
    if (rest < size)
        std::copy_n(data, first, buf + m_nWriteIndex);
    if (rest > 0) {
        const uint32_t last = rest % size ? rest % size : size;
        if (rest > last)
            std::copy_n(data + n - size, size - last, buf + last);
        std::copy_n(data + n - last, last, buf);
    }
    m_nWriteIndex = 0;
}

void CReceiveBuffer::PutAtIndex(const uint8_t* data, uint32_t n)
{
    const uint32_t head = std::min(n, m_nBufferSize - m_nWriteIndex);
    std::copy_n(data, head, m_pBuffer.data() + m_nWriteIndex);
    std::copy_n(data + head, n - head, m_pBuffer.data());
    Advance(n);
}

void CReceiveBuffer::Take(const uint8_t* data, uint32_t n)
{
    // The display keeps as much of the datagram as fits the whole buffer;
    // in overwrite mode every datagram shows from 0.
    if (!m_bRing)
        m_nWriteIndex = 0;
    PutAtIndex(data, std::min(n, m_nBufferSize));
}

CReceiveBuffer::ReadOutcome CReceiveBuffer::ReceiveDatagrams(const Reader& read)
{
    ReadOutcome out;
    uint8_t* scratch = Scratch();
    for (int calls = 0;; ++calls) {
        if (calls >= kReadBudgetCalls || out.bytes >= kReadBudgetBytes) {
            out.end = ReadEnd::Budget;
            return out;
        }
        const int n = read(scratch, kDatagramMax);
        if (n < 0) {
            out.error = wb::LastSocketError();
            out.end = out.error == wb::kWsaEWOULDBLOCK ? ReadEnd::Drained : ReadEnd::Failed;
            return out;
        }
        // A datagram of 0 bytes is a datagram, not an end of stream.
        Record(scratch, size_t(n));
        m_nReceived += uint32_t(n);
        out.bytes += uint32_t(n);
        Take(scratch, uint32_t(n));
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
