// Runs the built program, as a user does, through the platform's shell, and
// checks its report and its exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "program_paths.h"

namespace {

#ifdef _WIN32
const std::string line_end = "\r\n";  // stdout is in text mode
#else
const std::string line_end = "\n";
#endif

struct ProgramRun {
    int exit_status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Where a run's standard output and error go, in the working directory.
std::string run_file(const char* stream)
{
    return "spectrum-test-" + std::to_string(getpid()) + "." + stream;
}

// Runs the program with standard output redirected as the shell words say,
// and standard error to a file.
ProgramRun run_spectrum(const std::string& stdout_redirect, const std::string& environment = "")
{
    const std::string out_path = run_file("out");
    const std::string err_path = run_file("err");
    std::string command =
        environment + SPECTRUM_COMMAND + " " + stdout_redirect + " 2> " + err_path;
#ifdef _WIN32
    // cmd.exe drops the outer quotes and keeps those around the program's path.
    command = "\"" + command + "\"";
#endif
    std::remove(out_path.c_str());
    const int status = std::system(command.c_str());
    ProgramRun run;
#ifdef _WIN32
    run.exit_status = status;
#else
    run.exit_status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

std::string captured()
{
    return "> " + run_file("out");
}

// A run with nothing in its way, made once for every test that reads it.
const ProgramRun& normal_run()
{
    static const ProgramRun run = run_spectrum(captured());
    return run;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(line_end, start)) != std::string::npos;
         start = end + line_end.size()) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

struct Line {
    int bin;
    int frequency;
    double power;
    double real;
    double image;
};

class Report : public testing::Test {
protected:
    static const ProgramRun& run() { return normal_run(); }
    static const std::vector<std::string>& lines()
    {
        static const std::vector<std::string> split = split_lines(normal_run().out);
        return split;
    }

    // Parses a data line and checks that printing its values back with the
    // report's format gives the same bytes: fields, widths, commas, signs.
    static Line parse(const std::string& text)
    {
        Line line{};
        char end = 0;
        const int fields = std::sscanf(text.c_str(), "%d,%d,%lf,%lf,%lf%c", &line.bin,
                                       &line.frequency, &line.power, &line.real, &line.image, &end);
        EXPECT_EQ(fields, 5) << text;
        char again[128];
        std::snprintf(again, sizeof again, "%4d,%4d,%10.4f,%15.4f,%15.4f", line.bin, line.frequency,
                      line.power, line.real, line.image);
        EXPECT_EQ(text, again);
        return line;
    }
};

TEST_F(Report, ExitsZeroAndWritesNothingToStderr)
{
    EXPECT_EQ(run().exit_status, 0);
    EXPECT_EQ(run().err, "");
}

TEST_F(Report, StartsWithTheHeaderLine)
{
    const std::string header = "No. Freq      Power           Real            Image  ";
    ASSERT_EQ(header.size() + 1, 54u);
    EXPECT_EQ(run().out.substr(0, header.size() + line_end.size()), header + line_end);
}

TEST_F(Report, HasOneLinePerBinUpToHalfTheLength)
{
    ASSERT_GE(run().out.size(), line_end.size());
    EXPECT_EQ(run().out.substr(run().out.size() - line_end.size()), line_end);
    const std::vector<std::string>& lines = Report::lines();
    ASSERT_EQ(lines.size(), 513u);
    for (int bin = 0; bin < 512; ++bin) {
        const std::string& text = lines[static_cast<std::size_t>(bin) + 1];
        ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos) << "bin " << bin;
        const Line line = parse(text);
        EXPECT_EQ(line.bin, bin);
        EXPECT_EQ(line.frequency, 5 * bin);
    }
}

TEST_F(Report, PrintsTheThreeTonesAtTheirBins)
{
    const std::vector<std::string>& lines = Report::lines();
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_EQ(lines[11], "  10,  50, 1000.0001,         1.2879,   -512000.0414");
    EXPECT_EQ(lines[501], " 500,2500, 1999.9998,         6.5306,  -1023999.8625");
    EXPECT_EQ(lines[511], " 510,2550, 2999.9988,        13.6494,  -1535999.3799");
}

// Whole-cycle tones leave nothing to leak: every other bin is the transform's
// own error from pi = 3.14159, below 0.003.
TEST_F(Report, EveryOtherBinIsBelowTheErrorFloor)
{
    const std::vector<std::string>& lines = Report::lines();
    ASSERT_EQ(lines.size(), 513u);
    for (int bin = 0; bin < 512; ++bin) {
        if (bin == 10 || bin == 500 || bin == 510) {
            continue;
        }
        const Line line = parse(lines[static_cast<std::size_t>(bin) + 1]);
        EXPECT_LT(line.power, 0.003) << "bin " << bin;
        EXPECT_GE(line.power, 0.0) << "bin " << bin;
    }
}

// Standard output that fails: for good, or once in mid-report.
struct WriteFailure {
    const char* name;
    const char* stdout_redirect;  // empty: the captured file
    bool transient;               // through the transient write fault library
    const char* needs;            // what the case needs that may be missing
    int reason;
};

void PrintTo(const WriteFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const WriteFailure write_failures[] = {
    {"FullDisk", "> /dev/full", false, "/dev/full", ENOSPC},
    {"ClosedDescriptor", ">&-", false, "a POSIX shell", EBADF},
    {"TransientFault", "", true, "the transient write fault library", EAGAIN},
};

class WriteFailureTest : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureTest, ExitsOneWithTheReasonOfTheFirstFailedWrite)
{
    const WriteFailure& failure = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "needs " << failure.needs << "; Windows has none";
#endif
    std::string environment;
    if (failure.transient) {
        const std::string library = TRANSIENT_WRITE_FAULT_LIBRARY;
        if (library.empty()) {
            GTEST_SKIP() << "needs " << failure.needs << ", built for native Linux only";
        }
        // A sanitized program must let the library load first.
        environment =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
            "LD_PRELOAD='" +
            library + "' ";
    }
    const std::string redirect =
        *failure.stdout_redirect != '\0' ? failure.stdout_redirect : captured();
    const ProgramRun run = run_spectrum(redirect, environment);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              std::string("spectrum: write error: ") + std::strerror(failure.reason) + line_end);
    if (failure.transient) {
        // The fault cleared: the writes after it, to the last line, went through.
        const std::string& whole = normal_run().out;
        const std::string last_line = whole.substr(whole.rfind('\n', whole.size() - 2) + 1);
        ASSERT_GE(run.out.size(), last_line.size());
        EXPECT_LT(run.out.size(), whole.size());
        EXPECT_EQ(run.out.substr(run.out.size() - last_line.size()), last_line);
    }
}

INSTANTIATE_TEST_SUITE_P(Stdout, WriteFailureTest, testing::ValuesIn(write_failures),
                         [](const testing::TestParamInfo<WriteFailure>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
