// write_report at lengths other than the program's 1024: every byte it writes,
// against lines worked out apart from its code.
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
    std::vector<Complex> bins;
    std::vector<std::string> lines;  // without their "\n"
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

// 2048 bins all zero but bin 1: the frequencies k * 5120 / 2048 = 2.5 * k in
// whole numbers, truncated (bin 1 at 2 Hz, not 3); the amplitude 2 * |X| / n.
ReportCase long_report()
{
    ReportCase c{"TwiceTheProgramsLength", 2048, std::vector<Complex>(2048, Complex{0.0, 0.0}), {}};
    c.bins[1] = {2048.0, -0.0};
    for (int k = 0; k < 1024; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%4d,%4d,    0.0000,         0.0000,         0.0000", k,
                      k * 5 / 2);
        c.lines.push_back(line);
    }
    c.lines[1] = "   1,   2,    2.0000,      2048.0000,        -0.0000";
    c.lines[1023] = "1023,2557,    0.0000,         0.0000,         0.0000";
    return c;
}

const ReportCase report_cases[] = {
    // The power is the sum of the two squares, each rounded to double first:
    // 0x1.03e99237f548ep+20, whose amplitude rounds to the float 1031.79504...
    // The exact sum of the squares rounded once is 0x1.03e99237f548fp+20,
    // whose amplitude is the float 1031.79517 (1031.7952).
    {"OneBin",
     2,
     {{0x1.01f2e2ffffd07p+10, 0x1.392b2adb913a6p-11}, {-5.0, 0.0}},
     {"   0,   0, 1031.7950,      1031.7951,         0.0006"}},
    long_report(),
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
    EXPECT_EQ(write_report(out.stream(), c.bins.data(), c.n, magnitudes.data()), 0);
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
