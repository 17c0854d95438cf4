#pragma once
// The text conversions of the module forms, the same in every process locale:
// numbers read from and written into edits, and the 8-bit (CP1252) strings the
// modules and the document file hold.
#include <QString>

#include <cstdint>
#include <string>

namespace wb {

// A signed 32-bit decimal as the forms read it: blanks around it are allowed,
// then an optional sign and digits that make up the whole rest of the text.
// Anything else ("12abc", "", "1.5") and a number outside the int32 range
// read as 0, and `ok` (when given) tells the two apart.
int32_t TextToInt(const QString& text, bool* ok = nullptr);
// The same for a 64-bit decimal: a setting that holds any 32-bit unsigned
// value ("4294967295") reads as itself.
int64_t TextToInt64(const QString& text, bool* ok = nullptr);
// "%d".
QString IntToText(int64_t value);

// A float as the C library's "%f" input reads it in the "C" locale: leading
// blanks skipped, then the longest number at the start ("1.5abc" is 1.5,
// "1e3" is 1000, "inf" and "nan" too). No number at all reads as 0, with
// `ok` false. Only the first 99 characters are looked at.
float TextToFloat(const QString& text, bool* ok = nullptr);
// A float written whole, for a value the user typed: blanks around it, and
// between them nothing but what TextToFloat reads ("1.5abc" and "" are no
// float). A number beyond the float range ("1e39") is none either; "inf"
// and "nan" written out are.
bool ParseFloat(const QString& text, float* value);
// Whether typing on at the end of `text` can still give a float that
// ParseFloat takes: true for what a decimal float starts with ("", "-",
// ".", "1e", "1e-", "in" of "inf") and for a float ParseFloat takes, blanks
// after it included ("1.5 "); false for other characters, a blank after
// an unfinished number ("1e ", "- "), and an exponent already too large
// ("1e39"), which more digits only make larger.
bool TypingCanMakeFloat(const QString& text);
// "%f": six digits after the point, which is always a point.
QString FloatToText(float value);

// CP1252 bytes to text and back. The five bytes CP1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, so every byte string survives FromCp1252 then ToCp1252 unchanged.
// Characters CP1252 cannot hold become '?'.
QString FromCp1252(const std::string& bytes);
std::string ToCp1252(const QString& text);
// True when CP1252 holds every character of `text` (ToCp1252 changes none).
bool IsCp1252(const QString& text);

} // namespace wb
