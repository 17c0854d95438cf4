/*
 * Exercises CReceiveBuffer through a subclass that fixes the dump-file stem, collects reported
 * errors and says whether another link follows, feeding it from scripted stream and datagram
 * readers instead of sockets. Stream tests check where each read lands in ring and overwrite
 * modes, that small buffers still get few large reads, and that one call stops at a read budget.
 * Datagram tests check that every datagram is counted and dumped whole while only what fits shows
 * in the buffer. Further tests cover resizing, dump-file numbering, name sanitising, write
 * failures and the Off, Waiting and Writing recording states, with the static dump directory
 * pointed at a temporary directory per test.
 */
#include "engine/Receive.h"
#include "engine/ReceiveBuffer.h"
#include "TempDir.h"
#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>

namespace {
using ReadEnd = CReceiveBuffer::ReadEnd;

// A receive buffer with a fixed stem that keeps the errors it reports.
class TestBuffer : public CReceiveBuffer {
public:
    // Dump files are named from this stem plus a number, so the first dump in an empty directory
    // is test_000.hex.
    std::string stem = "test_";
    // One entry per ReportError call; the tests assert exactly one message for each refused size
    // or failed dump.
    std::vector<std::string> errors;
    // Returned by HasNextLink: when true, a dump file that fails leaves recording waiting for the
    // next link instead of turning it off.
    bool nextLink = false; // a receiver's link is followed by another

protected:
    std::string DumpStem() override { return stem; }
    void ReportError(const std::string& text) override { errors.push_back(text); }
    bool HasNextLink() const override { return nextLink; }
};

// What a fake socket hands out: bytes (taken as a stream or as one datagram),
// an end of stream, or an error code.
struct Step {
    std::string bytes;
    int error = 0; // nonzero: the read fails with this code
    bool eof = false;
};

// A stream socket: a read takes at most what was asked for, the rest of a
// chunk stays for the next read (as TCP does). No steps left: would block.
struct FakeStream {
    std::deque<Step> steps;
    // Counts every call, including the final would-block one, so a test can bound how many reads
    // one receive made.
    int reads = 0;
    int operator()(void* p, int len)
    {
        ++reads;
        if (steps.empty()) {
            // With no steps left the read reports would-block, which ends ReceiveStream as
            // Drained.
            wb::SetLastSocketError(wb::kWsaEWOULDBLOCK);
            return -1;
        }
        Step& s = steps.front();
        // An error step is consumed, so a later read sees the step after it.
        if (s.error) {
            wb::SetLastSocketError(s.error);
            steps.pop_front();
            return -1;
        }
        // An end-of-stream step is never removed, so every later read also returns 0.
        if (s.eof)
            return 0;
        // Takes at most len bytes: a 5-byte chunk read with len 2 returns 2 and leaves 3 for the
        // next call.
        const int n = std::min<int>(len, int(s.bytes.size()));
        std::memcpy(p, s.bytes.data(), size_t(n));
        s.bytes.erase(0, size_t(n));
        if (s.bytes.empty())
            steps.pop_front();
        return n;
    }
};

// The first n bytes of the display buffer as a string; n must not exceed the buffer's size.
std::string Shown(const CReceiveBuffer& b, size_t n) { return std::string(b.m_pBuffer.begin(), b.m_pBuffer.begin() + long(n)); }

class ReceiveBufferTest : public ::testing::Test {
protected:
    // The dump directory is static state shared by every buffer, so each test points it at its own
    // temporary directory and TearDown clears it.
    void SetUp() override { CReceiveBuffer::SetDumpDirectory(dir.path()); }
    void TearDown() override { CReceiveBuffer::SetDumpDirectory(""); }
    wbtest::TempDir dir;
};
} // namespace

TEST_F(ReceiveBufferTest, StreamDisplayRulesAndCount)
{
    // Newly sized buffer bytes hold 0xAB (see the BufferSize test), so this byte marks a position
    // no read has written.
    const std::string ab(1, char(0xAB));
    struct Case {
        const char* what;
        bool ring;
        uint32_t size;
        std::vector<Step> steps;
        std::string shown; // the start of the buffer afterwards
        uint32_t index;
        uint64_t received;
        ReadEnd end;
    };
    // Ring of 12: "abcdefghij" fills 0..9; the next read is limited to the 2 bytes before the end,
    // so "AB" lands at 10..11 and the index wraps to 0; the following read puts "CDE" at 0..2,
    // leaving index 3 and 15 received. In overwrite mode every chunk starts at 0, so "01234567"
    // covers the start of "ABCDEfghij".
    const Case cases[] = {
        {"overwrite: every chunk at 0", false, 1500, {{"abcdefghij"}, {"ABCDE"}, {"01234567"}},
         "01234567ij" + ab, 0, 23, ReadEnd::Drained},
        {"ring filled to its end", true, 20, {{"abcdefghij"}, {"ABCDE"}, {"01234"}},
         "abcdefghijABCDE01234", 0, 20, ReadEnd::Drained},
        {"ring read never crosses the end", true, 12, {{"abcdefghij"}, {"ABCDE"}},
         "CDEdefghijAB", 3, 15, ReadEnd::Drained},
        {"a first read of 0 changes nothing", true, 1500, {{"", 0, true}}, ab + ab, 0, 0, ReadEnd::PeerClosed},
        {"data, then end of stream", true, 1500, {{"xyz"}, {"", 0, true}}, "xyz" + ab, 3, 3, ReadEnd::PeerClosed},
        {"a failed read ends the loop", true, 1500, {{"xy"}, {"", wb::kWsaECONNRESET}}, "xy" + ab, 2, 2,
         ReadEnd::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBuffer b;
        b.m_bRing = c.ring;
        ASSERT_TRUE(b.SetBufferSize(c.size));
        FakeStream fake{std::deque<Step>(c.steps.begin(), c.steps.end())};
        const auto r = b.ReceiveStream(std::ref(fake));
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(Shown(b, c.shown.size()), c.shown);
        EXPECT_EQ(b.m_nWriteIndex, c.index);
        EXPECT_EQ(b.m_nReceived, c.received);
        // Only the failing case scripts ECONNRESET, and the result must carry that code.
        if (c.end == ReadEnd::Failed) {
            EXPECT_EQ(r.error, wb::kWsaECONNRESET);
        }
    }
}

TEST_F(ReceiveBufferTest, LargeReadsLeaveTheBufferAsReadsOfItsOwnSizeWould)
{
    // The reference: each chunk the socket holds is taken by reads of at most
    // the room up to the buffer's end, the first at the write index, the next
    // after it (ring) or at 0 (overwrite); every read is counted and recorded.
    struct Reference {
        std::vector<uint8_t> buf;
        uint32_t index;
        bool ring;
        uint64_t received = 0;
        // Lays n bytes out as stream reads would: size 7, index 6, a 5-byte chunk puts 1 byte at
        // 6, the index becomes 0, and the other 4 go to 0..3, leaving index 4 in ring mode and 0
        // in overwrite.
        void Take(const uint8_t* d, size_t n)
        {
            while (n > 0) {
                const size_t take = std::min(n, buf.size() - index);
                std::copy_n(d, take, buf.begin() + index);
                received += take;
                index = ring ? uint32_t((index + take) % buf.size()) : 0;
                d += take;
                n -= take;
            }
        }
    };
    // Sizes run from 1 byte to past 65536 on both sides, so chunks are often many times the
    // buffer.
    const uint32_t sizes[] = {1, 7, 1500, 65535, 65536, 65537, 100000, 300000};
    // Each row is one scenario of five chunks, from single bytes to chunks larger than most buffer
    // sizes.
    const size_t chunks[][5] = {
        {1, 2, 3, 4, 5},
        {1500, 1500, 3000, 1499, 1501},
        {65536, 65537, 131072, 7, 65535},
        {200000, 3, 99999, 70000, 1},
    };
    uint32_t seed = 1;
    for (uint32_t size : sizes)
        for (bool ring : {true, false})
            for (const auto& lengths : chunks)
                for (uint32_t start : {0u, size / 2, size - 1}) {
                    SCOPED_TRACE(testing::Message() << "size " << size << (ring ? " ring" : " overwrite")
                                                    << " chunks from " << lengths[0] << " index " << start);
                    TestBuffer b;
                    ASSERT_TRUE(b.SetBufferSize(size));
                    // A known pattern makes any byte written at a wrong place show up when the
                    // whole buffer is compared with the reference.
                    std::generate(b.m_pBuffer.begin(), b.m_pBuffer.end(), [&] { return uint8_t(seed++ * 37); });
                    // A write index left by ring mode also starts an overwrite.
                    b.m_nWriteIndex = start;
                    b.m_bRing = ring;
                    b.m_bRecording = 1;
                    // The dump must get every chunk byte in order, whatever the display keeps.
                    ASSERT_TRUE(b.StartDump());
                    Reference ref{b.m_pBuffer, start, ring};
                    FakeStream fake;
                    std::vector<uint8_t> all;
                    for (size_t n : lengths) {
                        const auto bytes = wbtest::RandomBytes(n, seed++);
                        ref.Take(bytes.data(), bytes.size());
                        fake.steps.push_back({std::string(bytes.begin(), bytes.end())});
                        all.insert(all.end(), bytes.begin(), bytes.end());
                    }
                    // ReceiveStream returns Budget when it stops on its read budget, so it is
                    // called again until the fake runs dry; std::ref keeps the fake's steps and
                    // read count shared across the calls.
                    while (b.ReceiveStream(std::ref(fake)).end == ReadEnd::Budget) {
                    }
                    EXPECT_EQ(b.m_nReceived, ref.received);
                    EXPECT_EQ(b.m_nWriteIndex, ref.index);
                    EXPECT_TRUE(b.m_pBuffer == ref.buf) << "the display differs";
                    // The bound allows one read per kStreamReadSize bytes, one per chunk for its
                    // tail and two spare, so a 200000-byte chunk in a 1-byte buffer must still
                    // take a handful of reads, not 200000.
                    EXPECT_LE(fake.reads, int(std::size(lengths) + all.size() / CReceiveBuffer::kStreamReadSize + 2))
                        << "a small buffer must not make the reads small";
                    b.StopDump();
                    EXPECT_EQ(wbtest::ReadFile(dir.file("test_000.hex")), all);
                    // Removing the dump lets the next iteration start again at number 000.
                    std::filesystem::remove(dir.file("test_000.hex"));
                }
}

TEST_F(ReceiveBufferTest, OneNotificationReadsABoundedAmount)
{
    // A socket that never runs dry must not keep the notification forever.
    for (uint32_t size : {1u, 1500u, 4u * 1024u * 1024u}) {
        TestBuffer b;
        ASSERT_TRUE(b.SetBufferSize(size));
        int reads = 0;
        // This reader fills whatever length is asked and never reports would-block, so only the
        // budget can end the call.
        const auto r = b.ReceiveStream([&](void* p, int len) {
            ++reads;
            std::memset(p, 1, size_t(len));
            return len;
        });
        EXPECT_EQ(r.end, ReadEnd::Budget) << size;
        EXPECT_LE(reads, CReceiveBuffer::kReadBudgetCalls);
        // The byte count may exceed kReadBudgetBytes by up to the buffer size, room for the read
        // that crosses the budget.
        EXPECT_LE(r.bytes, CReceiveBuffer::kReadBudgetBytes + size);
        EXPECT_EQ(b.m_nReceived, r.bytes);
    }
    TestBuffer b;
    // A datagram reader that returns one byte forever must end on the budget too.
    const auto r = b.ReceiveDatagrams([](void*, int) { return 1; });
    EXPECT_EQ(r.end, ReadEnd::Budget);
}

TEST_F(ReceiveBufferTest, DatagramsAreCountedAndRecordedWhole)
{
    TestBuffer b;
    b.m_bRing = 1;
    b.m_bRecording = 1;
    ASSERT_TRUE(b.StartDump());
    std::deque<std::vector<uint8_t>> queue;
    std::vector<uint8_t> all;
    // Datagrams of 20 and 30 bytes land back to back from 0 in ring mode, leaving the write index
    // at 50.
    for (size_t n : {20, 30}) {
        queue.push_back(wbtest::RandomBytes(n, uint32_t(n)));
        all.insert(all.end(), queue.back().begin(), queue.back().end());
    }
    auto reader = [&](void* p, int len) {
        if (queue.empty()) {
            wb::SetLastSocketError(wb::kWsaEWOULDBLOCK);
            return -1;
        }
        auto d = std::move(queue.front());
        queue.pop_front();
        EXPECT_GE(len, int(d.size())); // whole, never truncated
        std::memcpy(p, d.data(), d.size());
        return int(d.size());
    };
    b.ReceiveDatagrams(reader);
    EXPECT_EQ(b.m_nReceived, 50u);
    EXPECT_EQ(b.m_nWriteIndex, 50u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), b.m_pBuffer.begin()));

    // 600 bytes with 550 left before the end wrap around; 3000 bytes in a
    // 1500-byte buffer show their first 1500. Both are counted and dumped whole.
    b.m_nWriteIndex = 950;
    for (size_t n : {600, 3000, 65507}) {
        queue.push_back(wbtest::RandomBytes(n, uint32_t(n)));
        all.insert(all.end(), queue.back().begin(), queue.back().end());
    }
    // Copied before reading, since the reader moves datagrams out of the queue.
    const auto first = queue[0];
    const auto second = queue[1];
    // The checks run inside the reader, just before each next datagram is read, so they see the
    // buffer as the previous datagram left it.
    b.ReceiveDatagrams([&](void* p, int len) {
        if (queue.size() == 2) { // the 600 bytes: 550 up to the end, 50 from 0
            EXPECT_TRUE(std::equal(first.begin(), first.begin() + 550, b.m_pBuffer.begin() + 950));
            EXPECT_TRUE(std::equal(first.begin() + 550, first.end(), b.m_pBuffer.begin()));
            EXPECT_EQ(b.m_nWriteIndex, 50u);
        } else if (queue.size() == 1) { // the 3000 bytes: their first 1500, from 50 round to 50
            EXPECT_TRUE(std::equal(second.begin(), second.begin() + 1450, b.m_pBuffer.begin() + 50));
            EXPECT_TRUE(std::equal(second.begin() + 1450, second.begin() + 1500, b.m_pBuffer.begin()));
            EXPECT_EQ(b.m_nWriteIndex, 50u);
        }
        return reader(p, len);
    });
    // The 65507-byte datagram, far larger than the buffer, still counts in full:
    // 20+30+600+3000+65507 bytes.
    EXPECT_EQ(b.m_nReceived, all.size());
    b.StopDump();
    EXPECT_EQ(wbtest::ReadFile(dir.file("test_000.hex")), all);
}

TEST_F(ReceiveBufferTest, DatagramsShowAsTheReferenceLaysThem)
{
    // The reference: a datagram shows as far as the whole buffer holds it,
    // from the write index on round the end (ring) or from 0 (overwrite).
    struct Reference {
        std::vector<uint8_t> buf;
        uint32_t index;
        bool ring;
        void Take(const std::vector<uint8_t>& d)
        {
            // In overwrite mode a datagram starts at 0 even when the write index was left
            // elsewhere.
            if (!ring)
                index = 0;
            // Only as many bytes as the buffer holds are shown: size 7 and a 10-byte datagram show
            // its first 7, wrapping from the index.
            const size_t n = std::min(d.size(), buf.size());
            for (size_t k = 0; k < n; ++k)
                buf[(index + k) % buf.size()] = d[k];
            // In ring mode a datagram filling the buffer returns the index to where it was: size
            // 7, index 3, n 7 gives (3+7)%7 = 3.
            index = ring ? uint32_t((index + n) % buf.size()) : 0;
        }
    };
    uint32_t seed = 7;
    for (uint32_t size : {1u, 7u, 1500u})
        for (bool ring : {true, false})
            for (uint32_t start : {0u, size / 2, size - 1}) {
                SCOPED_TRACE(testing::Message() << "size " << size << (ring ? " ring" : " overwrite") << " index "
                                                << start);
                TestBuffer b;
                ASSERT_TRUE(b.SetBufferSize(size));
                std::generate(b.m_pBuffer.begin(), b.m_pBuffer.end(), [&] { return uint8_t(seed++ * 37); });
                b.m_nWriteIndex = start;
                b.m_bRing = ring;
                Reference ref{b.m_pBuffer, start, ring};
                std::deque<std::vector<uint8_t>> queue;
                // Lengths cover an empty datagram, ones one short of, equal to and longer than the
                // buffer, then a short one after them.
                for (size_t n : {size_t(0), size_t(1), size_t(size - 1), size_t(size), size_t(size + 3), size_t(5)})
                    queue.push_back(wbtest::RandomBytes(n, seed++));
                for (const auto& d : queue)
                    ref.Take(d);
                b.ReceiveDatagrams([&](void* p, int) {
                    if (queue.empty()) {
                        wb::SetLastSocketError(wb::kWsaEWOULDBLOCK);
                        return -1;
                    }
                    const auto d = std::move(queue.front());
                    queue.pop_front();
                    // An empty datagram copies nothing and returns 0, which must count as a
                    // datagram and not end the loop, as the reference's later datagrams show.
                    if (!d.empty())
                        std::memcpy(p, d.data(), d.size());
                    return int(d.size());
                });
                EXPECT_EQ(b.m_nWriteIndex, ref.index);
                EXPECT_TRUE(b.m_pBuffer == ref.buf) << "the display differs";
            }
}

TEST_F(ReceiveBufferTest, BufferSize)
{
    // A default buffer is 1500 bytes, so setting that size keeps the same storage.
    TestBuffer b;
    std::memcpy(b.m_pBuffer.data(), "0123456789", 10);
    const uint8_t* before = b.m_pBuffer.data();
    EXPECT_TRUE(b.SetBufferSize(1500));
    EXPECT_EQ(b.m_pBuffer.data(), before) << "the same size keeps the buffer";

    ASSERT_TRUE(b.SetBufferSize(2000));
    EXPECT_EQ(b.m_pBuffer.size(), 2000u);
    EXPECT_EQ(Shown(b, 10), "0123456789");
    // Growing from 1500 to 2000 keeps the old bytes and fills the 500 new ones with 0xAB.
    EXPECT_EQ(std::count(b.m_pBuffer.begin() + 1500, b.m_pBuffer.end(), 0xAB), 500);

    ASSERT_TRUE(b.SetBufferSize(100));
    EXPECT_EQ(b.m_pBuffer.size(), 100u);
    EXPECT_EQ(Shown(b, 10), "0123456789");

    // Refused: the old buffer stays, the user is told.
    for (uint32_t bad : {0u, CReceiveBuffer::kMaxBufferSize + 1, 0xFFFFFFFFu}) {
        b.errors.clear();
        EXPECT_FALSE(b.SetBufferSize(bad)) << bad;
        EXPECT_EQ(b.m_nBufferSize, 100u);
        EXPECT_EQ(b.m_pBuffer.size(), 100u);
        // Each refusal reports exactly one error and leaves the 100-byte buffer in place.
        ASSERT_EQ(b.errors.size(), 1u);
    }
    // kMaxBufferSize itself and 1 are both accepted.
    EXPECT_TRUE(b.SetBufferSize(CReceiveBuffer::kMaxBufferSize));
    EXPECT_TRUE(b.SetBufferSize(1));

    // Shrinking below the write index: the next receive stays inside.
    TestBuffer r;
    r.m_bRing = 1;
    r.m_nWriteIndex = 1400;
    ASSERT_TRUE(r.SetBufferSize(64));
    // An index past the new end is reset to 0, so 200 ring bytes in 64 end at 200 % 64 = 8.
    EXPECT_EQ(r.m_nWriteIndex, 0u);
    FakeStream fake{{{std::string(200, 'z')}}};
    r.ReceiveStream(std::ref(fake));
    EXPECT_EQ(r.m_nReceived, 200u);
    EXPECT_EQ(r.m_nWriteIndex, 200u % 64u);
}

TEST_F(ReceiveBufferTest, DumpNumbering)
{
    TestBuffer b;
    // A buffer with no open dump names itself "Not recording".
    EXPECT_EQ(b.GetDumpName(), "Not recording");

    // With 000..004 present the next free number is 005.
    for (int i = 0; i < 5; ++i)
        wbtest::Touch(dir.file("test_00" + std::to_string(i) + ".hex"));
    ASSERT_TRUE(b.StartDump());
    EXPECT_EQ(b.GetDumpName(), "test_005.hex");
    b.StopDump();
    EXPECT_EQ(b.GetDumpName(), "Not recording");

    char name[32];
    // 006..998 and 005 are taken, leaving 999 as the only free three-digit number.
    for (int i = 6; i < 1000; ++i)
        if (i != 999) {
            std::snprintf(name, sizeof name, "test_%03d.hex", i);
            wbtest::Touch(dir.file(name));
        }
    wbtest::Touch(dir.file("test_005.hex"));
    ASSERT_TRUE(b.StartDump());
    EXPECT_EQ(b.GetDumpName(), "test_999.hex");

    // All of 000..999 taken: the numbers go on, nothing is overwritten.
    ASSERT_TRUE(b.StartDump());
    // The number grows to four digits rather than reusing one.
    EXPECT_EQ(b.GetDumpName(), "test_1000.hex");
    b.StopDump();
    // The earliest file keeps its earlier contents: no dump wrote into a taken name.
    EXPECT_EQ(wbtest::ReadFile(dir.file("test_000.hex")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ReceiveBufferTest, DumpNamesStayInsideTheDirectory)
{
    struct Case {
        std::string host;
        unsigned port;
        std::string expect; // empty: only checked to be inside and short enough
    };
    // Dots are dropped and '/' or a newline become '_', then "_port_number.hex" follows; so "../x"
    // becomes "_x" and ".." becomes nothing.
    const Case cases[] = {
        {"localhost", 1500, "localhost_1500_000.hex"},
        {"192.168.1.10", 5001, "192168110_5001_000.hex"},
        {"a/b", 1, "a_b_1_000.hex"},
        {"../x", 2, "_x_2_000.hex"},
        {"..", 3, "_3_000.hex"},
        {"/etc/passwd\n", 4, "_etc_passwd__4_000.hex"},
        {std::string(300, 'h'), 5, ""},
        // A long host is cut, never the port or the number.
        {std::string(300, 'g'), 6, std::string(255 - std::strlen("9999.hex") - std::strlen("_6_"), 'g') + "_6_000.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CReceiveModule m(nullptr);
        m.m_strHost = c.host;
        m.m_nPort = c.port;
        // A module's dump stem comes from its host and port, as the expected names show.
        ASSERT_TRUE(m.StartDump()) << m.GetError();
        const std::string name = m.GetDumpName();
        if (!c.expect.empty()) {
            EXPECT_EQ(name, c.expect);
        }
        // In the long 'g' case 255 - 8 - 3 = 244 host bytes plus "_6_000.hex" give 254, leaving
        // room for a four-digit number.
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir.file(name)));
        m.StopDump();
    }
    // Each case left one file of its own, so the directory holds exactly as many as there are
    // cases.
    EXPECT_EQ(dir.names().size(), std::size(cases));
}

TEST_F(ReceiveBufferTest, DumpFailuresAreReportedNotHidden)
{
    TestBuffer b;
    // The directory does not exist, so StartDump must fail and report why.
    CReceiveBuffer::SetDumpDirectory(dir.file("missing"));
    EXPECT_FALSE(b.StartDump());
    ASSERT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.errors[0], "Dump : No such file or directory");
    EXPECT_EQ(b.GetDumpName(), "Not recording");

    // A full disk: the dump is closed and the error told.
    b.errors.clear();
    // Writes to /dev/full always fail with "No space left on device", so the next dump write
    // fails.
    b.m_pDumpFile.Adopt(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(b.m_pDumpFile.IsOpen());
    b.m_bRecording = 1;
    FakeStream fake{{{"abc"}}};
    b.ReceiveStream(std::ref(fake));
    // The bytes are still received and counted though the dump write failed.
    EXPECT_EQ(b.m_nReceived, 3u);
    ASSERT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.errors[0], "Dump : No space left on device");
    EXPECT_EQ(b.GetDumpName(), "Not recording");
}

TEST_F(ReceiveBufferTest, RecordingStateSaysWhetherAFileWillOpen)
{
    using R = CReceiveBuffer::Recording;
    for (const bool nextLink : {false, true}) {
        SCOPED_TRACE(nextLink ? "receiver" : "accepted connection");
        // Each pass records into its own directory, so numbering starts from 000 again.
        wbtest::TempDir files;
        CReceiveBuffer::SetDumpDirectory(files.path());
        TestBuffer b;
        b.nextLink = nextLink;
        auto receive = [&](const char* bytes) {
            FakeStream fake{{{bytes}}};
            b.ReceiveStream(std::ref(fake));
        };
        EXPECT_EQ(b.RecordingState(), R::Off);
        b.m_bRecording = 1;
        ASSERT_TRUE(b.StartDump());
        EXPECT_EQ(b.RecordingState(), R::Writing);

        // A file that cannot take the bytes is closed: only a next link goes on.
        b.m_pDumpFile.Adopt(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        receive("abc");
        EXPECT_EQ(b.RecordingState(), nextLink ? R::Waiting : R::Off);

        // The link's end closes the file; the next link arms the recording,
        // and its first byte opens the next file.
        b.StopDump();
        b.ResumeRecording();
        EXPECT_EQ(b.RecordingState(), R::Waiting);
        receive("de");
        EXPECT_EQ(b.RecordingState(), R::Writing);
        // test_000.hex was opened by StartDump before /dev/full replaced its handle, so the next
        // file is 001.
        EXPECT_EQ(b.GetDumpName(), "test_001.hex");

        // Stopped while it waits for its next file: none opens afterwards.
        b.StopDump();
        b.ResumeRecording();
        ASSERT_EQ(b.RecordingState(), R::Waiting);
        // Clearing m_bRecording before StopDump keeps ResumeRecording from arming recording again.
        b.m_bRecording = 0;
        b.StopDump();
        EXPECT_EQ(b.RecordingState(), R::Off);
        b.ResumeRecording();
        receive("fgh");
        EXPECT_EQ(b.RecordingState(), R::Off);
        // All 3 + 2 + 3 bytes are received, including those that nothing recorded.
        EXPECT_EQ(b.m_nReceived, 8u);
        EXPECT_EQ(files.names(), (std::vector<std::string>{"test_000.hex", "test_001.hex"}));
        // "abc" went to /dev/full, so only "de" reached a file.
        EXPECT_EQ(wbtest::ReadFile(files.file("test_001.hex")), (std::vector<uint8_t>{'d', 'e'}));
    }
    // Restores the fixture's directory, since this test pointed the static directory at its own
    // temporary ones.
    CReceiveBuffer::SetDumpDirectory(dir.path());
}
