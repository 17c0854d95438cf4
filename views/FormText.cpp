/*
 * Implements the locale-independent text conversions. Integers are parsed with std::from_chars on
 * the trimmed Latin-1 bytes, and floats with strtof_l under one "C" locale made on first use. A
 * prefix check tells whether typing can still complete a float. Floats are written in fixed
 * notation with six digits via std::to_chars. CP1252 is mapped through a 32-entry table covering
 * bytes 0x80..0x9F.
 */
#include "views/FormText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace wb {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// The "C" locale, made once: strtof_l with it ignores LC_NUMERIC.
locale_t CLocale()
{
    // A function-local static: the locale is created on the first call and reused by every later
    // parse.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Bytes 0x80..0x9F of CP1252; 0 marks the undefined ones.
constexpr char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// A whole decimal of type T, read as TextToInt describes.
template <class T>
T ParseDecimal(const QString& text, bool* ok)
{
    qsizetype b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    // toLatin1 turns a character outside Latin-1 into '?', which from_chars rejects, so such text
    // never reads as a number.
    const QByteArray ascii = text.mid(b, e - b).toLatin1();
    const char* first = ascii.constData();
    const char* last = first + ascii.size();
    if (first != last && *first == '+')
        ++first; // from_chars takes '-' but not '+'
    T value = 0;
    const auto r = std::from_chars(first, last, value, 10);
    // The last term rejects "+-5": once the '+' is skipped, from_chars would accept "-5", so a '-'
    // right after a leading '+' fails. An empty text, a lone sign and an out-of-range value all
    // fail through the other terms.
    const bool good = first != last && r.ec == std::errc() && r.ptr == last && (*first != '-' || ascii[0] != '+');
    if (ok)
        *ok = good;
    return good ? value : 0;
}

} // namespace

int32_t TextToInt(const QString& text, bool* ok) { return ParseDecimal<int32_t>(text, ok); }
int64_t TextToInt64(const QString& text, bool* ok) { return ParseDecimal<int64_t>(text, ok); }

QString IntToText(int64_t value) { return QString::number(value); }

float TextToFloat(const QString& text, bool* ok)
{
    // The byte array is NUL-terminated, so strtof_l stops at the end of the kept 99 characters.
    const QByteArray bytes = text.left(99).toLatin1();
    char* end = nullptr;
    const float f = strtof_l(bytes.constData(), &end, CLocale());
    // Success only means that something was consumed: trailing text still counts, and so does an
    // overflow, which strtof_l returns as infinity.
    const bool good = end != bytes.constData();
    if (ok)
        *ok = good;
    return good ? f : 0.0f;
}

bool ParseFloat(const QString& text, float* value)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    char* end = nullptr;
    errno = 0;
    const float f = strtof_l(begin, &end, CLocale());
    // An overflow sets ERANGE and yields infinity, so "1e39" fails. Typed "inf" sets no ERANGE and
    // passes. An underflow also sets ERANGE but gives a finite value, which is kept.
    if (end == begin || (errno == ERANGE && std::isinf(f)))
        return false;
    // Each byte left after the number must be a blank: "1.5 " passes, "1.5x" does not.
    for (const char* p = end; p != begin + bytes.size(); ++p)
        if (!IsBlank(QChar(char16_t(static_cast<unsigned char>(*p)))))
            return false;
    *value = f;
    return true;
}

bool TypingCanMakeFloat(const QString& text)
{
    if (float f; ParseFloat(text, &f))
        return true;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // After blanks and one sign, the rest is lowercased, so "-IN" becomes "in", a prefix of
    // "infinity", and is accepted.
    const QString rest = text.mid(i).toLower();
    for (const char* word : {"infinity", "nan"})
        if (QString::fromLatin1(word).startsWith(rest))
            return true; // also nothing at all yet
    qsizetype j = 0;
    int digits = 0;
    for (; j < rest.size() && isDigit(rest[j]); ++j)
        ++digits;
    if (j < rest.size() && rest[j] == u'.')
        for (++j; j < rest.size() && isDigit(rest[j]); ++j)
            ++digits;
    // For example, "12." ends here and is accepted; so does ".", which ParseFloat will take once a
    // digit follows.
    if (j == rest.size())
        return true; // digits and a point so far, or a lone point
    // An 'e' needs at least one digit before it: ".e" fails, "1.e" goes on. Any other character,
    // including a blank after an unfinished number, also fails.
    if (rest[j] != u'e' || digits == 0)
        return false;
    // Trace: "1e39" reaches the end with two exponent digits and no '-', so it is refused; "1e-"
    // has no exponent digits yet, so it is accepted.
    bool negativeExponent = false;
    if (++j < rest.size() && (rest[j] == u'+' || rest[j] == u'-'))
        negativeExponent = rest[j++] == u'-';
    int exponentDigits = 0;
    for (; j < rest.size() && isDigit(rest[j]); ++j)
        ++exponentDigits;
    // A whole exponent that ParseFloat refused is too large already; more
    // digits make it larger still.
    return j == rest.size() && (exponentDigits == 0 || negativeExponent);
}

QString FloatToText(float value)
{
    char buf[400]; // the widest float in "%f" has 39 digits before the point
    // to_chars ignores the locale, so the decimal separator is always '.'.
    const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 6);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString FromCp1252(const std::string& bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // A byte in 0x80..0x9F with a nonzero table entry becomes that entry; every other byte
        // becomes the character of the same number.
        out.append(b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b)));
    }
    return out;
}

std::string ToCp1252(const QString& text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The third term keeps the five control characters whose CP1252 slot is empty as single
        // bytes, so they survive the round trip.
        if (u < 0x80 || (u >= 0xA0 && u < 0x100) || ((u >= 0x80 && u < 0xA0) && !kHigh[u - 0x80])) {
            out.push_back(char(u));
            continue;
        }
        char mapped = '?';
        // Anything else is looked up in the table. A character with no entry becomes '?',
        // including U+0080..U+009F whose byte stands for another character.
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) {
                mapped = char(0x80 + i);
                break;
            }
        out.push_back(mapped);
    }
    return out;
}

// Any character that ToCp1252 turned into '?' makes the round trip differ from the text.
bool IsCp1252(const QString& text) { return FromCp1252(ToCp1252(text)) == text; }

} // namespace wb
