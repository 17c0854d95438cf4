#pragma once
// The receive machinery shared by the modules that play the receiving end
// (accepted listener connections and the TCP and UDP receivers): a display
// buffer the socket fills, a running byte count and an optional dump file
// that takes every received byte as it arrives.
//
// All of it runs on the GUI thread (socket notifications and view handlers);
// the timer thread never touches it, so nothing here is locked.
//
// Modules inherit it next to CModule, so views reach the fields by their
// usual names. A module says what its dump files are called (DumpStem) and
// where failures go (ReportError, normally its last-error text).
#include "platform/DumpFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CModule;

class CReceiveBuffer {
public:
    static constexpr uint32_t kDefaultBufferSize = 1500;
    static constexpr uint32_t kMinBufferSize = 1;
    static constexpr uint32_t kMaxBufferSize = 16u * 1024u * 1024u;
    static constexpr uint8_t kFillByte = 0xAB;
    // One notification reads at most this much (or this many times) before it
    // returns to the event loop, so a flood never freezes the window; the
    // socket stays readable and the rest comes with the next notification.
    static constexpr uint64_t kReadBudgetBytes = 1024u * 1024u;
    static constexpr int kReadBudgetCalls = 1024;
    // A stream is read in pieces of at least this size whatever the display
    // buffer's size, so recording keeps pace with the socket: a smaller
    // buffer takes the piece as the reads of its own size would have left it.
    static constexpr uint32_t kStreamReadSize = 64u * 1024u;
    // A datagram is taken whole into a scratch buffer of this size.
    static constexpr int kDatagramMax = 65536;
    static constexpr int kScratchSize = kDatagramMax > int(kStreamReadSize) ? kDatagramMax : int(kStreamReadSize);
    // Dump numbers go on past 999 rather than overwrite a file, up to here.
    static constexpr int kMaxDumpNumber = 9999;

    CReceiveBuffer();
    virtual ~CReceiveBuffer();
    CReceiveBuffer(const CReceiveBuffer&) = delete;
    CReceiveBuffer& operator=(const CReceiveBuffer&) = delete;

    // Gives the buffer a new size, keeping the first min(old, new) bytes and
    // filling the rest with 0xAB. Sizes outside 1 byte .. 16 MiB are refused
    // (error reported, old buffer kept). A write index that would fall outside
    // the smaller buffer starts again at 0.
    bool SetBufferSize(uint32_t nSize);

    // Opens a new dump file under the first free name "<stem>NNN.hex"; an
    // existing file is never overwritten. False (error reported) on failure.
    bool StartDump();
    // Closes the dump file; m_bRecording is left to the caller.
    void StopDump();
    // The link is up again after its end closed a recording: when the user
    // still records, the next numbered file opens with the first byte that
    // arrives, so a link that brings nothing leaves no file.
    void ResumeRecording();
    // "Not recording", or the name of the open dump file.
    std::string GetDumpName() const;
    bool IsDumpOpen() const { return m_pDumpFile.IsOpen(); }

    // What the user's recording does now, for the forms: Off (not
    // recording, or the recording ended with a link that has no next one),
    // Writing (a dump file is open: GetDumpName names it) or Waiting (the
    // user records, but no file is open: the next one opens with the first
    // byte that comes, on this link once it is armed, else on the next
    // link). Stopping it (m_bRecording 0, StopDump) disarms it.
    enum class Recording { Off, Writing, Waiting };
    Recording RecordingState() const;

    // Where dump files go: the current directory when empty (the default).
    static void SetDumpDirectory(const std::string& dir);
    static const std::string& DumpDirectory();

    // Turns a stem into something safe as a file name inside the dump
    // directory: no path separators or control characters, short enough that
    // the numbered name fits NAME_MAX. Ordinary stems come back unchanged.
    static std::string SanitiseStem(const std::string& stem);
    // The text with every '.' removed (how hosts enter dump names).
    static std::string WithoutDots(const std::string& text);
    // `before`, the host without dots, then "_<port>_": the host part is cut
    // when the whole would not fit a file name, so the port and the number
    // always stay.
    static std::string StemAroundHost(const std::string& before, const std::string& host, uint32_t port);

    // How one notification's reading ended.
    enum class ReadEnd {
        Drained,    // the socket had no more (would block)
        PeerClosed, // a read returned 0: nothing changes, the close notification follows
        Failed,     // a read failed: error holds its sockets code
        Budget,     // the per-notification budget was used up; more may be waiting
    };
    struct ReadOutcome {
        ReadEnd end = ReadEnd::Drained;
        int error = 0;
        uint64_t bytes = 0;
    };
    // Reads up to `length` bytes into `buffer`: the count, 0 at end of stream,
    // or -1 with the sockets code in wb::LastSocketError().
    using Reader = std::function<int(void* buffer, int length)>;

    // A byte stream: each read is counted and recorded, and lands in the
    // display buffer where the display rules put it (at 0, or after the
    // previous one up to the end of the buffer in ring mode).
    ReadOutcome ReceiveStream(const Reader& read);
    // Datagrams: each is read whole, counted and recorded whole, then shown
    // back to back in the display buffer.
    ReadOutcome ReceiveDatagrams(const Reader& read);

    // The fields the views read and set.
    std::vector<uint8_t> m_pBuffer;
    uint32_t m_bRing = 0;
    uint32_t m_bFreeze = 0;
    uint32_t m_bRecording = 0;
    uint64_t m_nReceived = 0; // 64 bits: a long recording passes 4 GiB
    uint32_t m_nBufferSize = kDefaultBufferSize;
    uint32_t m_nWriteIndex = 0;
    wb::DumpFile m_pDumpFile; // the open dump file, if any

protected:
    // The dump-file name before its number, e.g. "localhost_1500_".
    virtual std::string DumpStem() = 0;
    // A failure the user must learn of (dump create or write, bad size).
    virtual void ReportError(const std::string& text) = 0;
    // The module's link is followed by another once it ends (a receiver
    // connects again and its recording resumes); an accepted connection's
    // ends for good.
    virtual bool HasNextLink() const { return false; }

private:
    void Take(const uint8_t* data, uint32_t n);
    void Lay(const uint8_t* data, uint32_t n);
    void Advance(uint32_t n);
    // Copies n bytes (at most the buffer's size) to the write index, going on
    // at 0 past the end, then advances the index over them.
    void PutAtIndex(const uint8_t* data, uint32_t n);
    static uint8_t* Scratch(); // where datagrams and pieces for small buffers are read
    void Record(const uint8_t* data, size_t n);

    std::string m_strDumpName;
    bool m_bDumpOnData = false; // the next byte opens a dump file (ResumeRecording)
};

// What one notification's reading came to, in the receiving module's texts:
// "Receiving data", and the error when a read failed. A peer's close with
// nothing read changes nothing; the close notification ends the link.
void ShowReadOutcome(CModule& module, const CReceiveBuffer::ReadOutcome& r);
