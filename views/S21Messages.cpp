/*
 * Builds the layout tables of the four S21 telegram kinds that the message grids read. The two
 * watchdog tables are fixed constexpr arrays. The data acknowledge and data request tables are
 * made once, on the first call of their getter, as a function-local static GeneratedTable that
 * lives for the rest of the program. Each getter returns a pointer to the first entry, and a
 * reader walks the entries up to kEnd.
 */
#include "views/S21Messages.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* kBlank = "                 "; // 17 blanks: no comment

// The three head rows every S21 telegram begins with.
constexpr MessageField kLength{"Length        ", 0, kFieldShort, kFormatDecimal, "Message Length   "};
constexpr MessageField kSequence{"Sequence Nr.  ", 2, kFieldShort, kFormatDecimal, kBlank};
constexpr MessageField kMessageNr{"Message Nr.   ", 4, kFieldShort, kFormatDecimal, kBlank};
// The two module rows of the data telegrams.
constexpr MessageField kModules{"NModules      ", 6, kFieldShort, kFormatDecimal, "total nr.of mod. "};
constexpr MessageField kModuleId{"Module ID     ", 8, kFieldShort, kFormatDecimal, "0 .. NModules-1  "};
// Its null name marks the end of a table. Every table here closes with it, and a row with a null
// name placed earlier would cut the table short.
constexpr MessageField kEnd{nullptr, 0, 0, 0, nullptr};

constexpr MessageField kWatchdog[] = {
    kLength, kSequence, kMessageNr,
    {"Measur.running", 6, kFieldUChar, kFormatDecimal, " 255 = running   "},
    {"MaxModules    ", 7, kFieldShort, kFormatDecimal, kBlank},
    {"Min Cycle     ", 9, kFieldShort, kFormatDecimal, "min cycle in [ms]"},
    {"Year          ", 11, kFieldShort, kFormatDecimal, kBlank},
    {"Month         ", 13, kFieldUChar, kFormatDecimal, kBlank},
    {"Day           ", 14, kFieldUChar, kFormatDecimal, kBlank},
    {"Hour          ", 15, kFieldUChar, kFormatDecimal, kBlank},
    {"Min           ", 16, kFieldUChar, kFormatDecimal, kBlank},
    {"Sec           ", 17, kFieldUChar, kFormatDecimal, kBlank},
    kEnd,
};

// Without MaxModules and Min Cycle, the date rows start four bytes earlier than in kWatchdog: Year
// is at 7 instead of 11.
constexpr MessageField kWatchdogResponse[] = {
    kLength, kSequence, kMessageNr,
    {"Measur.running", 6, kFieldUChar, kFormatDecimal, " 255 = running   "},
    {"Year          ", 7, kFieldShort, kFormatDecimal, kBlank},
    {"Month         ", 9, kFieldUChar, kFormatDecimal, kBlank},
    {"Day           ", 10, kFieldUChar, kFormatDecimal, kBlank},
    {"Hour          ", 11, kFieldUChar, kFormatDecimal, kBlank},
    {"Min           ", 12, kFieldUChar, kFormatDecimal, kBlank},
    {"Sec           ", 13, kFieldUChar, kFormatDecimal, kBlank},
    kEnd,
};

constexpr int kSignals = 64;

// A table of generated rows: the head rows, then the rows made by `row`
// from a name written into a buffer that lives as long as the table.
struct GeneratedTable {
    // Sized to count before any row is made and never grown, so the pointers stored as row names
    // stay valid. A 16-char buffer holds the longest name, 14 characters, plus the terminator.
    std::vector<std::array<char, 16>> names;
    std::vector<MessageField> fields;

    GeneratedTable(std::initializer_list<MessageField> head, int count,
                   void (*row)(int i, char* name, std::size_t size, MessageField& f))
        : names(std::size_t(count)), fields(head)
    {
        for (int i = 0; i < count; ++i) {
            MessageField f{};
            row(i, names[std::size_t(i)].data(), names[std::size_t(i)].size(), f);
            // Set after row, because the row lambdas assign a null name. Done the other way round,
            // the row would read as the end marker.
            f.pszName = names[std::size_t(i)].data();
            fields.push_back(f);
        }
        fields.push_back(kEnd);
    }
};

} // namespace

const MessageField* S21WatchdogFields() { return kWatchdog; }
const MessageField* S21WatchdogResponseFields() { return kWatchdogResponse; }

const MessageField* S21DataAckFields()
{
    // "SignalErr.[kk]": one word of error bits per signal.
    static const GeneratedTable table(
        {kLength, kSequence, kMessageNr, kModules, kModuleId, {"GeneralError  ", 10, kFieldUShort, kFormatBinary, kBlank}}, kSignals,
        [](int k, char* name, std::size_t size, MessageField& f) {
            std::snprintf(name, size, "SignalErr.[%02d]", k);
            // Two bytes per word after GeneralError at 10: k = 0 lies at 12 and k = 63 at 138, so
            // the telegram ends at byte 139.
            f = {nullptr, 12 + 2 * k, kFieldUShort, kFormatBinary, kBlank};
        });
    return table.fields.data();
}

const MessageField* S21DataRequestFields()
{
    // Five one-byte rows per signal, "<prefix>[kk]".
    static const GeneratedTable table(
        {kLength, kSequence, kMessageNr, kModules, kModuleId, {"ModuleIndex   ", 10, kFieldShort, kFormatDecimal, "Mod.indx DataMess"},
         {"UpdateTime    ", 12, kFieldUChar, kFormatDecimal, "Update time[ms]  "}},
        kSignals * 5, [](int i, char* name, std::size_t size, MessageField& f) {
            static constexpr struct {
                const char* prefix;
                const char* comment;
            } kGroup[5] = {
                {"Active    ", "Active = 255     "}, {"Datatype  ", " S21datatype     "},
                {"Index     ", " for arrays..    "}, {"PackageID ", kBlank}, {"SymbolID  ", kBlank},
            };
            // Each signal takes five consecutive rows. For example, i = 12 gives signal k = 2 and
            // group j = 2, which is the Index row of signal 02 at offset 26.
            const int k = i / 5, j = i % 5;
            std::snprintf(name, size, "%s[%02d]", kGroup[j].prefix, k);
            f = {nullptr, 14 + i, kFieldUChar, kFormatDecimal, kGroup[j].comment};
        });
    return table.fields.data();
}
