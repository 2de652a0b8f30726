#include <gtest/gtest.h>

#include "runtime/actions.h"

TEST(Registry, ActionRowHasOneSlotPerAction) { EXPECT_EQ(sizeof(action_row_t) / sizeof(void*), 62u); }
