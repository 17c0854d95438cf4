/*
 * Drives the technostring module through template expansion, counters, settings, archive layout
 * and sending. Each test sets the public fields and starts the module, either offline or against a
 * loopback listener. It then reads the built text or the received bytes. Counter k goes up by one
 * every m_anPeriod[k-1] telegrams, and each placeholder prints a counter as %06d.
 */
#include "engine/Techno.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "SendingModuleHelpers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using wbtest::NextTelegram;
using wbtest::StartOffline;
using wbtest::StartAgainst;

namespace {
// One template case: the expected format string, then the texts of the first, second and eleventh
// telegrams after an offline start.
struct Case {
    const char* name;
    std::string tmpl;
    uint32_t p1, p2, p3;
    uint8_t terminator;
    std::string format; // as the form shows it
    std::string first, second, eleventh;
};
} // namespace

TEST(Techno, TextsFromTemplates)
{
    // '%1' and '%2' pick counters 1 and 2; any other character after '%', or none, picks counter
    // 3, and only the first three placeholders are kept. With periods 1, 10, 100 the eleventh
    // telegram has counters 10, 1, 0, so '%1 test %2' reads 000010 test 000001.
    const Case cases[] = {
        {"default", "%1 test %2", 1, 10, 100, 13, "%06d test %06d\r",
         "000000 test 000000\r", "000001 test 000000\r", "000010 test 000001\r"},
        {"slow counter first", "%2 at %1", 1, 10, 100, 13, "%06d at %06d\r",
         "000000 at 000000\r", "000000 at 000001\r", "000001 at 000010\r"},
        {"fourth placeholder and its tail dropped", "A%3B%1C%2D%1E", 1, 10, 100, 13, "A%06dB%06dC%06dD\r",
         "A000000B000000C000000D\r", "A000000B000001C000000D\r", "A000000B000010C000001D\r"},
        {"no placeholder", "plain line", 1, 10, 100, 13, "plain line\r",
         "plain line\r", "plain line\r", "plain line\r"},
        {"terminator 0 adds nothing", "%1 test %2", 1, 10, 100, 0, "%06d test %06d",
         "000000 test 000000", "000001 test 000000", "000010 test 000001"},
        {"terminator '%' is sent as it stands", "%1 test %2", 1, 10, 100, '%', "%06d test %06d%",
         "000000 test 000000%", "000001 test 000000%", "000010 test 000001%"},
        {"period 0 never advances", "%1-%2", 0, 10, 100, 13, "%06d-%06d\r",
         "000000-000000\r", "000000-000000\r", "000000-000001\r"},
        {"trailing '%' is a counter-3 placeholder and ends the template", "abc%", 1, 10, 1, 13, "abc%06d\r",
         "abc000000\r", "abc000001\r", "abc000010\r"},
        {"printf directives in the template are placeholders", "%s%n%x", 1, 10, 2, '\n', "%06d%06d%06d\n",
         "000000000000000000\n", "000000000000000000\n", "000005000005000005\n"},
        {"'%%' is one placeholder", "a%%b", 1, 10, 1, 13, "a%06db\r", "a000000b\r", "a000001b\r", "a000010b\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTechnoModule m(nullptr);
        m.m_strTemplate = c.tmpl;
        m.m_anPeriod[0] = c.p1;
        m.m_anPeriod[1] = c.p2;
        m.m_anPeriod[2] = c.p3;
        m.m_byTerminator = c.terminator;
        StartOffline(m);
        EXPECT_EQ(m.m_strFormat, c.format);
        EXPECT_EQ(m.GetText(), c.first);
        EXPECT_EQ(m.GetTelegramLength(), int(c.first.size()));
        NextTelegram(m);
        EXPECT_EQ(m.GetText(), c.second);
        // Nine more steps after the one above make ten, so the text checked next is the eleventh.
        for (int k = 2; k < 11; ++k)
            NextTelegram(m);
        EXPECT_EQ(m.GetText(), c.eleventh);
        m.Stop();
    }
}

TEST(Techno, LongTemplatesStayInsideTheBufferAndKeepTheTerminator)
{
    CTechnoModule m(nullptr);
    // The 'a's plus three six-digit fields would give 5008 characters; only 5000 are kept, so ten
    // digits follow the 'a's before the terminator.
    m.m_strTemplate = std::string(4990, 'a') + "%1%2%3";
    StartOffline(m);
    std::string t = m.GetText();
    EXPECT_EQ(t.size(), 5001u);
    EXPECT_EQ(t.back(), '\r');
    EXPECT_EQ(t.substr(4990, 10), "0000000000");
    m.Stop();

    m.m_strTemplate = std::string(6000, 'b');
    StartOffline(m);
    t = m.GetText();
    EXPECT_EQ(t, std::string(4999, 'b') + "\r") << "a template is cut to 4999 characters";
    m.Stop();
}

TEST(Techno, CountersPrintSigned)
{
    CTechnoModule m(nullptr);
    m.m_strTemplate = "%1|%2|%3";
    StartOffline(m);
    {
        wb::ScopedLock lock(m.m_mutex);
        // Counters print signed: 0xFFFFFFFF is -1, padded to six characters with the sign counted
        // in the width, giving -00001.
        m.m_anCounter[0] = 0xFFFFFFFFu;
        m.m_anCounter[1] = 0x80000000u;
        m.m_anCounter[2] = 1234567;
        m.BuildTelegram();
    }
    EXPECT_EQ(m.GetText(), "-00001|-2147483648|1234567\r");
    m.Stop();
}

TEST(Techno, SettingsEditedWhileRunningCountFromTheNextStart)
{
    // The form commits its controls on a view switch or a save while the
    // module runs; template, periods and end byte all wait for the next start.
    CTechnoModule m(nullptr);
    StartOffline(m);
    {
        // These are changed while running: the next two telegrams still use the default template.
        // Only after Stop and Start is 'X%1' with ';' used, with the counters back at zero.
        wb::ScopedLock lock(m.m_mutex);
        m.m_strTemplate = "X%1";
        m.m_anPeriod[0] = 5;
        m.m_byTerminator = ';';
    }
    NextTelegram(m);
    EXPECT_EQ(m.GetText(), "000001 test 000000\r");
    NextTelegram(m);
    EXPECT_EQ(m.GetText(), "000002 test 000000\r");
    m.Stop();
    m.Start();
    EXPECT_EQ(m.GetText(), "X000000;");
    m.Stop();
}

TEST(Techno, CaptionKindTypePortAndFileShare)
{
    CTechnoModule m(nullptr);
    m.SetTelegramId(1234);
    EXPECT_EQ(m.GetName(), "Technostring module 1234");
    EXPECT_EQ(m.GetType(), 0);
    EXPECT_EQ(m.GetViewKind(), 0);
    EXPECT_EQ(m.m_nPort, 1500u);

    wb::Archive out;
    m.SerializeData(out, 2);
    // Periods 1, 10 and 100 come first, then the default template and its carriage-return
    // terminator.
    const std::vector<uint8_t> want = wbtest::Hex("01 00 00 00 0A 00 00 00 64 00 00 00 0A 25 31 20 74 65 73 74 20 25 32 0D");
    EXPECT_EQ(out.Buffer(), want);

    CTechnoModule b(nullptr);
    const auto file = wbtest::Hex("00 00 00 00 02 00 00 00 03 00 00 00 03 41 25 25 25");
    wb::Archive in(file.data(), file.size());
    b.SerializeData(in, 2);
    EXPECT_EQ((std::vector<uint32_t>{b.m_anPeriod[0], b.m_anPeriod[1], b.m_anPeriod[2]}), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(b.m_strTemplate, "A%%");
    EXPECT_EQ(b.m_byTerminator, '%');
    // The whole file is read: nothing is left after the terminator byte.
    EXPECT_TRUE(in.AtEnd());
}

namespace {
struct TechnoLink {
    wbtest::LoopbackListener peer;
    // Declared after the peer, so it is destroyed first; the destructor's Shutdown runs before
    // either member goes.
    CTechnoModule m{nullptr};

    ~TechnoLink() { m.Shutdown(); }
};
} // namespace

TEST(Techno, SendNowSendsOneWholeTelegram)
{
    TechnoLink link;
    // A one-hour period keeps the timer from sending, so every byte the peer sees comes from
    // SendNow.
    ASSERT_TRUE(StartAgainst(link.m, link.peer, 3600 * 1000)); // no tick within the test
    link.m.SendNow();
    auto got = link.peer.Read(19);
    EXPECT_EQ(std::string(got.begin(), got.end()), "000000 test 000000\r");
    EXPECT_TRUE(link.peer.Silent(50ms));
    {
        // The form writes its controls, then sends: the new terminator counts at once.
        wb::ScopedLock lock(link.m.m_mutex);
        link.m.m_byTerminator = '%';
    }
    // SendNow sends the text already built, then builds the next one with the settings now in
    // force. So the new terminator shows one send later.
    link.m.SendNow();
    got = link.peer.Read(19);
    EXPECT_EQ(std::string(got.begin(), got.end()), "000001 test 000000\r") << "the text built before is sent first";
    link.m.SendNow();
    got = link.peer.Read(19);
    EXPECT_EQ(std::string(got.begin(), got.end()), "000002 test 000000%");
    EXPECT_TRUE(link.peer.Silent(50ms));
}

TEST(Techno, SendNowWhileTheTimerRunsNeverInterleaves)
{
    TechnoLink link;
    // A 1 ms period makes timer ticks race the SendNow calls.
    ASSERT_TRUE(StartAgainst(link.m, link.peer, 1));
    for (int k = 0; k < 50; ++k) {
        link.m.SendNow();
        wbtest::Pump(1ms);
    }
    link.m.Stop();
    auto bytes = link.peer.Read(1 << 20, 200ms);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() % 19, 0u);
    const std::string s(bytes.begin(), bytes.end());
    for (size_t k = 0; k < s.size() / 19; ++k) {
        char want[64];
        // Telegram k carries counter 1 = k and counter 2 = k / 10; telegram 23, for one, is 000023
        // test 000002.
        std::snprintf(want, sizeof want, "%06zu test %06zu\r", k, k / 10);
        ASSERT_EQ(s.substr(k * 19, 19), want) << "telegram " << k;
    }
    // Each SendNow adds one telegram, so the 50 calls alone give at least 50.
    EXPECT_GE(s.size() / 19, 50u);
}
