// Runs the built program, as a user does, through the platform's shell, and
// checks its report and its exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "program_paths.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string line_end = "\r\n";  // stdout is in text mode
#else
const std::string line_end = "\n";
#endif

// One word for the platform's shell, whatever the path holds.
std::string shell_word(const std::string& word)
{
#ifdef _WIN32
    return "\"" + word + "\"";  // a Windows path cannot hold a double quote
#else
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

// The shell words that start the program: the emulator first where the tests
// run under one (but wine, whose programs start each other natively).
std::string program_command()
{
    std::string command;
#ifndef _WIN32
    const char* const emulator_words[] = {SPECTRUM_EMULATOR_WORDS nullptr};
    for (const char* const* word = emulator_words; *word != nullptr; ++word) {
        command += shell_word(*word) + " ";
    }
#endif
    return command + shell_word(SPECTRUM_PROGRAM);
}

// A directory of this test process's own, for every file that a run writes;
// removed when the process ends.
class WorkDirectory : public testing::Environment {
public:
    void SetUp() override
    {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        if (error) {
            fail_every_test("no temporary directory: " + error.message());
        }
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate = base / ("spectrum-test-" + std::to_string(getpid()) + "-" +
                                               std::to_string(attempt));
            if (fs::create_directory(candidate, error)) {
                path_ = candidate;
            }
        }
        if (path_.empty()) {
            fail_every_test("cannot make a directory in " + base.string() + ": " + error.message());
        }
    }
    void TearDown() override
    {
        std::error_code ignored;  // nothing is left to check at exit
        fs::remove_all(path_, ignored);
    }
    static const fs::path& path() { return path_; }

private:
    // GoogleTest answers a failed global set-up by skipping every test, which
    // ctest counts as passed: end the run as failed instead.
    [[noreturn]] static void fail_every_test(const std::string& reason)
    {
        std::fprintf(stderr, "program_test: no work directory, so no test can run: %s\n",
                     reason.c_str());
        std::exit(1);
    }

    static fs::path path_;
};

fs::path WorkDirectory::path_;

const testing::Environment* const work_directory =
    testing::AddGlobalTestEnvironment(new WorkDirectory);

struct ProgramRun {
    int exit_status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

fs::path out_path()
{
    return WorkDirectory::path() / "out";
}

// Standard output into the work directory's file "out".
std::string captured()
{
    return "> " + shell_word(out_path().string());
}

// Runs the program with standard output redirected as the shell words say,
// and standard error to a file.
ProgramRun run_spectrum(const std::string& stdout_redirect, const std::string& environment = "")
{
    const fs::path err_path = WorkDirectory::path() / "err";
    std::string command = environment + program_command() + " " + stdout_redirect + " 2> " +
                          shell_word(err_path.string());
#ifdef _WIN32
    // cmd.exe drops the outer quotes and keeps those around each path.
    command = "\"" + command + "\"";
#endif
    std::error_code ignored;  // either file may be missing, as after a closed descriptor
    fs::remove(out_path(), ignored);
    fs::remove(err_path, ignored);
    const int status = std::system(command.c_str());
    ProgramRun run;
#ifdef _WIN32
    run.exit_status = status;
#else
    run.exit_status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = read_file(out_path());
    run.err = read_file(err_path);
    return run;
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
    const std::string header(report_header, sizeof report_header - 2);  // without its "\n"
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

// Standard output that fails: for good, or in chosen writes through the
// fault library, once or twice, buffered or not.
constexpr long last_byte = -1;

// A fault's reason for a write that fails and leaves errno as it was.
constexpr int errno_untouched = -1;

struct WriteFault {
    long offset;  // of the byte whose write fails; last_byte: the report's last
    int reason;
};

// The fault library's buffering.
enum class Buffering {
    full,
    none,
    all_but_the_last_byte,  // the last line's fprintf writes all but the last byte
};

// What reached standard output, where the fault library shows it.
enum class Written {
    unknown,
    nothing,
    through_the_last_line,  // the faults cleared and the writes after them went through
    all_but_the_end,        // everything before the final flush's write
};

struct WriteFailure {
    const char* name;
    const char* stdout_redirect;  // empty: the captured file, through the fault library
    Buffering buffering;
    std::vector<WriteFault> faults;
    int reason;  // the one reported: the first failure's, EIO for one without errno
    Written written;
    int errno_at_start = 0;      // left over when main starts
    int errno_after_writes = 0;  // left by every write that succeeds
    bool wide_stdout = false;    // stdout wide-oriented, refusing byte output
};

void PrintTo(const WriteFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const WriteFailure write_failures[] = {
    {"FullDisk", "> /dev/full", Buffering::full, {}, ENOSPC, Written::unknown},
    {"ClosedDescriptor", ">&-", Buffering::full, {}, EBADF, Written::unknown},
    {"OneTransientFault",
     "",
     Buffering::full,
     {{5000, EAGAIN}},
     EAGAIN,
     Written::through_the_last_line},
    {"FirstOfTwoErrors",
     "",
     Buffering::full,
     {{5000, EAGAIN}, {15000, ENOSPC}},
     EAGAIN,
     Written::through_the_last_line},
    {"FirstOfTwoErrorsSwapped",
     "",
     Buffering::full,
     {{5000, ENOSPC}, {15000, EAGAIN}},
     ENOSPC,
     Written::through_the_last_line},
    {"HeaderWrite", "", Buffering::none, {{0, ENOSPC}}, ENOSPC, Written::through_the_last_line},
    {"OnlyTheFinalFlush",
     "",
     Buffering::full,
     {{last_byte, EPIPE}},
     EPIPE,
     Written::all_but_the_end},
    // glibc's printf returns success here and only sets the error flag.
    {"Unbuffered", "", Buffering::none, {{5000, EAGAIN}}, EAGAIN, Written::through_the_last_line},
    // A failure without errno is still a failure.
    {"ErrnoZero", "", Buffering::full, {{5000, 0}}, EIO, Written::through_the_last_line},
    // Without errno from the failed write, errno holds what came before it:
    // a value left from start-up, or by a write that succeeded.
    {"HeaderWithoutErrno",
     "",
     Buffering::none,
     {{0, errno_untouched}},
     EIO,
     Written::through_the_last_line,
     ENOENT},
    {"LineWithoutErrno",
     "",
     Buffering::full,
     {{10000, errno_untouched}},  // in the second write, of bytes 8192 to 16383
     EIO,
     Written::through_the_last_line,
     0,
     EINTR},
    {"FinalFlushWithoutErrno",
     "",
     Buffering::all_but_the_last_byte,
     {{last_byte, errno_untouched}},
     EIO,
     Written::all_but_the_end,
     0,
     EINTR},
    // glibc's fputs and fprintf refuse a wide-oriented stream with -1, and
    // neither errno nor the error flag.
    {"WideOrientedStdout", "", Buffering::full, {}, EIO, Written::nothing, 0, 0, true},
};

// The environment that preloads the fault library with the given faults.
std::string fault_environment(const WriteFailure& failure, long report_size)
{
    const fs::path library = STDOUT_FAULTS_LIBRARY;
    std::string faults;
    for (const WriteFault& fault : failure.faults) {
        const long offset = fault.offset == last_byte ? report_size - 1 : fault.offset;
        faults += (faults.empty() ? "" : ",") + std::to_string(offset) + ":" +
                  (fault.reason == errno_untouched ? "-" : std::to_string(fault.reason));
    }
    std::string buffering = "full";
    if (failure.buffering == Buffering::none) {
        buffering = "none";
    } else if (failure.buffering == Buffering::all_but_the_last_byte) {
        buffering = std::to_string(report_size - 1);
    }
    // LD_PRELOAD splits its list at spaces, so the library is named alone and
    // found through LD_LIBRARY_PATH, which splits at colons and semicolons
    // only.  A sanitized program must let the library load first.
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
           "LD_LIBRARY_PATH=" +
           shell_word(library.parent_path().string()) +
           " LD_PRELOAD=" + shell_word(library.filename().string()) + " STDOUT_FAULTS=" + faults +
           " STDOUT_BUFFERING=" + buffering +
           " STDOUT_ERRNO_AT_START=" + std::to_string(failure.errno_at_start) +
           " STDOUT_ERRNO_AFTER_WRITES=" + std::to_string(failure.errno_after_writes) +
           (failure.wide_stdout ? " STDOUT_ORIENTATION=wide " : " ");
}

class WriteFailureTest : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureTest, ExitsOneWithTheReasonOfTheFirstFailedWrite)
{
    const WriteFailure& failure = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell, /dev/full and LD_PRELOAD; Windows has none";
#endif
    const std::string& whole = normal_run().out;
    std::string environment;
    std::string redirect = failure.stdout_redirect;
    if (redirect.empty()) {
        const std::string library = STDOUT_FAULTS_LIBRARY;
        if (library.empty()) {
            GTEST_SKIP() << "needs the stdout fault library, built for native Linux only";
        }
        const std::string directory = fs::path(library).parent_path().string();
        ASSERT_EQ(directory.find_first_of(":;"), std::string::npos)
            << "the fault library's directory cannot be named in LD_LIBRARY_PATH: " << directory;
        ASSERT_FALSE(whole.empty());
        environment = fault_environment(failure, static_cast<long>(whole.size()));
        redirect = captured();
    }
    const ProgramRun run = run_spectrum(redirect, environment);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              std::string("spectrum: write error: ") + std::strerror(failure.reason) + line_end);
    if (failure.written == Written::nothing) {
        EXPECT_EQ(run.out, "");
    }
    if (failure.written == Written::all_but_the_end) {
        EXPECT_LT(run.out.size(), whole.size());
        EXPECT_EQ(run.out, whole.substr(0, run.out.size()));
    }
    if (failure.written == Written::through_the_last_line) {
        const std::string last_line = whole.substr(whole.rfind('\n', whole.size() - 2) + 1);
        ASSERT_GE(run.out.size(), last_line.size());
        EXPECT_EQ(run.out.substr(run.out.size() - last_line.size()), last_line);
    }
}

INSTANTIATE_TEST_SUITE_P(Stdout, WriteFailureTest, testing::ValuesIn(write_failures),
                         [](const testing::TestParamInfo<WriteFailure>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
