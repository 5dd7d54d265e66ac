// analyse on its own contract: every bin it fills against the parts composed
// over a buffer of zeros (the lab's way before there was one analysis), into
// buffers that held other values, so that a bin of the padding it left
// unwritten shows; and the tone counts and lengths it refuses, untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "analysis.h"
#include "pi.h"

namespace {

const Tone two_tones[] = {{1000.0f, 1000.0f}, {1002.5f, -500.0f}};

// What no bin of a transform of these tones holds: a value left in place.
constexpr Complex held{0x1.5p+7, -0x1.5p+7};

struct AnalysisCase {
    const char* name;
    Analysis analysis;
};

void PrintTo(const AnalysisCase& c, std::ostream* out)
{
    *out << c.name;
}

// Node's WASI, running several programs at once, now and then crashes (a
// segmentation fault of node itself) as a module's memory grows by tens of
// MiB: on wasm32 the cases at 2^20 points and beyond are left to the other
// targets, which run the same integer bounds.
const AnalysisCase accepted_cases[] = {
    {"TheProgramsOwn", {program_tones, program_tone_count, Window::rectangular, 1024, Pi::program}},
    {"NoTones", {nullptr, 0, Window::rectangular, 1024, Pi::program}},
    {"HannExactPi", {two_tones, 2, Window::hann, 1024, Pi::exact}},
    {"PaddedTo4096", {two_tones, 2, Window::rectangular, 4096, Pi::program}},
    {"HannPaddedTo8192ExactPi", {two_tones, 2, Window::hann, 8192, Pi::exact}},
#ifndef __wasi__
    {"TheLongestLength", {program_tones, program_tone_count, Window::hann, 1 << 20, Pi::program}},
#endif
};

bool same_bits(const Complex& a, const Complex& b)
{
    return std::memcmp(&a.re, &b.re, sizeof a.re) == 0 &&
           std::memcmp(&a.im, &b.im, sizeof a.im) == 0;
}

// The first index at which the two differ in any bit, or -1.
int first_difference(const std::vector<Complex>& got, const std::vector<Complex>& expected)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!same_bits(got[i], expected[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The first index that no longer holds held, or -1.
int first_written(const std::vector<Complex>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_bits(x[i], held)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class Analyse : public testing::TestWithParam<AnalysisCase> {};

TEST_P(Analyse, FillsEveryBinAsTheSynthesisWindowZerosAndTransformGive)
{
    const Analysis& a = GetParam().analysis;
    const auto length = static_cast<std::size_t>(a.length);

    std::vector<Complex> expected(length, Complex{0.0, 0.0});
    synthesise(a.tones, a.tone_count, expected.data(), program_sample_count);
    apply_window(a.window, expected.data(), program_sample_count);
    const std::vector<Complex> expected_windowed(expected.begin(),
                                                 expected.begin() + program_sample_count);
    if (a.pi == Pi::exact) {
        fft_with_pi(expected.data(), a.length, double_pi);
    } else {
        fft(expected.data(), a.length);
    }

    std::vector<Complex> bins(length, held);
    std::vector<Complex> windowed(program_sample_count, held);
    ASSERT_TRUE(analyse(a, bins.data(), windowed.data()));
    EXPECT_EQ(first_difference(bins, expected), -1) << "bins";
    EXPECT_EQ(first_difference(windowed, expected_windowed), -1) << "windowed samples";

    // Without a buffer for the windowed samples, the same bins.
    std::vector<Complex> again(length, held);
    ASSERT_TRUE(analyse(a, again.data(), nullptr));
    EXPECT_EQ(first_difference(again, expected), -1) << "bins, no windowed samples asked for";
}

INSTANTIATE_TEST_SUITE_P(Inputs, Analyse, testing::ValuesIn(accepted_cases),
                         [](const testing::TestParamInfo<AnalysisCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// The pi chosen is the pi used: the two transforms of the same samples differ.
TEST(AnalysePi, TheExactPiGivesOtherBinsThanTheProgramsPi)
{
    std::vector<Complex> program(program_sample_count);
    std::vector<Complex> exact(program_sample_count);
    ASSERT_TRUE(
        analyse({two_tones, 2, Window::rectangular, 1024, Pi::program}, program.data(), nullptr));
    ASSERT_TRUE(
        analyse({two_tones, 2, Window::rectangular, 1024, Pi::exact}, exact.data(), nullptr));
    EXPECT_NE(first_difference(program, exact), -1);
}

struct RefusedCase {
    const char* name;
    int tone_count;
    int length;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

// (wasm32: see accepted_cases)
const RefusedCase refused_cases[] = {
    {"NegativeToneCount", -1, 1024},
    {"MoreThanMostTones", most_tones + 1, 1024},
    {"ZeroLength", 1, 0},
    {"ShorterThanTheSamples", 1, 512},
    {"OneBelowTheSamples", 1, 1023},
    {"NotAPowerOfTwo", 1, 3072},
#ifndef __wasi__
    {"TwiceTheLongest", 1, 1 << 21},
#endif
    {"NegativeLength", 1, -1024},
};

class AnalyseRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(AnalyseRefuses, ReturnsFalseAndWritesNothing)
{
    const RefusedCase& c = GetParam();
    // Room for all that the case could write if it were taken, so that a
    // write shows as a changed value, not as a fault.
    const int room = c.length > program_sample_count ? c.length : program_sample_count;
    std::vector<Complex> bins(static_cast<std::size_t>(room), held);
    std::vector<Complex> windowed(program_sample_count, held);
    Tone tones[most_tones + 1] = {};
    const Analysis analysis{tones, c.tone_count, Window::hann, c.length, Pi::exact};
    EXPECT_FALSE(analyse(analysis, bins.data(), windowed.data()));
    EXPECT_EQ(first_written(bins), -1) << "bins";
    EXPECT_EQ(first_written(windowed), -1) << "windowed samples";
}

INSTANTIATE_TEST_SUITE_P(Bounds, AnalyseRefuses, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
