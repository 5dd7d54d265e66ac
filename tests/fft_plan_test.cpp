// The planned transform against fft itself: the same bytes, down to the
// signs of zeros, for every length it plans up to 2^20 and one of 2^22, on
// random data, impulses, signed zeros and the program's signal, with either
// pi; one plan for many inputs; and the lengths it refuses.
#include "fft_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fft.h"
#include "pi.h"
#include "synthesis.h"
#include "transform_check.h"

namespace {

struct TransformPi {
    const char* name;
    double value;
};

void PrintTo(const TransformPi& pi, std::ostream* out)
{
    *out << pi.name;
}

const TransformPi transform_pis[] = {
    {"ProgramPi", static_cast<double>(3.14159f)},
    {"ExactPi", double_pi},
};

// Guard cells on either side of the transformed points: the plan writes
// x[0 ... n - 1] and nothing else.
constexpr std::size_t guard = 2;

struct Input {
    const char* name;
    std::vector<Complex> (*make)(int n);
};

std::vector<Complex> random_input(int n)
{
    return random_signal(n, static_cast<unsigned>(n) + 7);
}

std::vector<Complex> impulse_at(int n, int t)
{
    std::vector<Complex> x(static_cast<std::size_t>(n), Complex{0.0, 0.0});
    x[static_cast<std::size_t>(t)] = {1.0, 0.0};
    return x;
}

// At 0 every bin is exactly 1, its imaginary parts zeros with the signs the
// butterflies give; at 1 the bins are the twiddles' own e^(-2 pi i k / n); at
// n - 1 they turn the other way.
std::vector<Complex> impulse_first(int n)
{
    return impulse_at(n, 0);
}
std::vector<Complex> impulse_second(int n)
{
    return impulse_at(n, 1);
}
std::vector<Complex> impulse_last(int n)
{
    return impulse_at(n, n - 1);
}

// Zeros of both signs in a pattern that no power of two repeats: which sign
// each sum and difference of zeros gets is all there is to see.
std::vector<Complex> signed_zeros(int n)
{
    std::vector<Complex> x(static_cast<std::size_t>(n));
    for (std::size_t t = 0; t < x.size(); ++t) {
        x[t] = {t % 3 == 0 ? -0.0 : 0.0, t % 5 < 2 ? -0.0 : 0.0};
    }
    return x;
}

std::vector<Complex> program_signal(int n)
{
    std::vector<Complex> x(static_cast<std::size_t>(n));
    synthesise(program_tones, program_tone_count, x.data(), n);
    return x;
}

void PrintTo(const Input& input, std::ostream* out)
{
    *out << input.name;
}

const Input inputs[] = {
    {"random", random_input},         {"impulse_at_0", impulse_first},
    {"impulse_at_1", impulse_second}, {"impulse_at_last", impulse_last},
    {"signed_zeros", signed_zeros},   {"program_signal", program_signal},
};

// Where two transforms differ, the first bin that does, in hexadecimal.
std::string first_difference(const std::vector<Complex>& got, const std::vector<Complex>& expected)
{
    for (std::size_t k = 0; k < got.size() && k < expected.size(); ++k) {
        if (std::memcmp(&got[k], &expected[k], sizeof(Complex)) != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "cell %zu: %a %a, fft gives %a %a", k, got[k].re,
                          got[k].im, expected[k].re, expected[k].im);
            return text;
        }
    }
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
}

// x transformed by the plan inside guard cells, and by fft_with_pi, compared
// byte for byte, guards included.
void expect_fft_bits(const FftPlan& plan, const std::vector<Complex>& x, double pi,
                     const std::string& what)
{
    const int n = static_cast<int>(x.size());
    std::vector<Complex> expected(x.size() + 2 * guard, Complex{-1.5, 2.5});
    std::vector<Complex> got = expected;
    std::copy(x.begin(), x.end(), expected.begin() + guard);
    std::copy(x.begin(), x.end(), got.begin() + guard);
    fft_with_pi(expected.data() + guard, n, pi);
    plan.transform(got.data() + guard);
    EXPECT_TRUE(same_bytes(got, expected)) << what << ": " << first_difference(got, expected);
}

class PlanLength : public testing::TestWithParam<std::tuple<int, TransformPi, Input>> {};

TEST_P(PlanLength, GivesFftsBits)
{
    const int n = std::get<0>(GetParam());
    const TransformPi pi = std::get<1>(GetParam());
    const Input input = std::get<2>(GetParam());
    const FftPlan plan(n, pi.value);
    ASSERT_TRUE(plan.ready()) << "n = " << n;
    EXPECT_EQ(plan.length(), n);
    expect_fft_bits(plan, input.make(n), pi.value,
                    std::string(input.name) + ", n = " + std::to_string(n) + ", " + pi.name);
}

// Node's WASI, which runs the wasm32 build's tests, crashes as it runs
// (SIGSEGV in its own JavaScript, status 139 from Node 20.20) once a
// program's memory has grown by some tens of MiB: a plain program that fills
// 32 MiB with cos and sin and then prints does it too.  There the lengths stop
// at 2^18, the longest plan included.
#ifdef __wasi__
constexpr int longest_tested = 1 << 18;
#else
constexpr int longest_tested = most_planned_length;
#endif

std::vector<int> planned_lengths()
{
    std::vector<int> lengths;
    for (int n = 2; n <= 1 << 20 && n <= longest_tested; n *= 2) {
        lengths.push_back(n);
    }
    if (1 << 22 <= longest_tested) {
        lengths.push_back(1 << 22);
    }
    return lengths;
}

// n1024_ExactPi_impulse_at_last.
struct CaseName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return "n" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name +
               "_" + std::get<2>(info.param).name;
    }
};

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, PlanLength,
                         testing::Combine(testing::ValuesIn(planned_lengths()),
                                          testing::ValuesIn(transform_pis),
                                          testing::ValuesIn(inputs)),
                         CaseName());

// One plan, many inputs: nothing of one transform stays in the plan for the
// next, and a moved plan is the same plan.
TEST(Plan, ServesManyInputs)
{
    for (const TransformPi& pi : transform_pis) {
        FftPlan plan(4096, pi.value);
        ASSERT_TRUE(plan.ready());
        for (unsigned seed = 1; seed <= 40; ++seed) {
            expect_fft_bits(plan, random_signal(4096, seed), pi.value,
                            std::string(pi.name) + ", input " + std::to_string(seed));
        }
        const FftPlan moved = std::move(plan);
        EXPECT_FALSE(plan.ready());
        expect_fft_bits(moved, program_signal(4096), pi.value,
                        std::string(pi.name) + ", moved plan");
        FftPlan assigned(8, pi.value);
        assigned = FftPlan(1024, pi.value);
        expect_fft_bits(assigned, random_signal(1024, 77), pi.value,
                        std::string(pi.name) + ", plan assigned over another");
    }
}

TEST(Plan, PlansItsLongestLength)
{
    const FftPlan plan(longest_tested, double_pi);
    EXPECT_TRUE(plan.ready());
    EXPECT_EQ(plan.length(), longest_tested);
}

// fft's refused lengths, and the lengths fft takes past the plan's bound.
class PlanInvalidLength : public testing::TestWithParam<int> {};

TEST_P(PlanInvalidLength, IsNotReadyAndLeavesArrayAndNeighboursUntouched)
{
    const FftPlan plan(GetParam(), double_pi);
    EXPECT_FALSE(plan.ready());
    EXPECT_EQ(plan.length(), 0);
    std::vector<Complex> buffer = random_signal(8, 99);
    const std::vector<Complex> before = buffer;
    plan.transform(buffer.data() + 2);
    EXPECT_TRUE(same_bytes(buffer, before));
}

INSTANTIATE_TEST_SUITE_P(FftsRefusedLengths, PlanInvalidLength, testing::ValuesIn(invalid_lengths),
                         LengthName());
INSTANTIATE_TEST_SUITE_P(PastThePlansBound, PlanInvalidLength,
                         testing::Values(most_planned_length + 1, most_planned_length * 2, 1 << 30),
                         LengthName());

}  // namespace
