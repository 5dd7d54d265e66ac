// write_report at lengths other than the program's 1024 and with weights
// other than n: every byte it writes, against lines worked out apart from its
// code.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "report.h"

namespace {

struct ReportCase {
    const char* name;
    int n;
    double weight_sum;
    std::vector<Complex> bins;
    std::vector<std::string> lines;  // without their "\n"
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

// n bins all zero but bin 1, n = 1024 * 2^d: the frequencies k * 5120 / n,
// multiples of 5 / 2^d, printed exactly with d decimals in a field of 5 + d
// (bin 1 at 2.5 Hz for 2048 points, not 2 or 3); the amplitude 2 * |X| / n.
ReportCase padded_report(const char* name, int n, int decimals, double step)
{
    ReportCase c{name,
                 n,
                 static_cast<double>(n),
                 std::vector<Complex>(static_cast<std::size_t>(n), Complex{0.0, 0.0}),
                 {}};
    c.bins[1] = {static_cast<double>(n), -0.0};
    for (int k = 0; k < n / 2; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "%4d,%*.*f,    %s,         0.0000,         0.0000", k,
                      5 + decimals, decimals, k * step, k == 1 ? "2.0000" : "0.0000");
        c.lines.push_back(line);
    }
    char first[96];
    std::snprintf(first, sizeof first, "   1,%*.*f,    2.0000,%15.4f,        -0.0000", 5 + decimals,
                  decimals, step, static_cast<double>(n));
    c.lines[1] = first;
    return c;
}

const ReportCase report_cases[] = {
    // The power is the sum of the two squares, each rounded to double first:
    // 0x1.03e99237f548ep+20, whose amplitude rounds to the float 1031.79504...
    // The exact sum of the squares rounded once is 0x1.03e99237f548fp+20,
    // whose amplitude is the float 1031.79517 (1031.7952).
    {"OneBin",
     2,
     2.0,
     {{0x1.01f2e2ffffd07p+10, 0x1.392b2adb913a6p-11}, {-5.0, 0.0}},
     {"   0,   0, 1031.7950,      1031.7951,         0.0006"}},
    // Weights that add up to half the length, as the Hann window's do: a bin
    // of 2 shows 2 * 2 / 2, not the 2 * 2 / 4 of the unweighted report.
    {"HalfTheWeights",
     4,
     2.0,
     {{0.0, 0.0}, {2.0, 0.0}, {0.0, 0.0}, {2.0, 0.0}},
     {"   0,   0,    0.0000,         0.0000,         0.0000",
      "   1,1280,    2.0000,         2.0000,         0.0000"}},
    padded_report("TwiceTheProgramsLength", 2048, 1, 2.5),
    padded_report("FourTimesTheProgramsLength", 4096, 2, 1.25),
};

class WriteReport : public testing::TestWithParam<ReportCase> {};

TEST_P(WriteReport, WritesTheHeaderAndALinePerBinUpToHalfTheLength)
{
    const ReportCase& c = GetParam();
    CapturedStream out;
    ASSERT_NE(out.stream(), nullptr) << "no stream to write the report to";
    // Exactly n / 2 places, so that a store beyond them shows under the
    // sanitizers.
    std::vector<float> magnitudes(static_cast<std::size_t>(c.n / 2));
    EXPECT_EQ(write_report(out.stream(), c.bins.data(), c.n, c.weight_sum, magnitudes.data()), 0);
    std::string expected = report_header;
    for (const std::string& line : c.lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(out.written(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteReport, testing::ValuesIn(report_cases),
                         [](const testing::TestParamInfo<ReportCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
