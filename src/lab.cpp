// spectrum-lab: the program's analysis (analysis.h) for a signal, a window,
// a transform length, a pi, a scale and a layout chosen on the command line:
// tones synthesised at a chosen rate, or a learner's own samples.  With no
// options it prints the program's own report.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "analysis.h"
#include "sample_reader.h"

namespace {

// The usage text and the refusals write out the analysis's limits.
static_assert(most_tones == 8 && largest_amplitude == 6000.0 && most_samples == 16777216 &&
                  highest_rate == 384000 && largest_noise == 6000.0 && largest_phase == 360.0,
              "the lab's texts name other limits than analysis.h");

constexpr char usage[] =
    "Usage: spectrum-lab [--tone F:A[:P]]... [--offset C]\n"
    "                    [--noise SIGMA [--seed S]] [--rate R] [--samples N]\n"
    "                    [OPTIONS]\n"
    "       spectrum-lab --input FILE [--channel C] [--rate R] [--samples N]\n"
    "                    [OPTIONS]\n"
    "OPTIONS: [--window W] [--pad-to N | --segment N [--overlap M]]\n"
    "         [--scale amplitude|power|psd] [--format report|csv]\n"
    "         [--pi 3.14159|exact]\n"
    "\n"
    "Synthesises N samples (default 1024) at R Hz (default 5120), the sum of the\n"
    "given sine tones, an offset and noise, or reads them from FILE; weights them\n"
    "by a window, pads them with zeros to a power of two, transforms them with the\n"
    "program's fft and prints the spectrum in spectrum's format or as CSV.  With\n"
    "no options it prints spectrum's own report.\n"
    "\n"
    "  --tone F:A[:P]      a tone of F hertz (0 to the rate) and peak amplitude A\n"
    "                      (-6000 to 6000), starting at phase P degrees (-360 to\n"
    "                      360, default 0: a sine; 90: a cosine), each a\n"
    "                      plain decimal number such as 2.5, 1000 or -0.25 (no\n"
    "                      exponent); up to 8, added in the order given.  With\n"
    "                      none, the program's 50:1000, 2500:2000, 2550:3000.\n"
    "                      A tone above R/2 shows at R - F.\n"
    "  --offset C          a constant added to every sample (-6000 to 6000).\n"
    "  --noise SIGMA       Gaussian noise of standard deviation SIGMA (0 to 6000)\n"
    "                      added to every sample, after the offset.\n"
    "  --seed S            the noise's seed, 0 to 18446744073709551615 in digits\n"
    "                      (default 1): the same seed gives the same samples.\n"
    "  --rate R            the sample rate in hertz, 1 to 384000 (default 5120).\n"
    "  --samples N         the samples synthesised, 2 to 16777216 (default 1024);\n"
    "                      with --input, the first N of the file (default all).\n"
    "  --input FILE        samples from FILE ('-': standard input): WAV, at the\n"
    "                      rate its header gives, or text, one number a line, at\n"
    "                      --rate.  Not with --tone, --offset, --noise, --seed.\n"
    "  --channel C         the channel of FILE to read, from 1 (default 1).\n"
    "  --window W          the window over the n samples (or each segment),\n"
    "                      periodic, as scipy.signal.get_window(W, n) gives it:\n"
    "                        rect      the samples as they are (the default;\n"
    "                                  scipy's boxcar)\n"
    "                        hann      0.5 - 0.5 cos(2 pi i / n)\n"
    "                        hamming   0.54 - 0.46 cos(2 pi i / n)\n"
    "                        blackman  0.42 - 0.5 cos(2 pi i / n)\n"
    "                                  + 0.08 cos(4 pi i / n)\n"
    "                        flattop   five cosine terms, with a flat peak\n"
    "                                  to read a tone's amplitude from\n"
    "  --pad-to N          the transform's length, a power of two at or above the\n"
    "                      samples, up to 16777216, in digits (default: the least\n"
    "                      such power of two): zeros after the samples.\n"
    "  --segment N         Welch's average over segments of N samples, a power\n"
    "                      of two from 2 to 16777216, each weighted by the window.\n"
    "  --overlap M         samples shared by two segments, 0 to N - 1 (default\n"
    "                      N/2): segments start at 0, N - M, 2 (N - M), ...\n"
    "  --scale amplitude|power|psd\n"
    "                      the third column (default amplitude, described below).\n"
    "  --format report|csv the layout: spectrum's report (default), or CSV with a\n"
    "                      header of named columns, numbers to 17 digits.\n"
    "  --pi 3.14159|exact  the pi of the transform's twiddles: 3.14159 in single\n"
    "                      precision as in spectrum (default), or pi to double\n"
    "                      precision.  The synthesis is the program's either way.\n"
    "  -h, --help          print this text and exit.\n"
    "  --                  the end of the options; nothing may follow it.\n"
    "\n"
    "A value may also follow its option after '=', as in --pad-to=4096.\n"
    "\n"
    "S is the sum of the window's weights over the samples (or the segment), N\n"
    "the transform's length.  amplitude is 2 |X[k]| / S for bins 0 to N/2 - 1:\n"
    "divided by S / 2 (at 1024 samples 512 for rect, 256 for hann; S is 552.96\n"
    "for hamming, 430.08 for blackman, 220.7528448 for flattop), not by the\n"
    "padded length, so a tone on a bin shows its own amplitude, bin 0 too (twice\n"
    "its mean).  power is |X[k]|^2 / S^2 and psd |X[k]|^2 / (R sum w^2), per\n"
    "hertz, each doubled but at bins 0 and N/2, for bins 0 to N/2.  With\n"
    "--segment each is the mean over the segments (amplitude: the root of the\n"
    "mean |X[k]|^2, scaled so), and Real and Image the mean of X[k].  Real and\n"
    "Image are X[k], unscaled.  Freq is k * R / N hertz, printed exactly: a whole\n"
    "number at 1024 points and 5120 Hz, otherwise with the decimals the bin width\n"
    "needs (1.25 Hz apart, 2 decimals, at 4096 points).\n"
    "\n"
    "Exit status: 0 when the spectrum was written, 1 on a write error, 2 for bad\n"
    "arguments, 3 when there is not enough memory for the transform or the report,\n"
    "4 for an input that cannot be read, or has too few or too many samples.\n";

struct Options {
    Tone tones[most_tones] = {};
    double phases[most_tones] = {};
    const char* tone_texts[most_tones] = {};
    int tone_count = 0;
    Window window = Window::rectangular;
    long length = 0;
    Pi pi = Pi::program;
    Scale scale = Scale::amplitude;
    Layout layout = Layout::report;
    long rate = 5120;
    long samples = 0;
    double offset = 0.0;
    double noise = 0.0;
    std::uint64_t seed = 1;
    const char* input = nullptr;
    long channel = 1;
    long segment = 0;
    long overlap = -1;
    bool rate_given = false;
    bool seed_given = false;
    bool offset_given = false;
    bool help = false;
};

// Prints one refusal: "spectrum-lab: " and the formatted reason.  Refusing
// allocates nothing, as nothing before the transform's buffers does.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
bool refuse(const char* format, ...)
{
    std::fputs("spectrum-lab: ", stderr);
    va_list values;
    va_start(values, format);
    std::vfprintf(stderr, format, values);
    va_end(values);
    std::fputc('\n', stderr);
    return false;
}

// A plain decimal number: an optional minus, then digits with an optional
// point and fraction, or a point and digits.  No exponent, no hexadecimal,
// no inf or nan, no plus, no space: one way to write a number, as the pages
// take it.
bool is_plain_decimal(std::string_view text)
{
    const auto digits_from = [&text](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        return end - at;
    };
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t whole = digits_from(at);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = digits_from(at + 1);
        at += 1 + fraction;
    }
    return at == text.size() && whole + fraction > 0;
}

// The double that the plain decimal at the start of text rounds to, as
// strtod rounds it (the program never sets a locale, so the point is '.'):
// strtod stops where the decimal ends, at the ':' of F:A or at the end of the
// argument, and reads a decimal of any length (glibc's rounds it correctly,
// as the pages' Number() does).  A value too small for
// a double becomes a subnormal or zero, which the caller's range judges like
// any other; one too large becomes an infinity, which no range holds.  So
// strtod's ERANGE is not needed.
double decimal_value(const char* text)
{
    return std::strtod(text, nullptr);
}

// Reads --tone F:A[:P].  The range is judged on the doubles the text rounds
// to; frequency and amplitude are then held in single precision, as the
// program's own tones are.  The frequency's range depends on the rate, which
// may come later: check_tone judges it once all options are read.
bool parse_tone(const char* text, Tone& tone, double& phase)
{
    const std::string_view given = text;
    const std::string_view::size_type colon = given.find(':');
    if (colon == std::string_view::npos) {
        return refuse("--tone %s: expected F:A, a frequency and an amplitude", quoted(given).text);
    }
    const std::string_view frequency_text = given.substr(0, colon);
    std::string_view amplitude_text = given.substr(colon + 1);
    std::string_view phase_text = "0";
    const std::string_view::size_type second = amplitude_text.find(':');
    if (second != std::string_view::npos) {
        phase_text = amplitude_text.substr(second + 1);
        amplitude_text = amplitude_text.substr(0, second);
    }
    for (const auto& [what, part] :
         {std::pair{"frequency", frequency_text}, std::pair{"amplitude", amplitude_text},
          std::pair{"phase", phase_text}}) {
        if (!is_plain_decimal(part)) {
            return refuse(
                "--tone %s: the %s %s is not a plain decimal number (write it like 2.5 or 1000)",
                quoted(given).text, what, quoted(part).text);
        }
    }
    const double frequency = decimal_value(frequency_text.data());
    const double amplitude = decimal_value(amplitude_text.data());
    phase = decimal_value(phase_text.data());
    if (!(std::fabs(amplitude) <= largest_amplitude)) {
        return refuse("--tone %s: the amplitude %s is not within -6000 to 6000", quoted(given).text,
                      quoted(amplitude_text).text);
    }
    if (!(std::fabs(phase) <= largest_phase)) {
        return refuse("--tone %s: the phase %s is not within -360 to 360 degrees",
                      quoted(given).text, quoted(phase_text).text);
    }
    tone = {static_cast<float>(frequency), static_cast<float>(amplitude)};
    return true;
}

// The tone's frequency against the rate: 0 to R, above R/2 folded back.
bool check_tone(const char* text, long rate)
{
    const std::string_view given = text;
    const std::string_view frequency_text = given.substr(0, given.find(':'));
    const double frequency = decimal_value(frequency_text.data());
    if (!(frequency >= 0 && frequency <= static_cast<double>(rate))) {
        return refuse("--tone %s: the frequency %s is not within 0 to %ld Hz, the rate",
                      quoted(given).text, quoted(frequency_text).text, rate);
    }
    return true;
}

// A decimal of the option's, judged by the double it rounds to.
bool parse_decimal(const char* option, const char* text, double low, double high, double& value)
{
    const std::string_view given = text;
    if (!is_plain_decimal(given)) {
        return refuse("%s %s: not a plain decimal number (write it like 2.5 or 1000)", option,
                      quoted(given).text);
    }
    value = decimal_value(text);
    if (!(value >= low && value <= high)) {
        return refuse("%s %s: not within %g to %g", option, quoted(given).text, low, high);
    }
    return true;
}

// A count in digits, low to high (high below 2^64).  Leading zeros do not
// count; past 20 significant digits the value is out of range whatever they
// are, so it is never converted past them.
bool parse_count(const char* option, const char* text, std::uint64_t low, std::uint64_t high,
                 std::uint64_t& value)
{
    const std::string_view given = text;
    if (given.empty() || given.find_first_not_of("0123456789") != std::string_view::npos) {
        return refuse("%s %s: expected a whole number from %llu to %llu, in digits", option,
                      quoted(given).text, static_cast<unsigned long long>(low),
                      static_cast<unsigned long long>(high));
    }
    const std::string_view::size_type first = given.find_first_not_of('0');
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view() : given.substr(first);
    bool fits = digits.size() <= 20;
    value = 0;
    for (const char digit : fits ? digits : std::string_view()) {
        const auto d = static_cast<std::uint64_t>(digit - '0');
        if (value > (UINT64_MAX - d) / 10) {
            fits = false;
            break;
        }
        value = value * 10 + d;
    }
    if (!fits || value < low || value > high) {
        return refuse("%s %s: not within %llu to %llu", option, quoted(given).text,
                      static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    }
    return true;
}

bool parse_long(const char* option, const char* text, long low, long high, long& value)
{
    std::uint64_t read = 0;
    if (!parse_count(option, text, static_cast<std::uint64_t>(low),
                     static_cast<std::uint64_t>(high), read)) {
        return false;
    }
    value = static_cast<long>(read);
    return true;
}

// A length in digits: a power of two from 2 to 2^24.  Since a length is a
// count, not 4.096e3, only digits; leading zeros do not count.
bool parse_power_of_two(const char* option, const char* text, long& length)
{
    const std::string_view given = text;
    if (given.empty() || given.find_first_not_of("0123456789") != std::string_view::npos) {
        return refuse("%s %s: expected a power of two from 2 to 16777216, in digits", option,
                      quoted(given).text);
    }
    std::uint64_t value = 0;
    const std::string_view::size_type first = given.find_first_not_of('0');
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view() : given.substr(first);
    if (digits.size() <= 8) {
        for (const char digit : digits) {
            value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        }
    }
    if (digits.size() > 8 || value < 2 || value > static_cast<std::uint64_t>(most_samples) ||
        (value & (value - 1)) != 0) {
        return refuse("%s %s: not a power of two from 2 to 16777216", option, quoted(given).text);
    }
    length = static_cast<long>(value);
    return true;
}

// An option that may be given once: false, refused, the second time.
bool first_time(const char* option, bool& given)
{
    if (given) {
        return refuse("%s given twice", option);
    }
    given = true;
    return true;
}

// A value of an option that names one of a few choices.
template <typename Value>
struct Choice {
    const char* name;
    Value value;
};

constexpr Choice<Window> windows[] = {{"rect", Window::rectangular},
                                      {"hann", Window::hann},
                                      {"hamming", Window::hamming},
                                      {"blackman", Window::blackman},
                                      {"flattop", Window::flattop}};
constexpr Choice<Pi> pis[] = {{"3.14159", Pi::program}, {"exact", Pi::exact}};
constexpr Choice<Scale> scales[] = {
    {"amplitude", Scale::amplitude}, {"power", Scale::power}, {"psd", Scale::psd}};
constexpr Choice<Layout> layouts[] = {{"report", Layout::report}, {"csv", Layout::csv}};

template <typename Value, std::size_t count>
bool parse_choice(const char* option, std::string_view given, const Choice<Value> (&choices)[count],
                  Value& chosen)
{
    for (const Choice<Value>& choice : choices) {
        if (given == choice.name) {
            chosen = choice.value;
            return true;
        }
    }
    // The names as a list, "a, b or c", in a buffer of the refusal's own.
    char names[96] = "";
    std::size_t at = 0;
    for (std::size_t c = 0; c < count && at < sizeof names; ++c) {
        const char* before = c == 0 ? "" : c + 1 == count ? " or " : ", ";
        const int written =
            std::snprintf(names + at, sizeof names - at, "%s%s", before, choices[c].name);
        at += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    return refuse("%s %s: expected %s", option, quoted(given).text, names);
}

// The options taken, and the ones that may be given more than once.
constexpr const char* option_names[] = {
    "--tone",   "--window", "--pad-to", "--pi",    "--input",   "--channel", "--rate",  "--samples",
    "--offset", "--noise",  "--seed",   "--scale", "--segment", "--overlap", "--format"};

bool is_option(std::string_view name)
{
    return std::find(std::begin(option_names), std::end(option_names), name) !=
           std::end(option_names);
}

// Reads one option's value into options; false, refused, for a bad one.
bool parse_option(std::string_view option, const char* value, Options& options)
{
    const std::string_view given = value;
    if (option == "--tone") {
        if (options.tone_count == most_tones) {
            return refuse("more than 8 tones");
        }
        const int t = options.tone_count;
        options.tone_texts[t] = value;
        if (!parse_tone(value, options.tones[t], options.phases[t])) {
            return false;
        }
        ++options.tone_count;
        return true;
    }
    if (option == "--window") {
        return parse_choice("--window", given, windows, options.window);
    }
    if (option == "--pad-to") {
        return parse_power_of_two("--pad-to", value, options.length);
    }
    if (option == "--pi") {
        return parse_choice("--pi", given, pis, options.pi);
    }
    if (option == "--scale") {
        return parse_choice("--scale", given, scales, options.scale);
    }
    if (option == "--format") {
        return parse_choice("--format", given, layouts, options.layout);
    }
    if (option == "--input") {
        options.input = value;
        return true;
    }
    if (option == "--channel") {
        return parse_long("--channel", value, 1, 65535, options.channel);
    }
    if (option == "--rate") {
        options.rate_given = true;
        return parse_long("--rate", value, 1, highest_rate, options.rate);
    }
    if (option == "--samples") {
        return parse_long("--samples", value, 2, most_samples, options.samples);
    }
    if (option == "--offset") {
        options.offset_given = true;
        return parse_decimal("--offset", value, -largest_amplitude, largest_amplitude,
                             options.offset);
    }
    if (option == "--noise") {
        return parse_decimal("--noise", value, 0.0, largest_noise, options.noise);
    }
    if (option == "--seed") {
        options.seed_given = true;
        return parse_count("--seed", value, 0, UINT64_MAX, options.seed);
    }
    if (option == "--segment") {
        return parse_power_of_two("--segment", value, options.segment);
    }
    return parse_long("--overlap", value, 0, most_samples - 1, options.overlap);
}

// What no single option can judge alone: the options together.
bool check_options(Options& options, const bool (&given)[std::size(option_names)])
{
    const auto was_given = [&given](std::string_view name) {
        return given[std::find(std::begin(option_names), std::end(option_names), name) -
                     std::begin(option_names)];
    };
    if (options.input != nullptr) {
        // The input is the signal: nothing is synthesised or added to it.
        for (const char* synthesised : {"--tone", "--offset", "--noise", "--seed"}) {
            if (was_given(synthesised)) {
                return refuse("%s cannot be used with --input: the input is the signal",
                              synthesised);
            }
        }
    } else if (was_given("--channel")) {
        return refuse("--channel needs --input: it chooses a channel of the input");
    }
    if (was_given("--seed") && !was_given("--noise")) {
        return refuse("--seed needs --noise: it seeds the noise");
    }
    if (was_given("--overlap") && options.segment == 0) {
        return refuse("--overlap needs --segment: it is the segments' overlap");
    }
    if (options.segment != 0 && options.length != 0) {
        return refuse("--pad-to cannot be used with --segment: segments are not padded");
    }
    if (options.segment != 0 && options.overlap == -1) {
        options.overlap = options.segment / 2;
    }
    if (options.overlap >= options.segment && options.segment != 0) {
        return refuse("--overlap %ld: not below the segment's %ld samples", options.overlap,
                      options.segment);
    }
    for (int t = 0; t < options.tone_count; ++t) {
        if (!check_tone(options.tone_texts[t], options.rate)) {
            return false;
        }
    }
    if (options.input == nullptr) {
        const long samples = options.samples != 0 ? options.samples : program_sample_count;
        if (options.length != 0 && options.length < samples) {
            return refuse("--pad-to %ld: fewer points than the %ld samples", options.length,
                          samples);
        }
        if (options.segment > samples) {
            return refuse("--segment %ld: longer than the %ld samples", options.segment, samples);
        }
    }
    if (options.tone_count == 0 && options.input == nullptr) {
        std::copy(program_tones, program_tones + program_tone_count, options.tones);
        options.tone_count = program_tone_count;
    }
    return true;
}

bool parse_arguments(int argc, char** argv, Options& options)
{
    bool given[std::size(option_names)] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        // The end of the options, as getopt and the tools' argparse take it;
        // the lab has no operands, so nothing may follow it.
        if (argument == "--") {
            if (i + 1 < argc) {
                return refuse("unexpected argument %s after -- (spectrum-lab takes options only)",
                              quoted(argv[i + 1]).text);
            }
            break;
        }
        // --name=value, as getopt_long and argparse take it, is --name value.
        const std::string_view::size_type equals =
            argument.substr(0, 2) == "--" ? argument.find('=') : std::string_view::npos;
        const std::string_view option = argument.substr(0, equals);
        if (!is_option(option)) {
            return refuse("unknown argument %s (spectrum-lab --help tells the options)",
                          quoted(argument).text);
        }
        // The option is one of the lab's: its name is printed from the table.
        const auto index = static_cast<std::size_t>(
            std::find(std::begin(option_names), std::end(option_names), option) -
            std::begin(option_names));
        const char* name = option_names[index];
        if (equals == std::string_view::npos && i + 1 == argc) {
            return refuse("%s needs a value", name);
        }
        const char* value = equals != std::string_view::npos ? argv[i] + equals + 1 : argv[++i];
        if (option == "--tone") {
            given[index] = true;
        } else if (!first_time(name, given[index])) {
            return false;
        }
        if (!parse_option(option, value, options)) {
            return false;
        }
    }
    return check_options(options, given);
}

int write_error(int error)
{
    std::fprintf(stderr, "spectrum-lab: write error: %s\n", std::strerror(error));
    return status_write_error;
}

// Prints the one line for what the analysis, or the opening of its input,
// did, and returns the lab's status for it.
int finish(const Outcome& outcome, const Recording& recording, const Spectrum& spectrum,
           const char* name)
{
    const Refusal said = refusal(outcome, recording, spectrum, name);
    if (said.status != 0) {
        std::fprintf(stderr, "spectrum-lab: %s\n", said.text);
    }
    return said.status;
}

// Closes what the lab opened: a file, never standard input.
struct Closed {
    void operator()(std::FILE* file) const
    {
        if (file != stdin) {
            std::fclose(file);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        return status_bad_arguments;
    }
    if (options.help) {
        errno = 0;
        if (std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            return write_error(errno != 0 ? errno : EIO);
        }
        return 0;
    }

    Recording recording;
    recording.tones = options.tones;
    recording.phases = options.phases;
    recording.tone_count = options.tone_count;
    recording.rate = options.rate;
    recording.samples =
        options.samples != 0 || options.input != nullptr ? options.samples : program_sample_count;
    recording.offset = options.offset;
    recording.noise = options.noise;
    recording.seed = options.seed;
    Spectrum spectrum;
    spectrum.window = options.window;
    spectrum.pi = options.pi;
    spectrum.scale = options.scale;
    spectrum.layout = options.layout;
    spectrum.length = options.length;
    spectrum.segment = options.segment;
    spectrum.overlap = options.segment != 0 ? options.overlap : 0;
    if (options.input == nullptr) {
        return finish(analyse_recording(stdout, recording, spectrum), recording, spectrum, nullptr);
    }

    std::unique_ptr<std::FILE, Closed> file;
    if (std::strcmp(options.input, "-") == 0) {
#if defined(_WIN32)
        // Standard input as bytes: a WAV file is not text.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        file.reset(stdin);
    } else {
        errno = 0;
        file.reset(std::fopen(options.input, "rb"));
        if (!file) {
            Outcome unopened;
            unopened.kind = Outcome::cannot_open;
            unopened.error = errno != 0 ? errno : ENOENT;
            return finish(unopened, recording, spectrum, options.input);
        }
    }
    SampleReader reader(file.get(), options.input, static_cast<unsigned>(options.channel));
    recording.input = &reader;
    if (reader.format() == SampleFormat::wav && !reader.failed() && options.rate_given) {
        return refuse("--rate cannot be used with the WAV file %s, whose header gives its rate",
                      quoted(options.input).text),
               status_bad_arguments;
    }
    const Outcome checked = check_input(reader);
    if (checked.kind != Outcome::written) {
        return finish(checked, recording, spectrum, options.input);
    }
    if (reader.format() == SampleFormat::wav) {
        recording.rate = static_cast<long>(reader.sample_rate());
    }
    return finish(analyse_recording(stdout, recording, spectrum), recording, spectrum,
                  options.input);
}
