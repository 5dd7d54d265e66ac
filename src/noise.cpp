#include "noise.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::uint64_t rotate_left(std::uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

std::uint64_t bits_of(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double double_of(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A uniform value in [-1, 1) on the grid of 2^-52: the top 53 bits, scaled
// and shifted exactly.
double uniform_signed(GaussianNoise& noise)
{
    return static_cast<double>(noise.next_bits() >> 11) * 0x1p-52 - 1.0;
}

// ln 2 split in two: ln2_hi has its low 32 bits zero, so k * ln2_hi is exact
// for any exponent k of a double.
constexpr double ln2_hi = 0x1.62e42fee00000p-1;
constexpr double ln2_lo = 0x1.a39ef35793c76p-33;
// log(1 + f) = 2s + s R(s^2), R a minimax polynomial on [0, 0.1716] whose
// error is below 2^-58.99 (fdlibm).
constexpr double lg1 = 0x1.5555555555593p-1;
constexpr double lg2 = 0x1.999999997fa04p-2;
constexpr double lg3 = 0x1.2492494229359p-2;
constexpr double lg4 = 0x1.c71c51d8e78afp-3;
constexpr double lg5 = 0x1.7466496cb03dep-3;
constexpr double lg6 = 0x1.39a09d078c69fp-3;
constexpr double lg7 = 0x1.2f112df3e5244p-3;

}  // namespace

GaussianNoise::GaussianNoise(std::uint64_t seed)
{
    for (std::uint64_t& word : state_) word = splitmix64(seed);
}

std::uint64_t GaussianNoise::next_bits()
{
    const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

double GaussianNoise::next()
{
    if (have_spare_) {
        have_spare_ = false;
        return spare_;
    }
    double u, v, s;
    do {
        u = uniform_signed(*this);
        v = uniform_signed(*this);
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * natural_log(s) / s);
    spare_ = v * factor;
    have_spare_ = true;
    return u * factor;
}

double natural_log(double x)
{
    std::uint64_t bits = bits_of(x);
    auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    const auto low = static_cast<std::uint32_t>(bits);
    std::int32_t k = 0;
    if (high < 0x00100000) {  // below 2^-1022: zero, negative or subnormal
        if (((high & 0x7fffffff) | static_cast<std::int32_t>(low)) == 0) {
            return -std::numeric_limits<double>::infinity();
        }
        if (high < 0) return std::numeric_limits<double>::quiet_NaN();
        k -= 54;
        x *= 0x1p54;
        bits = bits_of(x);
        high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    }
    if (high >= 0x7ff00000) return x + x;  // infinity or NaN
    k += (high >> 20) - 1023;
    high &= 0x000fffff;
    // x = 2^k m with m in [sqrt(2) / 2, sqrt(2)): m's exponent is 0 or -1.
    const std::int32_t i = (high + 0x95f64) & 0x100000;
    bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high | (i ^ 0x3ff00000))) << 32) |
           (bits & 0xffffffffu);
    x = double_of(bits);
    k += i >> 20;
    const double f = x - 1.0;
    const double dk = static_cast<double>(k);
    if ((0x000fffff & (2 + high)) < 3) {  // |f| < 2^-20
        if (f == 0.0) return k == 0 ? 0.0 : dk * ln2_hi + dk * ln2_lo;
        const double r = f * f * (0.5 - 0.33333333333333333 * f);
        return k == 0 ? f - r : dk * ln2_hi - ((r - dk * ln2_lo) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (lg2 + w * (lg4 + w * lg6));
    const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const double r = t2 + t1;
    if (((high - 0x6147a) | (0x6b851 - high)) >
        0) {  // m near sqrt(2) or sqrt(2) / 2, |f| at its largest
        const double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + r));
        return dk * ln2_hi - ((hfsq - (s * (hfsq + r) + dk * ln2_lo)) - f);
    }
    if (k == 0) return f - s * (f - r);
    return dk * ln2_hi - ((s * (f - r) - dk * ln2_lo) - f);
}
