// The forms of the receiving modules against real loopback peers: the hex
// view of the receive buffer (overwrite and ring, freeze and run), resizing,
// dump files started and stopped from the form, recording across a lost and
// regained peer, and the connection form's Disconnect.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "controls/Dlu.h"
#include "controls/HexEdit.h"
#include "engine/Listen.h"
#include "engine/Receive.h"
#include "views/ListenView.h"
#include "views/ReceiveBufferForm.h"
#include "views/ReceiveView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>

#include <algorithm>
#include <cstring>

using namespace wbtest;

namespace {

// Dump files of one test go to a fresh directory.
struct DumpDir {
    // Declared first, so the directory exists before the constructor body points dumps at it. The
    // destructor body resets the dump directory before this member is destroyed, so no later test
    // writes into a removed directory.
    TempDir dir;
    DumpDir() { CReceiveBuffer::SetDumpDirectory(dir.path()); }
    ~DumpDir() { CReceiveBuffer::SetDumpDirectory(std::string()); }
};

// Both casts are reference dynamic_casts, so a form or module of another kind throws std::bad_cast
// instead of yielding a null reference.
CReceiveBufferForm& Rx(ModuleAndForm& mf) { return dynamic_cast<CReceiveBufferForm&>(mf.view()); }
CReceiveBuffer& Buf(ModuleAndForm& mf) { return dynamic_cast<CReceiveBuffer&>(*mf.module); }

// Copies the first bytes the hex editor displays, clamped to the editor's Length. A shorter editor
// gives a shorter vector, so comparisons fail instead of reading past the data; for example, n =
// 10 with Length 1500 gives 10 bytes.
std::vector<uint8_t> Shown(CReceiveBufferForm& f, size_t n)
{
    const CHexEditBase* hex = f.HexEdit();
    return std::vector<uint8_t>(hex->Data(), hex->Data() + std::min<size_t>(n, hex->Length()));
}

// Consecutive byte values that wrap modulo 256, so each chunk in a test can be told apart by its
// first value; Bytes(3, 0xFE) is FE FF 00.
std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// A TCP receiver connected (through its form's button) to a loopback peer.
struct ConnectedReceiver {
    LoopbackListener peer;
    // The lambda reads peer.port() through this, which works only because peer is declared above
    // mf and so is constructed first.
    ModuleAndForm mf{kTypeReceive, [this](CModule& m) {
                         m.m_strHost = "127.0.0.1";
                         m.m_nPort = peer.port();
                     }};
    ConnectedReceiver()
    {
        // The peer accepts before the wait on m_bConnected. The final UpdateControls is what makes
        // the form show the connected captions that the tests check right after construction.
        Click(mf.view(), IDC_STARTSTOP);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(WaitFor([&] { return mf.module->m_bConnected != 0; }));
        mf.view().UpdateControls();
    }
    // The peer goes; true once the module has seen its link end.
    bool Drop()
    {
        // Closes only the peer's accepted socket; the listener stays open so that Reconnect can
        // accept again.
        peer.CloseClient();
        return WaitFor([&] { return mf.module->m_bConnected == 0; });
    }
    // Connected again, as the reconnection loop does.
    bool Reconnect()
    {
        // Calls Connect directly, so the listening peer must accept a fresh connection before the
        // module reports itself connected.
        mf.module->Connect();
        return peer.Accept() && WaitFor([&] { return mf.module->m_bConnected != 0; });
    }
    // The peer sends `data`; true once the module has taken all of it.
    bool Send(const std::vector<uint8_t>& data)
    {
        // The wait is for the exact total, not just any growth. With 15 bytes already counted,
        // sending 4 waits until the count reaches 19, so every byte has been taken before the
        // caller goes on.
        const uint64_t before = Buf(mf).m_nReceived;
        return SendAll(peer.client(), data) && WaitFor([&] { return Buf(mf).m_nReceived == before + data.size(); });
    }
};

} // namespace

TEST(ReceiveForm, ShowsReceivedBytesInOverwriteAndRingModeFrozenAndLive)
{
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    CReceiveBuffer& b = Buf(r.mf);
    // While connected, the start button reads Reconnect, and Overwrite is the default buffer mode.
    EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Reconnect"));
    EXPECT_TRUE(static_cast<QCheckBox*>(f.Item(IDC_OVERWRITE))->isChecked());
    EXPECT_EQ(f.HexEdit()->Data(), b.m_pBuffer.data()); // live: the buffer itself

    // Overwrite: each chunk lands at 0 over the one before.
    const auto a = Bytes(10, 0x10), c = Bytes(5, 0x40);
    ASSERT_TRUE(r.Send(a));
    ASSERT_TRUE(r.Send(c));
    f.UpdateControls();
    std::vector<uint8_t> expect = c;
    expect.insert(expect.end(), a.begin() + 5, a.end());
    EXPECT_EQ(Shown(f, 10), expect);
    EXPECT_EQ(f.ItemText(IDC_BYTES_RECEIVED), QStringLiteral("15"));

    // Freeze: a snapshot that later bytes do not change; the count goes on.
    Click(f, IDC_FREEZE);
    EXPECT_EQ(f.ItemText(IDC_FREEZE), QStringLiteral("Run"));
    EXPECT_NE(f.HexEdit()->Data(), b.m_pBuffer.data());
    ASSERT_TRUE(r.Send(Bytes(4, 0x80)));
    f.UpdateControls();
    EXPECT_EQ(Shown(f, 10), expect);
    EXPECT_EQ(f.ItemText(IDC_BYTES_RECEIVED), QStringLiteral("19"));

    // Run: the live buffer again.
    Click(f, IDC_FREEZE);
    EXPECT_EQ(f.ItemText(IDC_FREEZE), QStringLiteral("Freeze"));
    EXPECT_EQ(f.HexEdit()->Data(), b.m_pBuffer.data());
    EXPECT_EQ(Shown(f, 4), Bytes(4, 0x80));

    // Ring (Overwrite off, Apply): chunks follow each other.
    static_cast<QCheckBox*>(f.Item(IDC_OVERWRITE))->setChecked(false);
    Click(f, IDC_APPLY_BUFFER);
    EXPECT_EQ(b.m_bRing, 1u);
    ASSERT_TRUE(r.Send(Bytes(6, 0xA0)));
    ASSERT_TRUE(r.Send(Bytes(3, 0xC0)));
    f.UpdateControls();
    expect = Bytes(6, 0xA0);
    const auto tail = Bytes(3, 0xC0);
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(Shown(f, 9), expect);
}

TEST(ReceiveForm, ResizeKeepsTheOldBytesAndRefusesSizesOutOfRange)
{
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    CReceiveBuffer& b = Buf(r.mf);
    // The first 700 bytes go in with Overwrite and the next 800 in ring mode, so the buffer holds
    // data across most of its default 1500 bytes before any resize.
    const auto data = Bytes(1500, 1);
    ASSERT_TRUE(r.Send(std::vector<uint8_t>(data.begin(), data.begin() + 700)));
    static_cast<QCheckBox*>(f.Item(IDC_OVERWRITE))->setChecked(false);
    Click(f, IDC_APPLY_BUFFER);
    ASSERT_TRUE(r.Send(std::vector<uint8_t>(data.begin(), data.begin() + 800)));
    // The snapshot is taken after both chunks, so every refusal below is checked against the full
    // contents.
    const std::vector<uint8_t> old = b.m_pBuffer;

    QSignalSpy warnings(&f, &CReceiveBufferForm::Warning);
    // The inputs are zero, a negative, one past the 16777216 maximum, a value beyond 32 bits, a
    // non-number and an empty field. Each must raise exactly one Warning, restore the field to
    // 1500, and leave both size and bytes untouched.
    for (const char* text : {"0", "-5", "16777217", "4294967297", "abc", ""}) {
        SCOPED_TRACE(text);
        Type(f, IDC_BUFFER_SIZE, QString::fromLatin1(text));
        const int before = int(warnings.size());
        Click(f, IDC_APPLY_BUFFER);
        EXPECT_EQ(warnings.size(), before + 1);
        EXPECT_EQ(f.ItemText(IDC_BUFFER_SIZE), QStringLiteral("1500"));
        EXPECT_EQ(b.m_nBufferSize, 1500u);
        EXPECT_EQ(b.m_pBuffer, old);
    }
    // A commit (the form going, a save) refuses it the same way.
    Type(f, IDC_BUFFER_SIZE, QStringLiteral("0"));
    f.UpdateModule();
    EXPECT_EQ(b.m_nBufferSize, 1500u);
    EXPECT_EQ(f.ItemText(IDC_BUFFER_SIZE), QStringLiteral("1500"));

    // Growing from 1500 to 2000 keeps the old 1500 bytes in place and fills the 500 new ones with
    // 0xAB. The editor stays live on the reallocated buffer at its new length.
    Type(f, IDC_BUFFER_SIZE, QStringLiteral("2000"));
    Click(f, IDC_APPLY_BUFFER);
    ASSERT_EQ(b.m_nBufferSize, 2000u);
    EXPECT_EQ(f.HexEdit()->Data(), b.m_pBuffer.data());
    EXPECT_EQ(f.HexEdit()->Length(), 2000u);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), b.m_pBuffer.begin()));
    EXPECT_TRUE(std::all_of(b.m_pBuffer.begin() + 1500, b.m_pBuffer.end(), [](uint8_t x) { return x == 0xAB; }));

    // The largest size is taken; frozen, the editor shows a snapshot of the
    // resized buffer, not the live one under a "Run" caption.
    Click(f, IDC_FREEZE);
    Type(f, IDC_BUFFER_SIZE, QStringLiteral("16777216"));
    Click(f, IDC_APPLY_BUFFER);
    EXPECT_EQ(b.m_nBufferSize, 16777216u);
    EXPECT_EQ(f.HexEdit()->Length(), 16777216u);
    EXPECT_NE(f.HexEdit()->Data(), b.m_pBuffer.data());
    EXPECT_EQ(Shown(f, 2000), std::vector<uint8_t>(b.m_pBuffer.begin(), b.m_pBuffer.begin() + 2000));
}

TEST(ReceiveForm, TheEditorAndTheBufferGroupNeverOverlap)
{
    ModuleAndForm mf(kTypeReceive);
    CReceiveBufferForm& f = Rx(mf);
    f.resize(f.minimumSize());
    f.show();
    ASSERT_TRUE(WaitFor([&] { return f.HexEdit()->isVisible(); }));
    // The buffer group is found as the parent of the dump button. Both edges are mapped into form
    // coordinates: the editor must end left of the group, and the group must end within the form.
    QWidget* group = f.Item(IDC_DUMP)->parentWidget();
    EXPECT_LE(f.HexEdit()->geometry().right(), group->mapTo(&f, QPoint(0, 0)).x());
    EXPECT_LE(group->mapTo(&f, QPoint(group->width(), 0)).x(), f.width());
}

TEST(ReceiveForm, NeedsNoMoreRoomThanEveryFormAndShowsAWholeRowAndElevenDigitCounts)
{
    // An 11-digit received count is preset, so the byte counter's field must be wide enough for a
    // large number from the start.
    ModuleAndForm mf(kTypeReceive, [](CModule& m) { dynamic_cast<CReceiveBuffer&>(m).m_nReceived = 12345678901; });
    CReceiveBufferForm& f = Rx(mf);
    // The frame makes room for the nominal form beside the tree, however
    // wide long captions make it: a wider form hides its buffer control
    // behind a scroll bar.
    EXPECT_LE(std::max(f.minimumWidth(), f.minimumSizeHint().width()), DluToPx(500, 350, f.font()).width());
    f.resize(f.minimumSize());
    f.show();
    ASSERT_TRUE(WaitFor([&] { return f.HexEdit()->isVisible(); }));
    // The viewport must fit the hex layout's full row width plus 10 pixels of inset, so that no
    // row is cut off at the minimum size.
    EXPECT_GE(f.HexEdit()->viewport()->width(), f.HexEdit()->GetLayout().totalWidth + 10); // with its inset
    auto* received = qobject_cast<QLineEdit*>(f.Item(IDC_BYTES_RECEIVED));
    ASSERT_EQ(received->text(), QStringLiteral("12345678901"));
    const int frame = received->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, received);
    // The field must fit the text's advance, a fixed 4 pixels, and the style's frame width on each
    // side.
    EXPECT_GE(received->width(), received->fontMetrics().horizontalAdvance(received->text()) + 4 + 2 * frame);
}

TEST(ReceiveForm, AFormMadeForAFrozenBufferShowsASnapshot)
{
    // m_bFreeze is already set when the form is built, so the form must start in its frozen state:
    // a Run caption and a copy of the buffer rather than the buffer itself.
    ModuleAndForm mf(kTypeUdpReceive, [](CModule& m) { dynamic_cast<CReceiveBuffer&>(m).m_bFreeze = 1; });
    CReceiveBufferForm& f = Rx(mf);
    EXPECT_EQ(f.ItemText(IDC_FREEZE), QStringLiteral("Run"));
    EXPECT_NE(f.HexEdit()->Data(), Buf(mf).m_pBuffer.data());
    // Shown clamps to the editor length, so this equality also checks that the snapshot has the
    // buffer's full size.
    EXPECT_EQ(Shown(f, 1500), Buf(mf).m_pBuffer);
}

TEST(ReceiveForm, DumpStartAndStopRecordExactlyTheBytesReceivedMeanwhile)
{
    DumpDir dumps;
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    QSignalSpy pane(&f, &CReceiveBufferForm::RecordingTextChanged);
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Not recording"));
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Start dump"));

    // Send waits until these bytes are counted before the dump starts, which keeps them out of the
    // file.
    ASSERT_TRUE(r.Send(RandomBytes(3000, 1))); // before: not recorded
    Click(f, IDC_DUMP);
    // Per the literal, the file name is the host without its dots, the peer's port, and sequence
    // 000.
    const QString name = QStringLiteral("127001_%1_000.hex").arg(r.peer.port());
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Stop dump"));
    f.UpdateControls();
    EXPECT_EQ(f.RecordingText(), name);
    // The pane is told through RecordingTextChanged; its last emission must carry the same name
    // that RecordingText returns.
    ASSERT_FALSE(pane.isEmpty());
    EXPECT_EQ(pane.back().at(0).toString(), name);

    const auto meanwhile = RandomBytes(200000, 2);
    ASSERT_TRUE(r.Send(meanwhile));
    Click(f, IDC_DUMP);
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Start dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Not recording"));
    // Stopping closes the file, so these 500 bytes must not appear. The single-file check rules
    // out a second file being opened.
    ASSERT_TRUE(r.Send(RandomBytes(500, 3))); // after: not recorded
    EXPECT_EQ(ReadFile(dumps.dir.file(name.toStdString())), meanwhile);
    EXPECT_EQ(dumps.dir.names().size(), 1u);
}

TEST(ReceiveForm, AReceiverThatLosesAndRegainsItsPeerRecordsIntoTheNextFile)
{
    DumpDir dumps;
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    Click(f, IDC_DUMP);
    const auto first = RandomBytes(5000, 4);
    ASSERT_TRUE(r.Send(first));

    // The peer goes: the file is closed, and the recording waits.
    ASSERT_TRUE(r.Drop());
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Connect"));
    EXPECT_EQ(f.ItemText(IDC_STATE), QStringLiteral("Disconnected"));
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Stop dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Waiting for data to record"));

    // The reconnection loop connects it again: recording goes on in file 001,
    // which opens with the first byte that comes.
    ASSERT_TRUE(r.Reconnect());
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Reconnect"));
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Stop dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Waiting for data to record"));
    EXPECT_EQ(dumps.dir.names().size(), 1u);
    const auto second = RandomBytes(7000, 5);
    ASSERT_TRUE(r.Send(second));
    f.UpdateControls();
    // The sequence number advances to 001 for the same host and port, and the first file keeps
    // only the bytes from before the drop.
    const QString next = QStringLiteral("127001_%1_001.hex").arg(r.peer.port());
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Stop dump"));
    EXPECT_EQ(f.RecordingText(), next);
    Click(f, IDC_DUMP);
    EXPECT_EQ(ReadFile(dumps.dir.file(QStringLiteral("127001_%1_000.hex").arg(r.peer.port()).toStdString())), first);
    EXPECT_EQ(ReadFile(dumps.dir.file(next.toStdString())), second);
}

TEST(ReceiveForm, StoppingARecordingThatWaitsForItsNextFileOpensNone)
{
    DumpDir dumps;
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    Click(f, IDC_DUMP);
    ASSERT_TRUE(r.Send(RandomBytes(100, 6)));
    const std::vector<std::string> files = dumps.dir.names();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(r.Drop());
    ASSERT_TRUE(r.Reconnect());
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Stop dump"));

    // Stopping while armed and waiting must disarm the recording. After that, neither new data nor
    // a second drop and reconnect may open a file, so the directory listing stays exactly as it
    // was.
    Click(f, IDC_DUMP);
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Start dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Not recording"));
    ASSERT_TRUE(r.Send(RandomBytes(300, 7)));
    ASSERT_TRUE(r.Drop());
    ASSERT_TRUE(r.Reconnect());
    ASSERT_TRUE(r.Send(RandomBytes(300, 8)));
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Start dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Not recording"));
    EXPECT_EQ(dumps.dir.names(), files);
}

TEST(ReceiveForm, ARefusedBufferSizeStopsConnectAndReconnectInTheCommitsOneMessage)
{
    // Stopped: Connect with a refused buffer size and port is told in one
    // message, in the words of every refused number, and nothing binds.
    {
        // Port 0 is set in the module, but the typed 70000 is above 65535. Both refusals are
        // joined into one Warning, separated by a newline, and only the buffer-size field is shown
        // restored to 1500.
        ModuleAndForm mf(kTypeUdpReceive, [](CModule& m) { m.m_nPort = 0; });
        CReceiveBufferForm& f = Rx(mf);
        QSignalSpy warnings(&f, &CReceiveBufferForm::Warning);
        Type(f, IDC_BUFFER_SIZE, QStringLiteral("0"));
        Type(f, IDC_PORT, QStringLiteral("70000"));
        Click(f, IDC_STARTSTOP);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front().at(0).toString(),
                  QStringLiteral("Buffer size must be a number between 1 and 16777216.\n"
                                 "Port Nr must be a number between 0 and 65535."));
        EXPECT_EQ(f.ItemText(IDC_BUFFER_SIZE), QStringLiteral("1500"));
        EXPECT_FALSE(mf.module->m_bConnected);
        EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Connect"));
    }
    // Connected: Reconnect to another peer with a refused buffer size does
    // not go on to connect; given again, it does.
    ConnectedReceiver r;
    CReceiveBufferForm& f = Rx(r.mf);
    LoopbackListener other;
    ASSERT_TRUE(other.ok());
    QSignalSpy warnings(&f, &CReceiveBufferForm::Warning);
    Type(f, IDC_PORT, QString::number(other.port()));
    // One past the maximum size is refused; the other peer must see no connection within 300 ms.
    Type(f, IDC_BUFFER_SIZE, QStringLiteral("16777217"));
    Click(f, IDC_STARTSTOP);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().at(0).toString(), QStringLiteral("Buffer size must be a number between 1 and 16777216."));
    EXPECT_EQ(Buf(r.mf).m_nBufferSize, 1500u);
    EXPECT_FALSE(other.Accept(std::chrono::milliseconds(300)));
    // The first click already put 1500 back in the size field, so clicking again commits a valid
    // size with the new port and connects without a further warning.
    Click(f, IDC_STARTSTOP);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(other.Accept());
}

TEST(ReceiveForm, ADumpFileThatCannotBeMadeIsShown)
{
    TempDir dir;
    // The dump directory is a path that does not exist, so creating the dump file fails.
    CReceiveBuffer::SetDumpDirectory(dir.file("no-such-directory"));
    ModuleAndForm mf(kTypeUdpReceive);
    CReceiveBufferForm& f = Rx(mf);
    QSignalSpy warnings(&f, &CReceiveBufferForm::Warning);
    Click(f, IDC_DUMP);
    // Reset before any ASSERT, which would return early and leave the bad directory set for later
    // tests.
    CReceiveBuffer::SetDumpDirectory(std::string());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().at(0).toString().contains(QStringLiteral("dump file could not be created")));
    EXPECT_EQ(f.ItemText(IDC_DUMP), QStringLiteral("Start dump"));
    EXPECT_EQ(f.RecordingText(), QStringLiteral("Not recording"));
    EXPECT_EQ(Buf(mf).m_bRecording, 0u);
    f.UpdateControls();
    // Besides the Warning, the module's error text shows up in the error field after a refresh,
    // while the recording flag stays cleared.
    EXPECT_FALSE(f.ItemText(IDC_ERROR).isEmpty());
}

TEST(ReceiveForm, UdpReceiverBindsAndShowsDatagramsBackToBack)
{
    // Port 0 lets the system choose the port. GetSockName then reports the real one, which the
    // sender below targets on loopback.
    ModuleAndForm mf(kTypeUdpReceive, [](CModule& m) { m.m_nPort = 0; });
    CReceiveBufferForm& f = Rx(mf);
    EXPECT_FALSE(Enabled(f, IDC_HOST));
    EXPECT_TRUE(Enabled(f, IDC_PORT));
    EXPECT_TRUE(f.Item(IDC_PERIOD)->isHidden());
    EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Connect"));
    Type(f, IDC_PORT, QStringLiteral("0"));
    // Ring mode, so the 20-byte and 30-byte datagrams sit back to back from offset 0 and the count
    // reaches 50.
    static_cast<QCheckBox*>(f.Item(IDC_OVERWRITE))->setChecked(false);
    Click(f, IDC_STARTSTOP);
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_STATE), QStringLiteral("Socket created"));
    EXPECT_EQ(f.ItemText(IDC_STARTSTOP), QStringLiteral("Reconnect"));

    wb::SocketAddress local{};
    ASSERT_TRUE(mf.module->GetSockName(local));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(wb::PortOf(local));
    const auto a = Bytes(20, 1), b = Bytes(30, 100);
    for (const auto* d : {&a, &b})
        ::sendto(fd, d->data(), d->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return Buf(mf).m_nReceived == 50; }));
    f.UpdateControls();
    EXPECT_EQ(f.ItemText(IDC_BYTES_RECEIVED), QStringLiteral("50"));
    std::vector<uint8_t> expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    EXPECT_EQ(Shown(f, 50), expect);

    // Pressing it again while bound only commits.
    Click(f, IDC_STARTSTOP);
    EXPECT_NE(mf.module->m_bConnected, 0u);
}

TEST(ReceiveForm, ReconnectWithANewPortConnectsThere)
{
    ConnectedReceiver r;
    LoopbackListener other;
    // Only the port changes. Reconnect must drop the old peer, connect to the new one, and store
    // the new port in the module.
    Type(r.mf.view(), IDC_PORT, QString::number(other.port()));
    Click(r.mf.view(), IDC_STARTSTOP);
    ASSERT_TRUE(other.Accept());
    ASSERT_TRUE(WaitFor([&] { return r.mf.module->m_bConnected != 0; }));
    EXPECT_EQ(r.mf.module->m_nPort, other.port());
}

TEST(ConnectionForm, ShowsThePeerAndDisconnectLetsGoBeforeTheConnectionGoes)
{
    DumpDir dumps;
    // A listener started directly, without a form, on a system-chosen port. Its first accepted
    // client becomes the module behind the form under test.
    ModulePtr listener(new CListenMasterModule(nullptr));
    listener->m_nPort = 0;
    listener->Start();
    auto* master = static_cast<CListenMasterModule*>(listener.get());
    const int fd = ConnectLoopback(uint16_t(master->ListenPort()));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return master->ClientCount() == 1; }));
    CListenModule* c = master->Clients()[0];
    // The connection form is built for the client module. It shows the peer's address read-only
    // and hides the fields a connection cannot use.
    std::unique_ptr<CModuleView> form(dynamic_cast<CModuleView*>(CreateProgramForm(c, nullptr)));
    auto* f = dynamic_cast<CListenView*>(form.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ItemText(IDC_HOST), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f->ItemText(IDC_PORT), QString::number(c->m_nPort));
    EXPECT_TRUE(static_cast<QLineEdit*>(f->Item(IDC_HOST))->isReadOnly());
    EXPECT_TRUE(static_cast<QLineEdit*>(f->Item(IDC_PORT))->isReadOnly());
    EXPECT_TRUE(f->Item(IDC_PERIOD)->isHidden());
    EXPECT_TRUE(f->Item(IDC_NUMBER)->isHidden());
    EXPECT_EQ(f->ItemText(IDC_STARTSTOP), QStringLiteral("Disconnect"));

    const auto bytes = RandomBytes(1000, 6);
    Click(*f, IDC_DUMP);
    ASSERT_TRUE(SendAll(fd, bytes));
    ASSERT_TRUE(WaitFor([&] { return c->m_nReceived == bytes.size(); }));
    f->UpdateControls();
    // Connection dumps put the listening port first, then the host without its dots, then the
    // client's port and the sequence number.
    const QString name = QStringLiteral("%1_127001_%2_000.hex").arg(master->ListenPort()).arg(c->m_nPort);
    EXPECT_EQ(f->RecordingText(), name);
    EXPECT_EQ(Shown(*f, 1000), bytes);

    // Disconnect: the form lets go, the connection closes its dump and goes.
    Click(*f, IDC_STARTSTOP);
    EXPECT_EQ(f->GetModule(), nullptr);
    EXPECT_EQ(f->HexEdit()->Data(), nullptr);
    EXPECT_EQ(master->ClientCount(), 0u);
    Pump(std::chrono::milliseconds(30)); // the connection object is deleted
    // Every later call on the form must work with no module behind it. The dump file, closed by
    // the connection as it went, must still hold exactly the 1000 bytes sent.
    f->UpdateControls();
    f->UpdateModule();
    Click(*f, IDC_FREEZE);
    Click(*f, IDC_DUMP);
    f->HexEdit()->repaint();
    EXPECT_EQ(ReadFile(dumps.dir.file(name.toStdString())), bytes);
    ::close(fd);
    form.reset();
}
