// The timing behind the tree's form refresh, tried without a tree (the
// reconnection loop's is in reconnect_loop_test).
#include "app/TreeScheduler.h"
#include "engine/Vip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which of `ticks` 100 ms ticks refresh the form ("x" refreshes, "." not).
std::string Cadence(CTreeScheduler& s, const CModule* shown, int ticks)
{
    std::string out;
    for (int i = 0; i < ticks; ++i)
        out += s.RefreshDue(shown) ? 'x' : '.';
    return out;
}

} // namespace

TEST(TreeScheduler, UserTypedValuesRefreshEveryFourthTickAndTheFirstAtOnce)
{
    CVipIntModule m(nullptr);
    CTreeScheduler s;
    s.SelectionChanged();
    EXPECT_EQ(Cadence(s, nullptr, 5), "xxxxx"); // hint view
    m.m_bUserValues = 0;
    EXPECT_EQ(Cadence(s, &m, 5), "xxxxx");
    m.m_bUserValues = 1;
    s.SelectionChanged();
    EXPECT_EQ(Cadence(s, &m, 10), "x...x...x.");
    s.SelectionChanged(); // a new form refreshes on its first tick
    EXPECT_EQ(Cadence(s, &m, 2), "x.");
}
