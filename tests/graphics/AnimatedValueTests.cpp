/*
 * Checks Vector3D as an animated value: x is where it stands, y its goal and z its rate, and
 * interp(dt) adds z * (y - x) * dt to x. The step is not clamped, so a large z * dt carries x past
 * the goal. The table covers single steps; the tests after it cover rounding, a goal changed
 * midway, and the type as a plain record with copying, subtraction and a dot product.
 */
#include "graphics/Vector3D.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <ostream>

namespace {

struct EasingCase {
    const char* what;
    float x, y, z, dt;
    // The x wanted after one interp(dt), compared exactly: the table keeps to numbers that floats
    // hold without rounding.
    float expected;
};
// Names the case in the test list.
void PrintTo(const EasingCase& c, std::ostream* out) { *out << c.what; }

class Easing : public testing::TestWithParam<EasingCase> {};

TEST_P(Easing, OneStepMovesTheValueByRateTimesDistanceTimesDt) {
    const EasingCase& c = GetParam();
    Vector3D value(c.x, c.y, c.z);
    value.interp(c.dt);
    EXPECT_EQ(value.x, c.expected) << c.what;
    EXPECT_EQ(value.y, c.y) << "the goal stays";
    EXPECT_EQ(value.z, c.z) << "the rate stays";
}

// Rate 3 for half a second from 0 towards 100 gives 3 * 100 * 0.5 = 150, past the goal.
INSTANTIATE_TEST_SUITE_P(
    Vector3D, Easing,
    testing::Values(
        EasingCase{"at its goal it stays, dt 0.5", 0, 0, 3, 0.5f, 0},
        EasingCase{"at its goal it stays, dt 7", 0, 0, 3, 7, 0},
        EasingCase{"rate times dt of 1 lands on the goal", 1, 800, 1, 1, 800},
        EasingCase{"no clamp: rate 3 for 1 s goes three times as far", 0, -100, 3, 1, -300},
        EasingCase{"rate 1 for a quarter second closes a quarter", 0, 100, 1, 0.25f, 25},
        EasingCase{"rate 3 for half a second overshoots", 0, 100, 3, 0.5f, 150},
        EasingCase{"dt 0 leaves the value where it is", 5, 100, 3, 0, 5},
        EasingCase{"dt 0 with a negative goal", -7, -100, 5, 0, -7}));

// 3 * 100 / 60 is 5, but 1/60 has no exact float, hence the comparison within a few units in the
// last place.
TEST(Vector3D, AtSixtyFramesASecondRateThreeClosesFivePercent) {
    Vector3D value(0, 100, 3);
    value.interp(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(value.x, 5.0f);
}

TEST(Vector3D, TheStepIsComputedInSinglePrecisionInTheOrderGiven) {
    // Values where another order or a wider type would round differently.
    const float x = 0.1f, y = 1234.567f, z = 3.0f, dt = 1.0f / 60.0f;
    Vector3D value(x, y, z);
    value.interp(dt);
    // Each volatile store rounds to float and keeps the compiler from fusing or widening the
    // steps, so `expected` has exactly one rounding per operation.
    volatile float distance = y - x;
    volatile float perSecond = z * distance;
    volatile float step = perSecond * dt;
    volatile float expected = x + step;
    EXPECT_EQ(value.x, expected);
}

// The first half second goes from 0 to 50; with the goal then at 0, the second adds 1 * (0 - 50) *
// 0.5 and lands on 25.
TEST(Vector3D, UpdateMovesOnlyTheGoalAndTheGlideContinuesFromWhereItIs) {
    Vector3D value(0, 100, 1);
    value.interp(0.5f);
    ASSERT_EQ(value.x, 50.0f);
    value.update(0);
    EXPECT_EQ(value.x, 50.0f);
    EXPECT_EQ(value.y, 0.0f);
    EXPECT_EQ(value.z, 1.0f);
    value.interp(0.5f);
    EXPECT_EQ(value.x, 25.0f);
}

TEST(Vector3D, ConstructorAndSetStoreTheThreeFieldsInOrder) {
    Vector3D value(1, 2, 3);
    EXPECT_EQ(value.x, 1.0f);
    EXPECT_EQ(value.y, 2.0f);
    EXPECT_EQ(value.z, 3.0f);
    value.set(4, 5, 6);
    EXPECT_EQ(value.x, 4.0f);
    EXPECT_EQ(value.y, 5.0f);
    EXPECT_EQ(value.z, 6.0f);
}

// Checked while compiling: a virtual function or a fourth field stops the build instead of failing
// a run.
TEST(Vector3D, IsAPlainRecordOfThreeFloats) {
    static_assert(sizeof(Vector3D) == 3 * sizeof(float));
    static_assert(!std::is_polymorphic_v<Vector3D>);
    static_assert(std::is_standard_layout_v<Vector3D>);
}

TEST(Vector3D, CopiesAndAssignmentTakeAllThreeFields) {
    const Vector3D source(1, 2, 3);
    Vector3D copy(source);
    EXPECT_EQ(copy.x, 1.0f);
    EXPECT_EQ(copy.y, 2.0f);
    EXPECT_EQ(copy.z, 3.0f);
    Vector3D target(0, 0, 0);
    Vector3D& returned = (target = source);
    EXPECT_EQ(&returned, &target);
    EXPECT_EQ(target.x, 1.0f);
    EXPECT_EQ(target.y, 2.0f);
    EXPECT_EQ(target.z, 3.0f);
}

TEST(Vector3D, SubtractionWorksFieldByField) {
    Vector3D a(5, 7, 9);
    const Vector3D b(1, 2, 3);
    const Vector3D difference = a - b;
    EXPECT_EQ(difference.x, 4.0f);
    EXPECT_EQ(difference.y, 5.0f);
    EXPECT_EQ(difference.z, 6.0f);
    EXPECT_EQ(a.x, 5.0f) << "operator- leaves its operand alone";

    // `a` still holds 5, 7, 9 here, so the same differences are expected, this time in place.
    Vector3D& returned = (a -= b);
    EXPECT_EQ(&returned, &a);
    EXPECT_EQ(a.x, 4.0f);
    EXPECT_EQ(a.y, 5.0f);
    EXPECT_EQ(a.z, 6.0f);
}

// 4 + 10 + 18 = 32; the second product leaves only z, so a two-component dot product would give 0.
TEST(Vector3D, TimesIsTheDotProductOverAllThreeComponents) {
    EXPECT_EQ(Vector3D(1, 2, 3) * Vector3D(4, 5, 6), 32.0f);
    EXPECT_EQ(Vector3D(0, 0, 2) * Vector3D(0, 0, 3), 6.0f);
}

} // namespace
