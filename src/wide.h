// Arithmetic wider than double, for the few expressions whose rounding the
// report depends on.  Each such expression is carried wider than double and
// rounded to double once, where it is stored:
//
//   product.re = narrow(wide(a.re) * b.re - wide(a.im) * b.im);
//
// Where long double is wider than double (x87's 64-bit significand, IEEE quad,
// POWER's double-double) Wide is long double.  Where it is plain double (32-bit
// ARM, Apple arm64, MSVC) Wide is DoubleDouble, an unevaluated sum hi + lo of
// two doubles: the product of two doubles is exact in it (one fma), and a sum
// keeps about 106 bits, as POWER's long double does.  Signed zeros follow
// IEEE 754 in both, since the report prints them.
#ifndef SPECTRUM_WIDE_H
#define SPECTRUM_WIDE_H

#include <cfloat>
#include <cmath>

// hi + lo with hi == the double nearest to hi + lo, so narrowing is just hi.
// Correct only where double arithmetic is rounded to double (FLT_EVAL_METHOD
// 0): x87's excess precision breaks the error-free steps below.  Overflow and
// underflow are not handled; no value of the program comes near either.
struct DoubleDouble {
    double hi;
    double lo;
};

namespace double_double_detail {

// The sum a + b as its rounded value and the exact rounding error (Knuth).
inline DoubleDouble two_sum(double a, double b)
{
    const double sum = a + b;
    const double b_part = sum - a;
    const double a_part = sum - b_part;
    return {sum, (a - a_part) + (b - b_part)};
}

// A zero low part leaves hi, and with it the sign of a zero hi, untouched.
inline DoubleDouble normalize(double hi, double lo)
{
    return lo == 0 ? DoubleDouble{hi, lo} : two_sum(hi, lo);
}

}  // namespace double_double_detail

inline DoubleDouble to_double_double(double x)
{
    return {x, 0.0};
}

inline double narrow(DoubleDouble x)
{
    return x.hi;
}

inline DoubleDouble operator*(DoubleDouble x, double y)
{
    const double product = x.hi * y;
    if (product == 0) {
        return {product, 0.0};  // keeps the product's sign of zero
    }
    // fma gives x.hi * y - product exactly: the product of two doubles is exact.
    const double error = std::fma(x.hi, y, -product) + x.lo * y;
    return double_double_detail::normalize(product, error);
}

inline DoubleDouble operator+(DoubleDouble x, DoubleDouble y)
{
    using double_double_detail::normalize;
    using double_double_detail::two_sum;
    const DoubleDouble high = two_sum(x.hi, y.hi);
    const DoubleDouble low = two_sum(x.lo, y.lo);
    const DoubleDouble sum = normalize(high.hi, high.lo + low.hi);
    return normalize(sum.hi, sum.lo + low.lo);
}

inline DoubleDouble operator-(DoubleDouble x, DoubleDouble y)
{
    return x + DoubleDouble{-y.hi, -y.lo};
}

inline DoubleDouble operator+(DoubleDouble x, double y)
{
    return x + to_double_double(y);
}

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

using Wide = DoubleDouble;

inline Wide wide(double x)
{
    return to_double_double(x);
}

#endif

#endif
