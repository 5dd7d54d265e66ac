// Arithmetic wider than double, for the few expressions whose rounding the
// report depends on.  Each is one product or sum of doubles, carried wider
// than double and rounded to double once, where it is stored:
//
//   product.re = narrow(wide(a.re) * b.re - wide(a.im) * b.im);   // complex_mul
//   sum = narrow(wide(std::sin(phase)) * amplitude + sum);         // the tones
//   power = narrow(wide(std::pow(re, 2.0)) + std::pow(im, 2.0));   // the power
//
// Where long double is wider than double (x87's 64-bit significand, IEEE quad,
// POWER's double-double) Wide is long double.  Where it is plain double (32-bit
// ARM, Apple arm64, MSVC) Wide is DoubleDouble: the product of two doubles is
// exact in it (one fma), and a sum of two such products or of one and a double
// is rounded once from their exact terms.  Signed zeros follow IEEE 754 in
// both, since the report prints them.
#ifndef SPECTRUM_WIDE_H
#define SPECTRUM_WIDE_H

#include <cfloat>
#include <cmath>

// Correct only where double arithmetic is rounded to double (FLT_EVAL_METHOD
// 0): x87's excess precision breaks the error-free steps.  Overflow and
// underflow are not handled; no value of the program comes near either.
namespace double_double {

// A double entering a wide expression: wide(x).
struct Operand {
    double value;
};

// The exact value hi + lo of a product of two doubles: hi is the rounded
// product, lo its rounding error.
struct Product {
    double hi;
    double lo;
};

// A sum hi + lo of the exact terms of the expression, not yet rounded: hi is
// the rounded sum of the leading terms, lo the rest.  narrow() rounds it.
struct Sum {
    double hi;
    double lo;
};

// a + b as its rounded value and the exact rounding error, in any order of
// magnitude (Knuth).
inline Sum two_sum(double a, double b)
{
    const double sum = a + b;
    const double b_part = sum - a;
    const double a_part = sum - b_part;
    return {sum, (a - a_part) + (b - b_part)};
}

// The rounding error of a * b is exact in double: one fma gives it.
inline Product exact_product(double a, double b)
{
    const double product = a * b;
    return {product, std::fma(a, b, -product)};
}

inline Product operator*(Operand x, double y)
{
    return exact_product(x.value, y);
}

// The leading terms exactly by two_sum; the low terms, each far below the
// result's last place, in plain double.
inline Sum operator+(Product x, Product y)
{
    const Sum high = two_sum(x.hi, y.hi);
    return {high.hi, high.lo + (x.lo + y.lo)};
}

inline Sum operator-(Product x, Product y)
{
    const Sum high = two_sum(x.hi, -y.hi);
    return {high.hi, high.lo + (x.lo - y.lo)};
}

inline Sum operator+(Product x, double y)
{
    const Sum high = two_sum(x.hi, y);
    return {high.hi, high.lo + x.lo};
}

// One addition of two doubles is already rounded once.
inline Sum operator+(Operand x, double y)
{
    return {x.value + y, 0.0};
}

// A zero lo leaves hi, and with it the sign of a zero hi, as IEEE 754 gives it
// for the whole expression: hi + (+0) would turn a -0 into +0.
inline double narrow(Sum x)
{
    return x.lo == 0 ? x.hi : x.hi + x.lo;
}

}  // namespace double_double

#if LDBL_MANT_DIG > DBL_MANT_DIG

using Wide = long double;

inline Wide wide(double x)
{
    return x;
}

inline double narrow(Wide x)
{
    return static_cast<double>(x);
}

#else

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "DoubleDouble needs double arithmetic rounded to double (FLT_EVAL_METHOD 0)"
#endif

using Wide = double_double::Operand;

inline Wide wide(double x)
{
    return {x};
}

using double_double::narrow;

#endif

#endif
