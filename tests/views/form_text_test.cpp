// The forms' text conversions: numbers read and written the same in every
// process locale (the table also runs under a comma-decimal locale made for
// the test), and CP1252 strings both ways.
#include "TempDir.h"
#include "views/FormText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void CheckNumberTable()
{
    struct IntCase {
        const char* text;
        int32_t value;
        bool ok;
    };
    const IntCase ints[] = {
        {"0", 0, true},          {"42", 42, true},           {"-7", -7, true},
        {"+5", 5, true},         {"  12  ", 12, true},       {"\t-3 ", -3, true},
        {"12abc", 0, false},     {"abc", 0, false},          {"", 0, false},
        {"   ", 0, false},       {"1.5", 0, false},          {"1,5", 0, false},
        {"- 5", 0, false},       {"+-5", 0, false},          {"2147483647", 2147483647, true},
        {"-2147483648", INT32_MIN, true}, {"2147483648", 0, false}, {"99999999999", 0, false},
        {"1 2", 0, false},       {"-1", -1, true}, // a negative port or cycle reads as itself
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(wb::TextToInt(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // Settings hold any 32-bit unsigned value: read whole, by the same rules.
    const struct {
        const char* text;
        int64_t value;
        bool ok;
    } wide[] = {
        {"4294967295", 4294967295LL, true}, {" 2147483648 ", 2147483648LL, true}, {"-2147483649", -2147483649LL, true},
        {"9223372036854775808", 0, false},  {"12abc", 0, false},                  {"+-5", 0, false},
    };
    for (const auto& c : wide) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(wb::TextToInt64(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_EQ(wb::IntToText(-25536), QStringLiteral("-25536"));
    EXPECT_EQ(wb::IntToText(4294967295LL), QStringLiteral("4294967295"));

    struct FloatCase {
        const char* text;
        float value;
        bool ok;
    };
    const FloatCase floats[] = {
        {"2.25", 2.25f, true},   {"1.5abc", 1.5f, true},  {"  -0.5", -0.5f, true}, {"+3", 3.0f, true},
        {"1e3", 1000.0f, true},  {"1,5", 1.0f, true},     {"x", 0.0f, false},      {"", 0.0f, false},
        {".25", 0.25f, true},    {"12abc", 12.0f, true},  {"0.0000001", 1e-7f, true},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(wb::TextToFloat(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    EXPECT_TRUE(std::isinf(wb::TextToFloat(QStringLiteral("inf"))));

    // A typed value: the whole text one float (-1 stands for "none").
    const FloatCase whole[] = {
        {"2.25", 2.25f, true},   {" -0.5 ", -0.5f, true}, {"1e3", 1000.0f, true}, {"1e-40", 1e-40f, true},
        {"1.5abc", -1, false},   {"1,5", -1, false},      {"", -1, false},        {"  ", -1, false},
        {"1e39", -1, false},     {"-1e39", -1, false},    {"1 2", -1, false},
    };
    for (const FloatCase& c : whole) {
        SCOPED_TRACE(c.text);
        float f = -1;
        EXPECT_EQ(wb::ParseFloat(QString::fromLatin1(c.text), &f), c.ok);
        EXPECT_EQ(f, c.value);
    }
    float inf = 0;
    EXPECT_TRUE(wb::ParseFloat(QStringLiteral("inf"), &inf)); // written out, it is one
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_FALSE(wb::ParseFloat(QStringLiteral(u"2.5µ"), &inf));
    // Only the first 99 characters count: a number after them is not read.
    EXPECT_EQ(wb::TextToFloat(QString(99, u' ') + QStringLiteral("5")), 0.0f);

    EXPECT_EQ(wb::FloatToText(1.5f), QStringLiteral("1.500000"));
    EXPECT_EQ(wb::FloatToText(-0.25f), QStringLiteral("-0.250000"));
    EXPECT_EQ(wb::FloatToText(1e-7f), QStringLiteral("0.000000"));
    EXPECT_EQ(wb::FloatToText(3.4e38f).size(), 39 + 7);
}

// Makes the German locale (comma as the decimal mark) in a private folder and
// switches the process to it; the C library's own "%f" then writes "1,500000".
class CommaLocale {
public:
    CommaLocale()
    {
        const std::string command = "localedef -i de_DE -f UTF-8 '" + m_dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
        (void)std::system(command.c_str()); // exit status 1 only reports warnings; the setlocale below tells
        setenv("LOCPATH", m_dir.path().c_str(), 1);
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool ok() const { return m_ok; }

private:
    wbtest::TempDir m_dir;
    bool m_ok = false;
};

} // namespace

TEST(FormText, NumbersInTheCLocale) { CheckNumberTable(); }

TEST(FormText, NumbersUnderACommaDecimalLocale)
{
    CommaLocale german;
    ASSERT_TRUE(german.ok()) << "could not make the de_DE.UTF-8 locale (localedef and the locales package are needed)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%f", 1.5);
    ASSERT_STREQ(buf, "1,500000") << "the comma locale is not in effect";
    CheckNumberTable();
}

TEST(FormText, TypingOnCanMakeAFloatOnlyFromWhatAFloatStartsWith)
{
    // What a refresh leaves to the user's typing (true) and refuses (false).
    const struct {
        const char* text;
        bool can;
    } cases[] = {
        {"", true},      {"-", true},        {"+", true},     {".", true},      {"-.", true},
        {"1.", true},    {"1.5", true},      {"1e", true},    {"1.5e-", true},  {"1e+", true},
        {"1e-99", true}, {"1e38", true},     {"  2.5", true}, {"i", true},      {"-inf", true},
        {"infin", true}, {"NaN", true},      {"x", false},    {"abc", false},   {"1.5abc", false},
        {"1e39", false}, {"-3.5e40", false}, {"e5", false},   {".e5", false},   {"1.5 ", true},
        {"1e ", false},  {"1..5", false},    {"1e5e", false}, {"--1", false},   {"infinityx", false},
        // Too large without an exponent, yet "e-5" typed on mends it.
        {"1000000000000000000000000000000000000000000", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wb::TypingCanMakeFloat(QString::fromLatin1(c.text)), c.can) << '"' << c.text << '"';
}

TEST(FormText, Cp1252RoundTripsEveryByte)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    EXPECT_EQ(wb::ToCp1252(wb::FromCp1252(all)), all);

    EXPECT_EQ(wb::FromCp1252("\x80"), QString(QChar(0x20AC)));
    EXPECT_EQ(wb::FromCp1252("M\xFCller"), QStringLiteral(u"Müller"));
    EXPECT_EQ(wb::ToCp1252(QStringLiteral(u"€ Œ é")), std::string("\x80 \x8C \xE9"));
    EXPECT_EQ(wb::ToCp1252(QStringLiteral(u"Ω")), std::string("?")); // not in CP1252

    EXPECT_TRUE(wb::IsCp1252(wb::FromCp1252(all)));
    EXPECT_TRUE(wb::IsCp1252(QStringLiteral(u"Zürich? €")));
    EXPECT_FALSE(wb::IsCp1252(QStringLiteral(u"Ωμέγα主机")));
    EXPECT_FALSE(wb::IsCp1252(QStringLiteral(u"host-Ω")));
}
