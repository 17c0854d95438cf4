// Grid control model: shape, cells, default cells.
#include "GridCtrl.h"

#include <gtest/gtest.h>

TEST(GridModel, ConstructsWithCountsAndFixedBits)
{
    CGridCtrl grid(3, 4, 1, 1);
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.GetItemState(0, 0) & (STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL),
              unsigned(STATE_FIXED | STATE_FIXEDROW | STATE_FIXEDCOL));
    EXPECT_EQ(grid.GetItemState(1, 1), 0u);
}
