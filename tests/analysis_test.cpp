// analyse on its own contract: every bin it fills against the parts composed
// over a buffer of zeros (the lab's way before there was one analysis), into
// buffers that held other values, so that a bin of the padding it left
// unwritten shows; and the tone counts and lengths it refuses, untouched.
// Then analyse_recording's ways in and out for the front ends: samples given
// in memory against the same samples read from a file, the observer of the
// samples, and the values it keeps against the text it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis.h"
#include "captured_stream.h"
#include "pi.h"
#include "report.h"
#include "sample_reader.h"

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

// ---- analyse_recording for the front ends ----

// 1000 samples at 8000 Hz: two tones off the bins and an offset, so that no
// bin is zero and 1000 is no power of two (one spectrum pads it to 1024).
std::vector<double> two_tone_samples()
{
    std::vector<double> samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        samples[i] = 0.5 * std::sin(2 * double_pi * 1234.5 * t) +
                     0.125 * std::sin(2 * double_pi * 3001.0 * t) + 0.01;
    }
    return samples;
}

// The samples as a text file that SampleReader reads back to the same
// doubles (%.17g), in memory where the library has fmemopen.
class TextFile {
public:
    explicit TextFile(const std::vector<double>& samples)
    {
        for (const double sample : samples) {
            char line[40];
            std::snprintf(line, sizeof line, "%.17g\n", sample);
            text_ += line;
        }
#ifdef _WIN32
        file_ = std::tmpfile();
        if (file_ != nullptr) {
            std::fwrite(text_.data(), 1, text_.size(), file_);
            std::rewind(file_);
        }
#else
        file_ = fmemopen(&text_[0], text_.size(), "r");
#endif
    }
    ~TextFile()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::FILE* get() const
    {
        return file_;
    }

private:
    std::string text_;
    std::FILE* file_ = nullptr;
};

// The samples in memory, at 8000 Hz.
Recording given_at_8000(const std::vector<double>& samples)
{
    Recording given;
    given.given = samples.data();
    given.samples = static_cast<long>(samples.size());
    given.rate = 8000;
    return given;
}

// The samples read back from a text file, all of them, at 8000 Hz.
class ReadBack {
public:
    explicit ReadBack(const std::vector<double>& samples) : file_(samples)
    {
        if (file_.get() != nullptr) {
            reader_ = std::make_unique<SampleReader>(file_.get(), "samples.txt");
        }
        recording.input = reader_.get();
        recording.samples = 0;
        recording.rate = 8000;
    }
    bool opened() const { return reader_ != nullptr; }

    Recording recording;

private:
    TextFile file_;
    std::unique_ptr<SampleReader> reader_;
};

struct SpectrumCase {
    const char* name;
    Window window;
    Scale scale;
    Layout layout;
    long segment;  // 0: one spectrum
    long overlap;
};

void PrintTo(const SpectrumCase& c, std::ostream* out)
{
    *out << c.name;
}

const SpectrumCase spectrum_cases[] = {
    {"OnceAmplitudeCsv", Window::hann, Scale::amplitude, Layout::csv, 0, 0},
    {"OnceAmplitudeReport", Window::flattop, Scale::amplitude, Layout::report, 0, 0},
    {"OncePowerCsv", Window::rectangular, Scale::power, Layout::csv, 0, 0},
    {"OncePsdReport", Window::blackman, Scale::psd, Layout::report, 0, 0},
    {"SegmentsAmplitudeReport", Window::hann, Scale::amplitude, Layout::report, 256, 128},
    {"SegmentsAmplitudeCsv", Window::hamming, Scale::amplitude, Layout::csv, 128, 0},
    {"SegmentsPsdCsv", Window::blackman, Scale::psd, Layout::csv, 256, 200},
    {"SegmentsPowerReport", Window::rectangular, Scale::power, Layout::report, 64, 63},
};

Spectrum spectrum_of(const SpectrumCase& c)
{
    Spectrum spectrum;
    spectrum.window = c.window;
    spectrum.scale = c.scale;
    spectrum.layout = c.layout;
    spectrum.segment = c.segment;
    spectrum.overlap = c.overlap;
    return spectrum;
}

// Where keep_values puts the values: room made as asked, and how often.
struct Kept {
    std::vector<double> values;
    int asked = 0;
};

double* keep(void* context, std::size_t count)
{
    auto& kept = *static_cast<Kept*>(context);
    ++kept.asked;
    kept.values.assign(count, std::nan(""));
    return kept.values.data();
}

void see(void* context, const double* samples, std::size_t count)
{
    auto& seen = *static_cast<std::vector<double>*>(context);
    seen.insert(seen.end(), samples, samples + count);
}

// The third field of each line after the header.
std::vector<std::string> third_fields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        const std::size_t third = line.find(',', second + 1);
        fields.push_back(line.substr(second + 1, third - second - 1));
        at = end + 1;
    }
    return fields;
}

class AnalyseRecording : public testing::TestWithParam<SpectrumCase> {};

// The values kept are the text's third column: the CSV's read back to the
// same doubles, the report's printing as it prints them; kept the same with
// no text written.
TEST_P(AnalyseRecording, KeepsTheValuesOfTheTextsColumn)
{
    const std::vector<double> samples = two_tone_samples();
    const Recording recording = given_at_8000(samples);
    Spectrum spectrum = spectrum_of(GetParam());
    Kept kept;
    spectrum.keep_values = keep;
    spectrum.keep_context = &kept;
    CapturedStream text;
    const Outcome outcome = analyse_recording(text.stream(), recording, spectrum);
    ASSERT_EQ(outcome.kind, Outcome::written);
    ASSERT_EQ(kept.asked, 1);
    const std::vector<std::string> fields = third_fields(text.written());
    ASSERT_EQ(fields.size(), kept.values.size());
    EXPECT_EQ(outcome.count, static_cast<long>(kept.values.size()));
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (spectrum.layout == Layout::csv) {
            const double read = std::strtod(fields[k].c_str(), nullptr);
            ASSERT_EQ(std::memcmp(&read, &kept.values[k], sizeof read), 0)
                << "bin " << k << ": " << fields[k] << " kept as " << kept.values[k];
        } else {
            char printed[40];
            std::snprintf(printed, sizeof printed, "%10.4f", kept.values[k]);
            ASSERT_EQ(fields[k], printed) << "bin " << k;
            // The report's amplitudes are the program's, in single precision.
            if (spectrum.scale == Scale::amplitude) {
                const auto single = static_cast<double>(static_cast<float>(kept.values[k]));
                ASSERT_EQ(single, kept.values[k]) << "bin " << k << ", not a float's value";
            }
        }
    }

    Kept again;
    spectrum.keep_context = &again;
    const Outcome untold = analyse_recording(nullptr, recording, spectrum);
    ASSERT_EQ(untold.kind, Outcome::written);
    EXPECT_EQ(untold.count, outcome.count);
    EXPECT_EQ(
        std::memcmp(again.values.data(), kept.values.data(), kept.values.size() * sizeof(double)),
        0)
        << "the values kept with no text written";
}

// Samples given in memory are the samples a file holds: the same text, to
// the byte, as SampleReader's of the same numbers in a text file.
TEST_P(AnalyseRecording, GivenSamplesWriteTheTextOfTheSameSamplesRead)
{
    const std::vector<double> samples = two_tone_samples();
    const Spectrum spectrum = spectrum_of(GetParam());
    CapturedStream from_memory;
    ASSERT_EQ(analyse_recording(from_memory.stream(), given_at_8000(samples), spectrum).kind,
              Outcome::written);

    const ReadBack read(samples);
    ASSERT_TRUE(read.opened());
    CapturedStream from_file;
    ASSERT_EQ(analyse_recording(from_file.stream(), read.recording, spectrum).kind,
              Outcome::written);
    EXPECT_GT(from_file.written().size(), 1000u);
    EXPECT_EQ(from_memory.written(), from_file.written());
}

// The observer sees every sample once, in order, those past the last whole
// segment too, whether the samples are read or given.
TEST_P(AnalyseRecording, TheObserverSeesEverySampleInOrder)
{
    const std::vector<double> samples = two_tone_samples();
    const Spectrum spectrum = spectrum_of(GetParam());
    ReadBack read(samples);
    ASSERT_TRUE(read.opened());
    std::vector<double> seen_read;
    read.recording.seen = see;
    read.recording.seen_context = &seen_read;
    ASSERT_EQ(analyse_recording(nullptr, read.recording, spectrum).kind, Outcome::written);
    EXPECT_EQ(seen_read, samples) << "read from a file";

    Recording given = given_at_8000(samples);
    std::vector<double> seen_given;
    given.seen = see;
    given.seen_context = &seen_given;
    ASSERT_EQ(analyse_recording(nullptr, given, spectrum).kind, Outcome::written);
    EXPECT_EQ(seen_given, samples) << "given in memory";
}

// The segments' observer sees each whole segment's transform, in order:
// their mean power is the power scale's value, to the bit.  One spectrum
// has no segments to show.
TEST_P(AnalyseRecording, TheSegmentsObserverSeesTheTransformsAveraged)
{
    const SpectrumCase& c = GetParam();
    const std::vector<double> samples = two_tone_samples();
    const Recording given = given_at_8000(samples);
    Spectrum spectrum = spectrum_of(c);
    spectrum.scale = Scale::power;
    Kept kept;
    spectrum.keep_values = keep;
    spectrum.keep_context = &kept;
    struct Segments {
        std::vector<double> power;
        long count = 0;
        std::size_t bins = 0;
    } segments;
    spectrum.segment_context = &segments;
    spectrum.segment_seen = [](void* context, const Complex* bins, std::size_t count) {
        auto& seen = *static_cast<Segments*>(context);
        seen.power.resize(count, 0.0);
        seen.bins = count;
        for (std::size_t k = 0; k < count; ++k) {
            seen.power[k] += report_power(bins[k]);
        }
        ++seen.count;
    };
    ASSERT_EQ(analyse_recording(nullptr, given, spectrum).kind, Outcome::written);
    if (c.segment == 0) {
        EXPECT_EQ(segments.count, 0);
        return;
    }
    const long hop = c.segment - c.overlap;
    EXPECT_EQ(segments.count, (1000 - c.segment) / hop + 1);
    ASSERT_EQ(segments.bins, static_cast<std::size_t>(c.segment / 2 + 1));
    ASSERT_EQ(kept.values.size(), segments.bins);
    const double sum = window_weight_sum(c.window, static_cast<int>(c.segment));
    for (std::size_t k = 0; k < segments.bins; ++k) {
        const double sides = k > 0 && k < segments.bins - 1 ? 2.0 : 1.0;
        const double power =
            sides * (segments.power[k] / static_cast<double>(segments.count)) / (sum * sum);
        ASSERT_EQ(power, kept.values[k]) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Spectra, AnalyseRecording, testing::ValuesIn(spectrum_cases),
                         [](const testing::TestParamInfo<SpectrumCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

// A front end's own bound on one spectrum: one sample over it is refused,
// with the count read, and nothing kept; at the bound it is taken.
TEST(AnalyseRecordingBound, OneSpectrumTakesAtMostTheFrontEndsSamples)
{
    const std::vector<double> samples = two_tone_samples();
    for (const long most : {999L, 1000L}) {
        const ReadBack read(samples);
        ASSERT_TRUE(read.opened());
        Spectrum spectrum;
        spectrum.most_once = most;
        Kept kept;
        spectrum.keep_values = keep;
        spectrum.keep_context = &kept;
        const Outcome outcome = analyse_recording(nullptr, read.recording, spectrum);
        if (most < 1000) {
            EXPECT_EQ(outcome.kind, Outcome::too_many_samples) << most;
            EXPECT_EQ(outcome.count, most + 1) << most;
            EXPECT_EQ(kept.asked, 0) << most;
        } else {
            EXPECT_EQ(outcome.kind, Outcome::written) << most;
            EXPECT_EQ(kept.values.size(), 512u) << most;
        }
    }
}

}  // namespace
