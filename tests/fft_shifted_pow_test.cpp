// fft against a pow that is one unit in the last place off.  Nothing promises
// that the library's pow returns a power of two exactly; every one tested
// does.  src/fft.cpp is compiled here twice more, each time inside a
// namespace whose std::pow moves the library's result one unit in the last
// place (nextafter) down or up, and the program's report through each is held
// to the bytes of the report through fft itself.
//
// Both uses of pow move: the span, which fft rounds to the nearest integer and
// so takes as 2^stage still, and the stride, whose product with j gives the
// twiddle's angle, which then moves in its last bits for most j.  The
// twiddles' last bits move the bins' last bits, the program's too, but no
// byte of its report (docs/rounding.md has the counts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "fft.h"
#include "report.h"
#include "synthesis.h"
#include "transform_check.h"

namespace one_ulp_low {
namespace std {
using namespace ::std;
inline double pow(double base, double exponent)
{
    return ::std::nextafter(::std::pow(base, exponent), 0.0);
}
}  // namespace std
// fft.cpp's own includes are already in: it adds only its definitions.
#include "fft.cpp"
}  // namespace one_ulp_low

namespace one_ulp_high {
namespace std {
using namespace ::std;
inline double pow(double base, double exponent)
{
    return ::std::nextafter(::std::pow(base, exponent), HUGE_VAL);
}
}  // namespace std
#include "fft.cpp"
}  // namespace one_ulp_high

namespace {

// fft as each namespace has it.  Their own fft calls the global fft_with_pi
// (the one declared in fft.h), so its body is repeated here.
void fft_low(Complex* x, int n)
{
    one_ulp_low::fft_with_pi(x, n, static_cast<double>(transform_pi));
}

void fft_high(Complex* x, int n)
{
    one_ulp_high::fft_with_pi(x, n, static_cast<double>(transform_pi));
}

using Transform = void (*)(Complex*, int);

struct ShiftedPow {
    const char* name;
    Transform fft;
    double (*pow)(double, double);
    // What the shifted pow returns for 2^10.
    double two_to_the_ten;
};

void PrintTo(const ShiftedPow& c, std::ostream* out)
{
    *out << c.name;
}

const ShiftedPow shifted_pows[] = {
    {"OneUlpLow", fft_low, one_ulp_low::std::pow, 1024.0 - 0x1p-43},
    {"OneUlpHigh", fft_high, one_ulp_high::std::pow, 1024.0 + 0x1p-42},
};

// The program's report, with the given transform in place of fft.
std::string program_report(Transform transform)
{
    std::vector<Complex> samples(program_sample_count);
    synthesise(program_tones, program_tone_count, samples.data(), program_sample_count);
    transform(samples.data(), program_sample_count);
    std::vector<float> magnitudes(program_sample_count / 2);
    CapturedStream out;
    if (out.stream() == nullptr) {
        return "(no stream to write the report to)";
    }
    const int error = write_report(out.stream(), samples.data(), program_sample_count,
                                   program_sample_count, magnitudes.data());
    return error != 0 ? "(write error " + std::to_string(error) + ")" : out.written();
}

class FftShiftedPow : public testing::TestWithParam<ShiftedPow> {};

// The shifted pow must be off, and be the one that fft.cpp calls: else the
// tests below compare fft with itself.
TEST_P(FftShiftedPow, IsOffByOneUnitAndReachesTheTwiddles)
{
    const ShiftedPow& c = GetParam();
    EXPECT_EQ(c.pow(2.0, 10), c.two_to_the_ten);
    std::vector<Complex> expected = random_signal(1024, 5);
    std::vector<Complex> shifted = expected;
    fft(expected.data(), 1024);
    c.fft(shifted.data(), 1024);
    EXPECT_NE(std::memcmp(expected.data(), shifted.data(), expected.size() * sizeof(Complex)), 0)
        << "no bin's bits moved: fft.cpp did not call the shifted pow";
}

TEST_P(FftShiftedPow, ProgramsReportKeepsItsBytes)
{
    const std::string expected = program_report(fft);
    ASSERT_EQ(expected.size(), 27190u) << expected.substr(0, 200);
    EXPECT_TRUE(program_report(GetParam().fft) == expected)
        << "the report through fft with a shifted pow differs from fft's";
}

// Spans of 2^stage - 1 or 2^stage + 1 give another transform, and can reach
// past the array: the guard cells and the sanitizers show it.  The twiddles'
// moved last bits move the bins by a few units of 2^-53 of the spectrum's
// norm for each of the log2(n) stages (docs/rounding.md gives the figures).
TEST_P(FftShiftedPow, AgreesWithFftToRoundingAtEveryLength)
{
    for (int n = 2; n <= 4096; n *= 2) {
        const std::vector<Complex> signal = random_signal(n, 7 * static_cast<unsigned>(n));
        std::vector<Complex> expected = signal;
        fft(expected.data(), n);

        constexpr std::size_t guard = 4;
        std::vector<Complex> buffer(signal.size() + 2 * guard, Complex{-7.0, 7.0});
        std::copy(signal.begin(), signal.end(), buffer.begin() + guard);
        GetParam().fft(buffer.data() + guard, n);
        const std::vector<Complex> result(buffer.begin() + guard, buffer.end() - guard);

        EXPECT_LE(relative_error(result, expected), std::log2(n) * 0x1p-50) << "n = " << n;
        for (std::size_t g = 0; g < guard; ++g) {
            for (const Complex& cell : {buffer[g], buffer[guard + signal.size() + g]}) {
                EXPECT_EQ(cell.re, -7.0) << "n = " << n << ", guard cell " << g;
                EXPECT_EQ(cell.im, 7.0) << "n = " << n << ", guard cell " << g;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NextAfter, FftShiftedPow, testing::ValuesIn(shifted_pows),
                         [](const testing::TestParamInfo<ShiftedPow>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
