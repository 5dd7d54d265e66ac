// The rounding points' arithmetic: products of doubles summed wider than
// double and rounded to double once.  Each case's exact value fits in a 64-bit
// significand, so every wide form (x87, IEEE quad, double-double) must give
// exactly the result listed, the double nearest to it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ostream>

#include "fft.h"
#include "wide.h"

namespace {

double power_of_two(int exponent)
{
    return std::ldexp(1.0, exponent);
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct ProductCase {
    const char* name;
    Complex a;
    Complex b;
    Complex product;
};

void PrintTo(const ProductCase& c, std::ostream* out)
{
    *out << c.name;
}

const double one_26_27 = 1.0 + power_of_two(-26) + power_of_two(-27);

const ProductCase product_cases[] = {
    {"Plain", {1.0, 2.0}, {3.0, 4.0}, {-5.0, 10.0}},
    // (1 + 2^-30)(1 - 2^-30) - 1 = -2^-60; each product rounded alone gives 0.
    {"Cancellation",
     {1.0 + power_of_two(-30), 1.0},
     {1.0 - power_of_two(-30), 1.0},
     {-power_of_two(-60), 2.0}},
    // (1 + 2^-26)(1 + 2^-27) lies halfway between two doubles; 2^-60 more
    // rounds it up, but rounded alone first it goes to the even one below.
    {"TieBrokenBySecondProduct",
     {1.0 + power_of_two(-26), power_of_two(-30)},
     {1.0 + power_of_two(-27), -power_of_two(-30)},
     {one_26_27 + power_of_two(-52), -power_of_two(-57)}},
    // Exact ties go to the even neighbour, below here and above there.
    {"TieToEvenBelow",
     {1.0 + power_of_two(-26), 0.0},
     {1.0 + power_of_two(-27), 0.0},
     {one_26_27, 0.0}},
    {"TieToEvenAbove",
     {1.0 + power_of_two(-26), 0.0},
     {one_26_27, 0.0},
     {1.0 + power_of_two(-25) + power_of_two(-27) + power_of_two(-51), 0.0}},
    // Signed zeros as IEEE 754 gives them: -0 - (+0) = -0, 15 - 15 = +0.
    {"NegativeZero", {-0.0, 0.0}, {1.0, 0.0}, {-0.0, 0.0}},
    {"ExactCancellationIsPositiveZero", {3.0, 5.0}, {5.0, 3.0}, {0.0, 34.0}},
};

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
#define SPECTRUM_TEST_DOUBLE_DOUBLE 1
// The same expressions as complex_mul, in DoubleDouble: the form that
// platforms whose long double is plain double use, tested here on every
// platform where it can work.
Complex double_double_mul(Complex a, Complex b)
{
    return {narrow(to_double_double(a.re) * b.re - to_double_double(a.im) * b.im),
            narrow(to_double_double(a.re) * b.im + to_double_double(a.im) * b.re)};
}
#endif

class ProductRounding : public testing::TestWithParam<ProductCase> {};

TEST_P(ProductRounding, ComplexMulRoundsEachComponentOnce)
{
    const ProductCase& c = GetParam();
    const Complex product = complex_mul(c.a, c.b);
    EXPECT_TRUE(same_bits(product.re, c.product.re)) << product.re;
    EXPECT_TRUE(same_bits(product.im, c.product.im)) << product.im;
}

TEST_P(ProductRounding, DoubleDoubleRoundsEachComponentOnce)
{
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    const ProductCase& c = GetParam();
    const Complex product = double_double_mul(c.a, c.b);
    EXPECT_TRUE(same_bits(product.re, c.product.re)) << product.re;
    EXPECT_TRUE(same_bits(product.im, c.product.im)) << product.im;
#else
    GTEST_SKIP() << "double arithmetic here is not rounded to double (FLT_EVAL_METHOD "
                 << FLT_EVAL_METHOD << "), which DoubleDouble needs; long double is used instead";
#endif
}

INSTANTIATE_TEST_SUITE_P(HardCases, ProductRounding, testing::ValuesIn(product_cases),
                         [](const testing::TestParamInfo<ProductCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// The tone sums' form, term * amplitude + running sum, rounded once.
TEST(WideSum, ProductPlusDoubleIsRoundedOnce)
{
    const double a = 1.0 + power_of_two(-26);
    const double b = 1.0 + power_of_two(-27);
    const double expected = one_26_27 + power_of_two(-52);
    EXPECT_EQ(narrow(wide(a) * b + power_of_two(-60)), expected);
    EXPECT_TRUE(same_bits(narrow(wide(-0.0) * 3.0 + -0.0), -0.0));
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    EXPECT_EQ(narrow(to_double_double(a) * b + power_of_two(-60)), expected);
    EXPECT_TRUE(same_bits(narrow(to_double_double(-0.0) * 3.0 + -0.0), -0.0));
#endif
}

}  // namespace
