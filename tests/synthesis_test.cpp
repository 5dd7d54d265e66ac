// synthesise into a buffer that held other values, as the page's buffers do
// from one run to the next: every sample is the tones' alone, down to the sign
// of its zeros, and nothing past the last sample is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "synthesis.h"

namespace {

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string shown(Complex x)
{
    char text[96];
    std::snprintf(text, sizeof text, "{%a, %a}", x.re, x.im);
    return text;
}

// Cases whose samples are exact whatever the synthesis's 2*pi: a phase of 0
// (sample 0, or a tone of 0 Hz) has sine +0, and a quarter turn (1280 Hz at
// sample 1) has sine 1 to far below double's precision.  A tone's term
// sine * amplitude is then exact, and so is the sum.
struct SynthesisCase {
    const char* name;
    std::vector<Tone> tones;
    std::vector<Complex> samples;
};

void PrintTo(const SynthesisCase& c, std::ostream* out)
{
    *out << c.name;
}

const SynthesisCase synthesis_cases[] = {
    // +0 * -1000 is -0, and so is -0 + -0: the first tone's term is stored
    // as it is.
    {"NegativeAmplitudeAtPhaseZero", {{50.0f, -1000.0f}}, {{-0.0, 0.0}}},
    {"SilentNegativeTone",
     {{0.0f, -1000.0f}},
     {{-0.0, 0.0}, {-0.0, 0.0}, {-0.0, 0.0}, {-0.0, 0.0}}},
    {"SilentPositiveTone", {{0.0f, 1000.0f}}, {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}},
    {"QuarterTurn", {{1280.0f, -2000.0f}}, {{-0.0, 0.0}, {-2000.0, 0.0}}},
    // The second tone adds to the first: -0 + +0 is +0, -1000 + 4000 is 3000.
    {"TwoTones", {{1280.0f, -1000.0f}, {1280.0f, 4000.0f}}, {{0.0, 0.0}, {3000.0, 0.0}}},
    {"NoTones", {}, {{-0.0, 0.0}, {-0.0, 0.0}}},
};

class Synthesis : public testing::TestWithParam<SynthesisCase> {};

TEST_P(Synthesis, OverwritesWhatTheBufferHeldAndNothingAfterIt)
{
    const SynthesisCase& c = GetParam();
    const int n = static_cast<int>(c.samples.size());
    const Complex held = {7.0, 7.0};
    // One more than the samples: the last is a sentinel.
    std::vector<Complex> buffer(c.samples.size() + 1, held);
    synthesise(c.tones.data(), static_cast<int>(c.tones.size()), buffer.data(), n);
    for (int i = 0; i < n; ++i) {
        const Complex& sample = buffer[static_cast<std::size_t>(i)];
        const Complex& expected = c.samples[static_cast<std::size_t>(i)];
        EXPECT_TRUE(same_bits(sample.re, expected.re) && same_bits(sample.im, expected.im))
            << "sample " << i << " is " << shown(sample) << ", expected " << shown(expected);
    }
    const Complex& sentinel = buffer.back();
    EXPECT_TRUE(same_bits(sentinel.re, held.re) && same_bits(sentinel.im, held.im))
        << "the element after the samples is " << shown(sentinel);
}

INSTANTIATE_TEST_SUITE_P(HeldValues, Synthesis, testing::ValuesIn(synthesis_cases),
                         [](const testing::TestParamInfo<SynthesisCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
