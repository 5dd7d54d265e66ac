// Arithmetic wider than double, for the few expressions whose rounding the
// report depends on.  Each is one sum of products of doubles, rounded to
// double once, where it is stored:
//
//   product.re = narrow(wide(a.re) * b.re - wide(a.im) * b.im);   // complex_mul
//   sum = narrow(wide(std::sin(phase)) * amplitude + sum);         // the tones
//   power = narrow(wide(std::pow(re, 2.0)) + std::pow(im, 2.0));   // the power
//
// wide(a) * b only names the exact product; each sum forms its terms the way
// the target does fast:
//   - a product plus a double is one fma where fma is an instruction (aarch64,
//     riscv64, ppc64le, s390x): the exact result, rounded once;
//   - elsewhere, and for the sums of two products, long double where the
//     hardware computes it: x87's 64-bit significand (x86-64 and i686 with GCC
//     or Clang, mingw-w64) and s390x's IEEE quad;
//   - DoubleDouble, pairs of doubles, everywhere else: where long double is
//     IEEE quad in software (aarch64, riscv64, wasm32), IBM double-double in
//     library calls (ppc64le), or plain double (32-bit ARM, Apple arm64,
//     MSVC).  Its exact product is one fma where that is an instruction, and
//     a Veltkamp-Dekker split product elsewhere (32-bit ARM's VFPv3-D16, the
//     x86-64 baseline);
//   - two doubles added are already rounded once: a plain addition (which
//     i686's x87 rounds to 64 bits first, as all its double arithmetic).
// Signed zeros follow IEEE 754 in every form, since the report prints them.
// The forms agree on the report; on other inputs x87's last bit can differ
// (docs/cost.md gives how often).
#ifndef SPECTRUM_WIDE_H
#define SPECTRUM_WIDE_H

#include <cfloat>
#include <cmath>

#if defined(FP_FAST_FMA) || defined(__FP_FAST_FMA) || defined(__ARM_FEATURE_FMA) || defined(__FMA__)
#define SPECTRUM_FAST_FMA 1
#endif

// wide(x): a double entering a wide expression.
struct WideDouble {
    double value;
};

// wide(a) * b: the exact product, not yet formed.
struct WideProduct {
    double a;
    double b;
};

inline WideDouble wide(double x)
{
    return {x};
}

inline WideProduct operator*(WideDouble x, double y)
{
    return {x.value, y};
}

// A result already rounded to double.
struct RoundedOnce {
    double value;
};

inline double narrow(RoundedOnce x)
{
    return x.value;
}

inline RoundedOnce operator+(WideDouble x, double y)
{
    return {x.value + y};
}

// Correct only where double arithmetic is rounded to double (FLT_EVAL_METHOD
// 0): x87's excess precision breaks the error-free steps.  Overflow and
// underflow are not handled; no value of the program comes near either.
namespace double_double {

// The exact value hi + lo of a product of two doubles: hi is the rounded
// product, lo its rounding error.
struct Product {
    double hi;
    double lo;
};

// A sum hi + lo of the exact terms of an expression, not yet rounded: hi is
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

// The rounding error of a * b is exact in double.  One fma gives it...
inline Product fma_product(double a, double b)
{
    const double product = a * b;
    return {product, std::fma(a, b, -product)};
}

// ...and so do the products of halves (Dekker), without one.  Veltkamp's split
// cuts a double into two of 26 bits each, whose products are exact; 2^27 + 1
// is the split's constant for double's 53 bits.
struct Halves {
    double high;
    double low;
};

inline Halves split(double a)
{
    const double scaled = 134217729.0 * a;
    const double high = scaled - (scaled - a);
    return {high, a - high};
}

inline Product split_product(double a, double b)
{
    const double product = a * b;
    const Halves x = split(a);
    const Halves y = split(b);
    return {product,
            ((x.high * y.high - product) + x.high * y.low + x.low * y.high) + x.low * y.low};
}

inline Product exact_product(WideProduct x)
{
#ifdef SPECTRUM_FAST_FMA
    return fma_product(x.a, x.b);
#else
    return split_product(x.a, x.b);
#endif
}

// The leading terms exactly by two_sum; the low terms, each far below the
// result's last place, in plain double.
inline Sum sum(WideProduct x, WideProduct y)
{
    const Product p = exact_product(x);
    const Product q = exact_product(y);
    const Sum high = two_sum(p.hi, q.hi);
    return {high.hi, high.lo + (p.lo + q.lo)};
}

inline Sum difference(WideProduct x, WideProduct y)
{
    const Product p = exact_product(x);
    const Product q = exact_product(y);
    const Sum high = two_sum(p.hi, -q.hi);
    return {high.hi, high.lo + (p.lo - q.lo)};
}

inline Sum sum(WideProduct x, double y)
{
    const Product p = exact_product(x);
    const Sum high = two_sum(p.hi, y);
    return {high.hi, high.lo + p.lo};
}

// A zero lo leaves hi, and with it the sign of a zero hi, as IEEE 754 gives it
// for the whole expression: hi + (+0) would turn a -0 into +0.
inline double narrow(Sum x)
{
    return x.lo == 0 ? x.hi : x.hi + x.lo;
}

}  // namespace double_double

#if LDBL_MANT_DIG == 64 || (defined(__s390x__) && LDBL_MANT_DIG == 113)

// long double in hardware.  s390x's quad holds a product of two doubles
// exactly (113 bits hold 106); x87's 64 bits round each product, the
// arithmetic the program was first written for.  Either way one rounding of
// the sum to long double comes before the one to double.
inline long double operator+(WideProduct x, WideProduct y)
{
    return static_cast<long double>(x.a) * x.b + static_cast<long double>(y.a) * y.b;
}

inline long double operator-(WideProduct x, WideProduct y)
{
    return static_cast<long double>(x.a) * x.b - static_cast<long double>(y.a) * y.b;
}

inline double narrow(long double x)
{
    return static_cast<double>(x);
}

#else

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "DoubleDouble needs double arithmetic rounded to double (FLT_EVAL_METHOD 0)"
#endif

inline double_double::Sum operator+(WideProduct x, WideProduct y)
{
    return double_double::sum(x, y);
}

inline double_double::Sum operator-(WideProduct x, WideProduct y)
{
    return double_double::difference(x, y);
}

using double_double::narrow;

#endif

#if defined(SPECTRUM_FAST_FMA)
inline RoundedOnce operator+(WideProduct x, double y)
{
    return {std::fma(x.a, x.b, y)};
}
#elif LDBL_MANT_DIG == 64
inline long double operator+(WideProduct x, double y)
{
    return static_cast<long double>(x.a) * x.b + y;
}
#else
inline double_double::Sum operator+(WideProduct x, double y)
{
    return double_double::sum(x, y);
}
#endif

#endif
