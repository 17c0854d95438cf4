// Message grid figures for the largest S21 table (327 field rows over a
// 334-byte data request): the formatting of all values alone, UpdateValues
// alone (what runs inside the module's lock), and UpdateValues with the
// paint that follows, when every value changes and when none does.
// Run with QT_QPA_PLATFORM=offscreen (set by default).
#include "MessageGridCtrl.h"

#include "bench/BenchSupport.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The layout of the data request: seven head rows, then 64 signal groups of
// five one-byte rows from offset 14.
std::vector<MessageField> dataRequestTable(std::vector<std::string>& names)
{
    std::vector<MessageField> t = {
        {"Length        ", 0, kFieldShort, kFormatDecimal, "Message Length   "},
        {"Sequence Nr.  ", 2, kFieldShort, kFormatDecimal, "                 "},
        {"Message Nr.   ", 4, kFieldShort, kFormatDecimal, "                 "},
        {"NModules      ", 6, kFieldShort, kFormatDecimal, "total nr.of mod. "},
        {"Module ID     ", 8, kFieldShort, kFormatDecimal, "0 .. NModules-1  "},
        {"ModuleIndex   ", 10, kFieldShort, kFormatDecimal, "Mod.indx DataMess"},
        {"UpdateTime    ", 12, kFieldUChar, kFormatDecimal, "Update time[ms]  "},
    };
    const char* prefixes[] = {"Active    ", "Datatype  ", "Index     ", "PackageID ", "SymbolID  "};
    names.reserve(64 * 5);
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 5; ++j) {
            char name[32];
            std::snprintf(name, sizeof name, "%s[%02d]", prefixes[j], k);
            names.emplace_back(name);
        }
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 5; ++j)
            t.push_back({names[std::size_t(k * 5 + j)].c_str(), 14 + 5 * k + j, kFieldUChar, kFormatDecimal,
                         "                 "});
    t.push_back({nullptr, 0, 0, 0, nullptr});
    return t;
}

// Median and worst of `runs` timed steps after a few warm-up ones; `prepare`
// runs before each step, outside the clock.
void report(const char* what, int runs, const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> t;
    for (int i = 0; i < runs + 5; ++i) {
        prepare();
        const double a = NowMs();
        step();
        const double b = NowMs();
        if (i >= 5) t.push_back(b - a);
    }
    std::sort(t.begin(), t.end());
    std::printf("%-52s median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", what, t[t.size() / 2],
                t[t.size() * 95 / 100], t.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<std::string> names;
    const std::vector<MessageField> table = dataRequestTable(names);
    std::array<std::uint8_t, 334> buffer{};
    std::uint8_t tick = 0;
    const auto changeEveryValue = [&] {
        ++tick;
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint8_t(tick + i);
    };

    CMessageGridCtrl grid;
    grid.resize(520, 700);
    grid.show();
    grid.SetMessage(table.data(), buffer);
    grid.UpdateValues();
    QCoreApplication::processEvents();
    std::printf("table: %d field rows, buffer %zu bytes, grid %dx%d\n", grid.FieldRowCount() - 1, buffer.size(),
                grid.width(), grid.height());

    const int runs = 200;
    const auto paint = [] { QCoreApplication::processEvents(); };
    const auto nothing = [] {};
    report("format all 327 values (FormatValue alone)", runs, changeEveryValue, [&] {
        qsizetype chars = 0;
        for (const MessageField* f = table.data(); f->pszName; ++f)
            chars += messagegrid::FormatValue(std::span(buffer).subspan(std::size_t(f->nOffset)), f->nType,
                                              f->nFormat).size();
        if (chars < 0) std::puts("");
    });
    // What runs inside the module's lock; the paint waits for the event loop.
    report("UpdateValues alone, every value changed", runs, [&] { paint(); changeEveryValue(); },
           [&] { grid.UpdateValues(); });
    report("UpdateValues + the paint, every value changed", runs, changeEveryValue, [&] {
        grid.UpdateValues();
        paint();
    });
    report("UpdateValues + the paint, nothing changed", runs, nothing, [&] {
        grid.UpdateValues();
        paint();
    });
    report("whole grid paint (Refresh), for comparison", runs, nothing, [&] {
        grid.Refresh();
        paint();
    });
    if (argc > 1) grid.grab().save(QString::fromLocal8Bit(argv[1]));   // a picture to look at
    std::printf("VmHWM %ld kB\n", StatusKb("VmHWM:"));
    return 0;
}
