// Runs the built program and checks its report and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Stdout { captured, full_device, closed };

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

std::string temporary_path(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/spectrum-test-" +
           std::to_string(getpid()) + "-" + name;
}

ProgramRun run_spectrum(Stdout mode)
{
    const std::string out_path = temporary_path("out");
    const std::string err_path = temporary_path("err");
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(err);
        if (mode == Stdout::closed) {
            close(STDOUT_FILENO);
        } else {
            const int out = mode == Stdout::full_device
                                ? open("/dev/full", O_WRONLY)
                                : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            close(out);
        }
        execl(SPECTRUM_PATH, "spectrum", static_cast<char*>(nullptr));
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exit_status = WEXITSTATUS(status);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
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
    static void SetUpTestSuite()
    {
        run_ = new ProgramRun(run_spectrum(Stdout::captured));
        lines_ = new std::vector<std::string>(split_lines(run_->out));
    }
    static void TearDownTestSuite()
    {
        delete run_;
        run_ = nullptr;
        delete lines_;
        lines_ = nullptr;
    }
    static const ProgramRun& run() { return *run_; }
    static const std::vector<std::string>& lines() { return *lines_; }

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

private:
    static ProgramRun* run_;
    static std::vector<std::string>* lines_;
};

ProgramRun* Report::run_ = nullptr;
std::vector<std::string>* Report::lines_ = nullptr;

TEST_F(Report, ExitsZeroAndWritesNothingToStderr)
{
    EXPECT_EQ(run().exit_status, 0);
    EXPECT_EQ(run().err, "");
}

TEST_F(Report, StartsWithTheHeaderLine)
{
    const std::string header = "No. Freq      Power           Real            Image  \n";
    ASSERT_EQ(header.size(), 54u);
    EXPECT_EQ(run().out.substr(0, header.size()), header);
}

TEST_F(Report, HasOneLinePerBinUpToHalfTheLength)
{
    ASSERT_FALSE(run().out.empty());
    EXPECT_EQ(run().out.back(), '\n');
    EXPECT_EQ(run().out.find('\r'), std::string::npos);
    const std::vector<std::string>& lines = Report::lines();
    ASSERT_EQ(lines.size(), 513u);
    for (int bin = 0; bin < 512; ++bin) {
        const Line line = parse(lines[static_cast<std::size_t>(bin) + 1]);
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

TEST_F(Report, EveryOtherBinIsLeakageBelowTheThreshold)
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

// A regression guard for what the checks above leave open, the sign of each
// value that prints as zero.  The file was made by this program; it is not an
// independent reference.
TEST_F(Report, MatchesTheRecordedOutput)
{
    EXPECT_EQ(run().out, read_file(EXPECTED_OUTPUT_PATH));
}

struct WriteFailure {
    const char* name;
    Stdout mode;
    int reason;
};

class WriteFailureTest : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureTest, ExitsOneWithTheSystemsReason)
{
    const ProgramRun run = run_spectrum(GetParam().mode);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              std::string("spectrum: write error: ") + std::strerror(GetParam().reason) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Stdout, WriteFailureTest,
                         testing::Values(WriteFailure{"FullDisk", Stdout::full_device, ENOSPC},
                                         WriteFailure{"ClosedDescriptor", Stdout::closed, EBADF}),
                         [](const testing::TestParamInfo<WriteFailure>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
