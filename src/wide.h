// Arithmetic wider than double, for the few expressions whose rounding the
// report depends on.  Each is one sum of products of doubles, rounded to
// double where it is stored:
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
//   - DoubleDouble, error-free sums of doubles, everywhere else: where long double is
//     IEEE quad in software (aarch64, riscv64, wasm32), IBM double-double in
//     library calls (ppc64le), or plain double (32-bit ARM, Apple arm64,
//     MSVC).  Its exact product is one fma where that is an instruction, and
//     a Veltkamp-Dekker split product elsewhere (32-bit ARM's VFPv3-D16, the
//     x86-64 baseline);
//   - two doubles added are already rounded once: a plain addition (which
//     i686's x87 rounds to 64 bits first, as all its double arithmetic).
// Signed zeros follow IEEE 754 in every form, since the report prints them.
// fma and DoubleDouble give the exact value rounded once.  x87 and s390x's
// quad round to 64 or 113 bits first, so their last bit can differ where the
// exact value lies that near a point halfway between two doubles, and x87's
// where its products rounded to 64 bits move the sum onto or across one.  The
// forms agree on the report (docs/cost.md gives how often they differ on
// other inputs).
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

// An exact value as hi + lo: hi the value rounded to double, lo the rounding
// error, exact in double for a product or a sum of two doubles.
struct Exact {
    double hi;
    double lo;
};

// The exact terms of an expression, not yet added: the two leading ones
// (products rounded, or a product rounded and a double) and the products'
// rounding errors.  narrow() rounds their sum once.
struct Sum {
    double first;
    double second;
    double first_error;
    double second_error;
};

// a + b as its rounded value and the exact rounding error, in any order of
// magnitude (Knuth).
inline Exact two_sum(double a, double b)
{
    const double sum = a + b;
    const double b_part = sum - a;
    const double a_part = sum - b_part;
    return {sum, (a - a_part) + (b - b_part)};
}

// The rounding error of a * b is exact in double.  One fma gives it...
inline Exact fma_product(double a, double b)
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

inline Exact split_product(double a, double b)
{
    const double product = a * b;
    const Halves x = split(a);
    const Halves y = split(b);
    return {product,
            ((x.high * y.high - product) + x.high * y.low + x.low * y.high) + x.low * y.low};
}

inline Exact exact_product(WideProduct x)
{
#ifdef SPECTRUM_FAST_FMA
    return fma_product(x.a, x.b);
#else
    return split_product(x.a, x.b);
#endif
}

inline Sum sum(WideProduct x, WideProduct y)
{
    const Exact p = exact_product(x);
    const Exact q = exact_product(y);
    return {p.hi, q.hi, p.lo, q.lo};
}

inline Sum difference(WideProduct x, WideProduct y)
{
    const Exact p = exact_product(x);
    const Exact q = exact_product(y);
    return {p.hi, -q.hi, p.lo, -q.lo};
}

inline Sum sum(WideProduct x, double y)
{
    const Exact p = exact_product(x);
    return {p.hi, y, p.lo, 0.0};
}

// The terms' sum rounded once, for the few sums that lie too near a point
// halfway between two doubles for narrow()'s estimate to decide: the terms
// become an exact sum of at most four doubles that do not overlap, smallest
// first (Shewchuk's grow-expansion), added from the largest down until an
// addition is inexact; a halfway case there is decided by the sign of the
// part below it (as Python's math.fsum does).
inline double rounded_once(const double (&terms)[4])
{
    double partials[4];
    int count = 0;
    for (double term : terms) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const Exact added = two_sum(term, partials[i]);
            if (added.lo != 0) {
                partials[kept++] = added.lo;
            }
            term = added.hi;
        }
        partials[kept++] = term;
        count = kept;
    }
    int next = count - 1;
    double hi = partials[next];
    double lo = 0;
    // Each partial is below the last place of the ones above it, so each
    // addition's error is lo = below - (hi - above).
    while (next > 0) {
        const double above = hi;
        const double below = partials[--next];
        hi = above + below;
        lo = below - (hi - above);
        if (lo != 0) {
            break;
        }
    }
    // A lo of half hi's last place was a tie, rounded to even; a partial
    // further below, of lo's sign, puts the sum past it.
    if (next > 0 && ((lo < 0 && partials[next - 1] < 0) || (lo > 0 && partials[next - 1] > 0))) {
        const double twice = lo * 2;
        const double other = hi + twice;
        if (other - hi == twice) {
            hi = other;
        }
    }
    return hi;
}

// The leading terms are added exactly, the errors in plain double: the
// computed rest is within 2^-53 (|errors| + |rest|) of the exact one, and the
// slack is four times that.  Rounding is monotonic, so where the rest moved by
// the slack either way gives the same double, the exact rest does too; only
// near a point halfway between two doubles do they differ, and there the
// exact sum decides.
//
// With a zero rest the exact rest is under 2^-106 times the leading sum, too
// little to change its rounding: the leading sum is the result, and with it the
// sign of a zero as IEEE 754 gives it for the whole expression (adding +0
// would turn a -0 into +0).
inline double narrow(Sum x)
{
    const Exact leading = two_sum(x.first, x.second);
    const double errors = x.first_error + x.second_error;
    const double rest = leading.lo + errors;
    if (rest == 0) {
        return leading.hi;
    }
    const double slack = (std::fabs(errors) + std::fabs(rest)) * 0x1p-51;
    const double above = leading.hi + (rest + slack);
    const double below = leading.hi + (rest - slack);
    if (above == below) {
        return above;
    }
    return rounded_once({x.first, x.second, x.first_error, x.second_error});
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
