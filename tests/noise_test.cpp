// GaussianNoise against the normal distribution, and natural_log against the
// library's log.  The seeds are fixed, so every statistic below is one number:
// each threshold says how often a true normal generator would cross it.
#include "noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t sample_count = 1000000;

std::vector<double> draw(std::uint64_t seed, std::size_t n)
{
    GaussianNoise noise(seed);
    std::vector<double> values(n);
    for (double& value : values) value = noise.next();
    return values;
}

double normal_cdf(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Mean and variance within five standard errors (a false alarm of 6e-7
// each), and consecutive values uncorrelated likewise: the polar method's two
// values of a pair must not be tied to each other.
TEST(GaussianNoise, MeanVarianceAndPairsAreThoseOfAStandardNormal)
{
    const std::vector<double> x = draw(20240601, sample_count);
    const double n = static_cast<double>(x.size());
    double sum = 0.0, sum_squares = 0.0, sum_products = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += x[i];
        sum_squares += x[i] * x[i];
        if (i + 1 < x.size()) sum_products += x[i] * x[i + 1];
    }
    const double mean = sum / n;
    const double variance = sum_squares / n - mean * mean;
    EXPECT_LT(std::fabs(mean), 5.0 / std::sqrt(n)) << "mean " << mean;
    EXPECT_LT(std::fabs(variance - 1.0), 5.0 * std::sqrt(2.0 / n)) << "variance " << variance;
    EXPECT_LT(std::fabs(sum_products / (n - 1)), 5.0 / std::sqrt(n))
        << "lag-1 correlation " << sum_products / (n - 1);
}

// Kolmogorov-Smirnov against the normal CDF: sqrt(n) D exceeds 2.69 with a
// probability of 2 exp(-2 * 2.69^2) = 1e-6 for a true normal sample.
TEST(GaussianNoise, KolmogorovSmirnovAgainstTheNormalCdf)
{
    std::vector<double> x = draw(1, sample_count);
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double cdf = normal_cdf(x[i]);
        largest = std::max(
            {largest, static_cast<double>(i + 1) / n - cdf, cdf - static_cast<double>(i) / n});
    }
    EXPECT_LT(std::sqrt(n) * largest, 2.69) << "D = " << largest;
    // The tails: a standard normal passes 4 in magnitude with probability
    // 6.3e-5, so about 63 of a million; a Poisson count of mean 63 falls
    // outside [25, 110] with a probability below 1e-6.
    const auto beyond_four =
        std::count_if(x.begin(), x.end(), [](double v) { return std::fabs(v) > 4.0; });
    EXPECT_GE(beyond_four, 25);
    EXPECT_LE(beyond_four, 110);
}

TEST(GaussianNoise, SeedsGiveTheirOwnStreamsAndTheSameSeedTheSameOne)
{
    const std::uint64_t seeds[] = {0, 1, 2, 0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu};
    std::vector<std::vector<double>> streams;
    for (std::uint64_t seed : seeds) streams.push_back(draw(seed, 64));
    for (std::size_t a = 0; a < streams.size(); ++a) {
        EXPECT_EQ(std::memcmp(streams[a].data(), draw(seeds[a], 64).data(), 64 * sizeof(double)), 0)
            << "seed " << seeds[a] << " twice";
        for (std::size_t b = a + 1; b < streams.size(); ++b) {
            std::size_t same = 0;
            for (std::size_t i = 0; i < 64; ++i) same += streams[a][i] == streams[b][i];
            EXPECT_EQ(same, 0u) << "seeds " << seeds[a] << " and " << seeds[b];
        }
    }
}

// How many doubles lie between a and b: 0 for the same value.
std::uint64_t ulps_apart(double a, double b)
{
    auto ordered = [](double x) {
        std::int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t x = ordered(a), y = ordered(b);
    return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                 : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

// Within 1 ulp of the library's log over the whole range of positive
// doubles, subnormals included, more densely near 1 and the polynomial's
// seams at sqrt(2) / 2 and sqrt(2), and over the values in (0, 1) that the
// polar method takes the log of.
TEST(NaturalLog, WithinOneUlpOfTheLibrary)
{
    std::vector<double> xs;
    // Evenly spaced bit patterns: evenly spaced in log x above 2^-1022.
    for (std::uint64_t bits = 1; bits < 0x7FF0000000000000u;
         bits += 0x7FF0000000000000u / 300000 + 1) {
        double x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    for (double centre : {1.0, std::sqrt(0.5), std::sqrt(2.0), 0.75, 1.5}) {
        double below = centre, above = centre;
        for (int i = 0; i < 20000; ++i) {
            xs.push_back(below = std::nextafter(below, 0.0));
            xs.push_back(above = std::nextafter(above, 2.0));
        }
        for (int i = 1; i <= 4000; ++i) xs.push_back(centre * (1.0 + i * 0x1p-22));
    }
    GaussianNoise bits(7);
    for (int i = 0; i < 200000; ++i) {
        xs.push_back(static_cast<double>(bits.next_bits() >> 11) * 0x1p-53 + 0x1p-54);
    }
    std::size_t failures = 0;
    for (double x : xs) {
        const double ours = natural_log(x), library = std::log(x);
        if (ulps_apart(ours, library) > 1 && ++failures <= 10) {
            ADD_FAILURE() << std::hexfloat << "natural_log(" << x << ") = " << ours
                          << ", log gives " << library;
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << xs.size() << " values";
}

TEST(NaturalLog, EdgesOfTheDomain)
{
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(natural_log(0.0), -infinity);
    EXPECT_EQ(natural_log(-0.0), -infinity);
    EXPECT_TRUE(std::isnan(natural_log(-1.0)));
    EXPECT_TRUE(std::isnan(natural_log(-infinity)));
    EXPECT_TRUE(std::isnan(natural_log(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(natural_log(infinity), infinity);
    const double one = natural_log(1.0);
    EXPECT_EQ(one, 0.0);
    EXPECT_FALSE(std::signbit(one));
    EXPECT_EQ(natural_log(2.0), 0x1.62e42fefa39efp-1);  // ln 2, correctly rounded
}

}  // namespace
