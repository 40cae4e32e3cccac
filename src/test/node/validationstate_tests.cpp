/*
 * Walks one CValidationState through a fixed order of calls: scores 10 and 5 add up to 15,
 * Invalid() adds nothing, and after Error() a further DoS(100) changes neither the mode nor the
 * score.
 */
#include <gtest/gtest.h>

#include "node/validationstate.h"

TEST(ValidationState, ScoresAddUpUntilAnErrorWhichSticks)
{
    CValidationState state;
    EXPECT_TRUE(state.IsValid());
    EXPECT_FALSE(state.DoS(10));
    EXPECT_TRUE(state.DoS(5, true)) << "returns what it is given";
    int nDoS = 0;
    EXPECT_TRUE(state.IsInvalid(nDoS));
    EXPECT_EQ(nDoS, 15);
    EXPECT_FALSE(state.Invalid());
    EXPECT_EQ(state.GetDoS(), 15) << "invalid without a score adds nothing";

    EXPECT_FALSE(state.Error());
    EXPECT_TRUE(state.IsError());
    state.DoS(100);
    EXPECT_TRUE(state.IsError()) << "error mode is not left for invalid";
    EXPECT_EQ(state.GetDoS(), 15);
    EXPECT_FALSE(state.IsInvalid(nDoS));
}
