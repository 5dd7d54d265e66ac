// The rounding points' arithmetic: products of doubles summed wider than
// double and rounded to double once.  Every case's result is the double nearest
// to the exact value, which DoubleDouble and fma give everywhere.  So do x87's
// 64-bit significand and IEEE quad where the steps of a case stay exact in
// them, or are decided well before their last bit.  The products are inexact
// in double, so a product rounded to double before the sum changes the
// expected bits.  The cases that lie within a hair of a point halfway between
// two doubles also carry what x87 and quad give there: their rounding to 64 or
// 113 bits lands on the halfway point, and the second rounding then goes to
// even, so each target is held to the form it takes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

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

// Shows both, so that a wrong sign of zero or a last bit is visible.
std::string shown(double x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

#define EXPECT_SAME_BITS(actual, expected)       \
    EXPECT_TRUE(same_bits((actual), (expected))) \
        << #actual << " is " << shown(actual) << ", expected " << shown(expected)

// DoubleDouble needs double arithmetic rounded to double; where that holds it
// is tested here, whether or not it is this platform's Wide.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
#define SPECTRUM_TEST_DOUBLE_DOUBLE 1
#endif

void skip_without_double_double()
{
#ifndef SPECTRUM_TEST_DOUBLE_DOUBLE
    GTEST_SKIP() << "double arithmetic here is not rounded to double (FLT_EVAL_METHOD "
                 << FLT_EVAL_METHOD << "), which DoubleDouble needs; long double is used instead";
#endif
}

// The form each target's wide arithmetic takes (src/wide.h says why): x87
// where long double is x87's, quad on s390x, the exact value rounded once
// elsewhere.  Named by the target rather than by wide.h's own choice, so that a
// target taking another form fails.
enum class Form { RoundedOnce, X87, Quad };

#if LDBL_MANT_DIG == 64
constexpr Form product_form = Form::X87;
#elif defined(__s390x__)
constexpr Form product_form = Form::Quad;
#else
constexpr Form product_form = Form::RoundedOnce;
#endif

#if LDBL_MANT_DIG == 64 && !defined(SPECTRUM_FAST_FMA)
constexpr Form tone_sum_form = Form::X87;
#else
constexpr Form tone_sum_form = Form::RoundedOnce;
#endif

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

const double one_26_27 = 1.0 + power_of_two(-26) + power_of_two(-27);

// --- The exact product of two doubles: hi the rounded product, lo its error.
// Both forms are tested here, whichever this platform's DoubleDouble uses.

struct ExactProductCase {
    const char* name;
    double a;
    double b;
    double hi;
    double lo;
};

void PrintTo(const ExactProductCase& c, std::ostream* out)
{
    *out << c.name;
}

const ExactProductCase exact_product_cases[] = {
    {"TieToEven", 1.0 + power_of_two(-26), 1.0 + power_of_two(-27), one_26_27, power_of_two(-53)},
    {"TieToEvenAbove", 0x1.0000000000001p+0, 3.0, 0x1.8000000000002p+1, -power_of_two(-52)},
    // Full-width operands: every bit of both halves of each enters the error.
    {"FullWidthSquare", 0x1.fffffffffffffp-1, 0x1.fffffffffffffp-1, 0x1.ffffffffffffep-1,
     power_of_two(-106)},
    {"FullWidth", 0x1.921fb54442d18p+1, 0x1.5bf0a8b145769p+1, 0x1.114580b45d474p+3,
     0x1.679e124a69b6p-52},
    {"FullWidthNegatives", -0x1.fffffffffffffp+0, -0x1.0000000000001p+0, 0x1p+1,
     0x1.ffffffffffffep-53},
    // Twiddles (cos(2*pi*j/1024) for j = 335 and 389) times values of a
    // signal's size.
    {"TwiddleTimesSample", -0x1.dd28f1481cc55p-2, 0x1.665fb2ae6b024p+10, -0x1.4dfcd053f9858p+9,
     -0x1.925654a3257e8p-45},
    {"NegativeTwiddleTimesSample", -0x1.74f948da8d28dp-1, -0x1.95804b355589ap+10,
     0x1.2764a53c7595cp+10, 0x1.38d137f8041a4p-44},
    // A twiddle's size times a spectrum's: magnitudes 2^74 apart.
    {"SmallTimesLarge", 0x1.1a62633145c07p-54, -0x1.6e3600b3d4ac5p+20, -0x1.93f43b57bb80cp-34,
     0x1.56689410289dp-90},
    {"Large", 0x1.fffffffffffffp+500, 0x1.ffffffe000001p+400, 0x1.ffffffep+901, 0x1.ffffffp+820},
    {"NegativeZero", -0.0, 5.0, -0.0, 0.0},
};

class ExactProduct : public testing::TestWithParam<ExactProductCase> {};

TEST_P(ExactProduct, ByFma)
{
#if defined(__MINGW32__) && !defined(SPECTRUM_FAST_FMA)
    GTEST_SKIP() << "mingw-w64's software fma is not exact: (1 - 2^-53)^2 less its rounded "
                    "value gives 0 there, not 2^-106; the program uses fma only where it is an "
                    "instruction";
#endif
    const ExactProductCase& c = GetParam();
    const double_double::Exact product = double_double::fma_product(c.a, c.b);
    EXPECT_SAME_BITS(product.hi, c.hi);
    EXPECT_EQ(product.lo, c.lo) << shown(product.lo);
}

TEST_P(ExactProduct, BySplitting)
{
    skip_without_double_double();
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    const ExactProductCase& c = GetParam();
    const double_double::Exact product = double_double::split_product(c.a, c.b);
    EXPECT_SAME_BITS(product.hi, c.hi);
    EXPECT_EQ(product.lo, c.lo) << shown(product.lo);
#endif
}

INSTANTIATE_TEST_SUITE_P(HardCases, ExactProduct, testing::ValuesIn(exact_product_cases),
                         case_name<ExactProductCase>);

// --- complex_mul: re = a.re * b.re - a.im * b.im, im = a.re * b.im + a.im * b.re

struct ProductCase {
    const char* name;
    Complex a;
    Complex b;
    Complex product;
    // What x87 and IEEE quad give, where their two roundings differ from it.
    std::optional<Complex> x87 = std::nullopt;
    std::optional<Complex> quad = std::nullopt;
};

Complex this_targets_product(const ProductCase& c)
{
    switch (product_form) {
        case Form::X87:
            return c.x87.value_or(c.product);
        case Form::Quad:
            return c.quad.value_or(c.product);
        case Form::RoundedOnce:
            break;
    }
    return c.product;
}

void PrintTo(const ProductCase& c, std::ostream* out)
{
    *out << c.name;
}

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
    // All four products need 54 to 59 bits; rounding any one of them to double
    // first changes the component it enters.
    {"FourInexactProducts",
     {-0x1.0000002p+0, -0x1.00000208p-1},
     {0x1.0000000800000p-1, 0x1.0100002p+0},
     {0x1.0002020800400p-9, -0x1.410000c420001p+0}},
    {"FourInexactProductsOfOtherSizes",
     {0x1.0000048p+2, 0x1.0001002p+1},
     {0x1.0000005p+0, -0x1.0010000800000p-1},
     {0x1.400444de00837p+2, -0x1.e08308f6034p-12}},
    // im, about 2^-51, is what is left of two products near 2 after they
    // cancel: their low bits, below double's last place, decide it.
    {"FourInexactProductsNearlyCancel",
     {0x1.0000008p-1, 0x1.000001p+0},
     {0x1.00000008p+0, -0x1.00000088p+1},
     {0x1.400001aa00009p+1, -0x1.ep-51}},
    // Equal inexact products: re is exactly +0, im a sum rounded once.
    {"EqualInexactProductsCancel",
     {1.0 + power_of_two(-26), 1.0 + power_of_two(-27)},
     {1.0 + power_of_two(-27), 1.0 + power_of_two(-26)},
     {0.0, 0x1.0000006000001p+1}},
    // The first product is the smaller: its 2^-60 (re) and its rounding error
    // (im) break the second's tie only if the sum of the two rounded products
    // keeps its own rounding error whichever operand is the larger.
    {"SmallerFirstProductBreaksTie",
     {power_of_two(-8) + power_of_two(-60), 1.0 + power_of_two(-26)},
     {1.0, -(1.0 + power_of_two(-27))},
     {0x1.0100006000001p+0, 0x1.fe00007fcp-1}},
    {"SmallerFirstProductBreaksTieInSum",
     {power_of_two(-8) + power_of_two(-60), 1.0 + power_of_two(-26)},
     {1.0 + power_of_two(-27), 1.0},
     {-0x1.fe00007fcp-1, 0x1.0100006000001p+0}},
    {"TinyInexactProductBreaksTie",
     {power_of_two(-30) * (1.0 + power_of_two(-26)), 1.0 + power_of_two(-26)},
     {power_of_two(-30) * (1.0 + power_of_two(-27)), -(1.0 + power_of_two(-27))},
     {0x1.0000006000001p+0, 0.0}},
    // Signed zeros as IEEE 754 gives them: -0 - (+0) = -0, -0 + -0 = -0,
    // -0 - (-0) = +0, 15 - 15 = +0.
    {"NegativeZeroDifference", {-0.0, 0.0}, {1.0, 0.0}, {-0.0, 0.0}},
    {"NegativeZeroSum", {-0.0, -0.0}, {1.0, 0.0}, {0.0, -0.0}},
    {"ExactCancellationIsPositiveZero", {3.0, 5.0}, {5.0, 3.0}, {0.0, 34.0}},
    // re = 1 + 2^-52 + 2^-53 - 2^-109, just below halfway: 64 bits round it up
    // to halfway, and then to the even double above.  113 bits hold it.
    {"JustBelowHalfway",
     {0x1.0000001p-53, -0x1.0000000000001p+0},
     {0x1.ffffffep-1, 1.0},
     {0x1.0000000000001p+0, -0x1.ffffffe000001p-1},
     Complex{0x1.0000000000002p+0, -0x1.ffffffe000001p-1}},
    // A tie broken by a second product some 2^-200 in size, beyond 113 bits:
    // x87 and quad see the tie alone and go to even, below here, above there.
    {"FarTinyProductBreaksTieUpward",
     {1.0 + power_of_two(-26), 0x1.0000001p-100},
     {1.0 + power_of_two(-27), -0x1.0000001p-100},
     {0x1.0000006000001p+0, -0x1.0000001p-127},
     Complex{0x1.0000006p+0, -0x1.0000001p-127},
     Complex{0x1.0000006p+0, -0x1.0000001p-127}},
    {"FarTinyProductBreaksTieDownward",
     {1.0 + power_of_two(-26), 0x1.0000001p-100},
     {one_26_27, 0x1.0000001p-100},
     {0x1.000000a000001p+0, 0x1.0000006p-99},
     Complex{0x1.000000a000002p+0, 0x1.0000006p-99},
     Complex{0x1.000000a000002p+0, 0x1.0000006p-99}},
    // (2^27 + 1)(2^26 + 1) = 2^53 + 3 * 2^26 + 1 and (2^27 + 1)(2^26 + 3) =
    // 2^53 + 469762051, odd and so exactly halfway between two doubles, which
    // every form holds exactly: to even below, and above.
    {"ExactTieToEvenBelow", {134217729.0, 0.0}, {67108865.0, 0.0}, {9007199456067584.0, 0.0}},
    {"ExactTieToEvenAbove", {134217729.0, 0.0}, {67108867.0, 0.0}, {9007199724503044.0, 0.0}},
};

class ProductRounding : public testing::TestWithParam<ProductCase> {};

TEST_P(ProductRounding, ComplexMulTakesThisTargetsForm)
{
    const ProductCase& c = GetParam();
    const Complex product = complex_mul(c.a, c.b);
    const Complex expected = this_targets_product(c);
    EXPECT_SAME_BITS(product.re, expected.re);
    EXPECT_SAME_BITS(product.im, expected.im);
}

TEST_P(ProductRounding, DoubleDoubleRoundsEachComponentOnce)
{
    skip_without_double_double();
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    const ProductCase& c = GetParam();
    const double re =
        narrow(double_double::difference(wide(c.a.re) * c.b.re, wide(c.a.im) * c.b.im));
    const double im = narrow(double_double::sum(wide(c.a.re) * c.b.im, wide(c.a.im) * c.b.re));
    EXPECT_SAME_BITS(re, c.product.re);
    EXPECT_SAME_BITS(im, c.product.im);
#endif
}

INSTANTIATE_TEST_SUITE_P(HardCases, ProductRounding, testing::ValuesIn(product_cases),
                         case_name<ProductCase>);

// --- The tone sums: term * amplitude + running sum, rounded once.

struct ToneCase {
    const char* name;
    double term;
    double amplitude;
    double sum;
    double expected;
    // What x87 gives, where its two roundings differ from it.
    std::optional<double> x87 = std::nullopt;
};

void PrintTo(const ToneCase& c, std::ostream* out)
{
    *out << c.name;
}

const ToneCase tone_cases[] = {
    // The product alone is a tie, to even below; the sum's 2^-60 breaks it.
    {"ProductTieToEven", 1.0 + power_of_two(-26), 1.0 + power_of_two(-27), 0.0, one_26_27},
    {"SumBreaksProductTie", 1.0 + power_of_two(-26), 1.0 + power_of_two(-27), power_of_two(-60),
     one_26_27 + power_of_two(-52)},
    // The rounded product plus 1 is a tie, broken only by the product's
    // rounding error; the sum is the larger operand.
    {"ProductErrorBreaksTie", 0x1.64757341292a9p-3, 3.0, 1.0, 0x1.85ac0b386f6ffp+0},
    {"NegativeProductErrorBreaksTie", -0x1.64757341292a9p-3, 3.0, -1.0, -0x1.85ac0b386f6ffp+0},
    // The program's first term: +0 * amplitude added to the sum's start, -0.
    {"ZeroTermOnNegativeZero", 0.0, 1000.0, -0.0, 0.0},
    {"NegativeZeroTermOnNegativeZero", -0.0, 3.0, -0.0, -0.0},
    {"NegativeZeroTermOnPositiveZero", -0.0, 3.0, 0.0, 0.0},
    // 1 + 2^-52 + 2^-53 - 2^-109, just below halfway, as in complex_mul.
    {"JustBelowHalfway", 0x1.0000001p-53, 0x1.ffffffep-1, 0x1.0000000000001p+0,
     0x1.0000000000001p+0, 0x1.0000000000002p+0},
    // A product's tie broken by a sum 2^-120 in size, beyond 64 bits.
    {"FarTinySumBreaksTieUpward", 1.0 + power_of_two(-26), 1.0 + power_of_two(-27),
     0x1.0000001p-120, 0x1.0000006000001p+0, 0x1.0000006p+0},
    {"FarTinySumBreaksTieDownward", -(1.0 + power_of_two(-26)), one_26_27, 0x1.0000001p-120,
     -0x1.000000a000001p+0, -0x1.000000a000002p+0},
    // Exact ties of a product alone, as in complex_mul: to even below, above.
    {"ExactTieToEvenBelow", 134217729.0, 67108865.0, 0.0, 9007199456067584.0},
    {"ExactTieToEvenAbove", 134217729.0, 67108867.0, 0.0, 9007199724503044.0},
};

class ToneRounding : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneRounding, WideSumTakesThisTargetsForm)
{
    const ToneCase& c = GetParam();
    const double expected = tone_sum_form == Form::X87 ? c.x87.value_or(c.expected) : c.expected;
    EXPECT_SAME_BITS(narrow(wide(c.term) * c.amplitude + c.sum), expected);
}

TEST_P(ToneRounding, DoubleDoubleSumIsRoundedOnce)
{
    skip_without_double_double();
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    const ToneCase& c = GetParam();
    EXPECT_SAME_BITS(narrow(double_double::sum(wide(c.term) * c.amplitude, c.sum)), c.expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(HardCases, ToneRounding, testing::ValuesIn(tone_cases),
                         case_name<ToneCase>);

// --- DoubleDouble's exact sum of four doubles, rounded once: what narrow()
// falls back on near a point halfway between two doubles.  Called directly,
// with terms that stay four partials (each below the last place of the one
// above it, so that no addition is exact), where the smallest decides; and
// with exact ties, which any stray partial, however small, would move off
// the even neighbour: one tie goes to even below, one above.

struct ExactSumCase {
    const char* name;
    double terms[4];
    double expected;
};

void PrintTo(const ExactSumCase& c, std::ostream* out)
{
    *out << c.name;
}

const ExactSumCase exact_sum_cases[] = {
    // 1 + 2^-53 is halfway; 2^-107 and 2^-161 below it, of either sign.
    {"FourPartialsJustAboveHalfway",
     {1.0, power_of_two(-53), power_of_two(-107), power_of_two(-161)},
     1.0 + power_of_two(-52)},
    {"FourPartialsJustBelowHalfway",
     {1.0, power_of_two(-53), -power_of_two(-107), power_of_two(-161)},
     1.0},
    {"FourPartialsBelowHalfwayToEvenAbove",
     {1.0 + power_of_two(-52), power_of_two(-53), -power_of_two(-107), power_of_two(-161)},
     1.0 + power_of_two(-52)},
    {"FourNegativePartials",
     {-1.0, -power_of_two(-53), -power_of_two(-107), -power_of_two(-161)},
     -(1.0 + power_of_two(-52))},
    {"FourPartialsSmallestFirst",
     {power_of_two(-161), power_of_two(-107), power_of_two(-53), 1.0},
     1.0 + power_of_two(-52)},
    // 134217729 * 67108865 and * 67108867 as their products rounded and
    // their errors: exact ties.
    {"ExactTieToEvenBelow", {9007199456067584.0, 0.0, 1.0, 0.0}, 9007199456067584.0},
    {"ExactTieToEvenAbove", {9007199724503044.0, 0.0, -1.0, 0.0}, 9007199724503044.0},
};

class ExactSum : public testing::TestWithParam<ExactSumCase> {};

TEST_P(ExactSum, IsRoundedOnce)
{
    skip_without_double_double();
#ifdef SPECTRUM_TEST_DOUBLE_DOUBLE
    const ExactSumCase& c = GetParam();
    EXPECT_SAME_BITS(double_double::rounded_once(c.terms), c.expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(HardCases, ExactSum, testing::ValuesIn(exact_sum_cases),
                         case_name<ExactSumCase>);

// --- The power: the sum of two squares, rounded once.

struct PowerCase {
    const char* name;
    double first;
    double second;
    double expected;
};

void PrintTo(const PowerCase& c, std::ostream* out)
{
    *out << c.name;
}

const PowerCase power_cases[] = {
    {"TieToEvenBelow", 1.0, power_of_two(-53), 1.0},
    {"TieToEvenAbove", 1.0 + power_of_two(-52), power_of_two(-53), 1.0 + power_of_two(-51)},
    {"AboveTie", 1.0, power_of_two(-53) + power_of_two(-60), 1.0 + power_of_two(-52)},
    {"NegativeZeros", -0.0, -0.0, -0.0},
    {"MixedZeros", 0.0, -0.0, 0.0},
};

class PowerRounding : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerRounding, WideSumIsRoundedOnce)
{
    const PowerCase& c = GetParam();
    EXPECT_SAME_BITS(narrow(wide(c.first) + c.second), c.expected);
}

INSTANTIATE_TEST_SUITE_P(HardCases, PowerRounding, testing::ValuesIn(power_cases),
                         case_name<PowerCase>);

}  // namespace
