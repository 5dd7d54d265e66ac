// spectrum-lab: the program's analysis (analysis.h) for tones, a window, a
// transform length and a pi chosen on the command line.  With no options it
// prints the program's own report.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "analysis.h"

namespace {

// The usage text and the refusals write out the analysis's limits.
static_assert(most_tones == 8 && largest_amplitude == 6000.0 && highest_frequency == 2560.0 &&
                  shortest_length == 1024 && longest_length == 1048576,
              "the lab's texts name other limits than analysis.h");

// Exit statuses, as the man page lists them.
constexpr int status_write_error = 1;
constexpr int status_bad_arguments = 2;
constexpr int status_no_memory = 3;

constexpr char usage[] =
    "Usage: spectrum-lab [--tone F:A]... [--window W] [--pad-to N]\n"
    "                    [--pi 3.14159|exact]\n"
    "\n"
    "Synthesises 1024 samples at 5120 Hz, the sum of the given sine tones, weights\n"
    "them by a window, pads them with zeros to N points, transforms them with the\n"
    "program's fft and prints the report in spectrum's format: one line for each\n"
    "bin 0 to N/2 - 1.  With no options it prints spectrum's own report.\n"
    "\n"
    "  --tone F:A          a tone of F hertz (0 to 2560) and peak amplitude A\n"
    "                      (-6000 to 6000), each a plain decimal number such as\n"
    "                      2.5, 1000 or -0.25 (no exponent); up to 8, added in the\n"
    "                      order given.  With none, the program's 50:1000,\n"
    "                      2500:2000, 2550:3000.\n"
    "  --window W          the window over the 1024 samples, periodic, as\n"
    "                      scipy.signal.get_window(W, 1024) gives it:\n"
    "                        rect      the samples as they are (the default;\n"
    "                                  scipy's boxcar)\n"
    "                        hann      0.5 - 0.5 cos(2 pi i / 1024)\n"
    "                        hamming   0.54 - 0.46 cos(2 pi i / 1024)\n"
    "                        blackman  0.42 - 0.5 cos(2 pi i / 1024)\n"
    "                                  + 0.08 cos(4 pi i / 1024)\n"
    "                        flattop   five cosine terms, with a flat peak\n"
    "                                  to read a tone's amplitude from\n"
    "  --pad-to N          the transform's length, a power of two from 1024 to\n"
    "                      1048576 (default 1024), in digits: zeros after the 1024\n"
    "                      samples.\n"
    "  --pi 3.14159|exact  the pi of the transform's twiddles: 3.14159 in single\n"
    "                      precision as in spectrum (default), or pi to double\n"
    "                      precision.  The synthesis is the program's either way.\n"
    "  -h, --help          print this text and exit.\n"
    "  --                  the end of the options; nothing may follow it.\n"
    "\n"
    "A value may also follow its option after '=', as in --pad-to=4096.\n"
    "\n"
    "Power is the amplitude 2 |X[k]| / S, where S is the sum of the window's\n"
    "weights over the 1024 samples: 1024 for rect, 512 for hann, 552.96 for\n"
    "hamming, 430.08 for blackman, 220.7528448 for flattop.  |X[k]| is divided\n"
    "by S / 2 (512 for rect, 256 for hann), not by the padded length, so a tone\n"
    "on a bin shows its own amplitude.  Real and Image are X[k], unscaled.\n"
    "Freq is k * 5120 / N hertz, printed exactly: a whole number at 1024 points,\n"
    "otherwise with the decimals the bin width needs (1.25 Hz apart, 2 decimals,\n"
    "at 4096 points).\n"
    "\n"
    "Exit status: 0 when the report was written, 1 on a write error, 2 for bad\n"
    "arguments, 3 when there is not enough memory for the transform or the report.\n";

struct Options {
    Tone tones[most_tones] = {};
    int tone_count = 0;
    Window window = Window::rectangular;
    int length = program_sample_count;
    Pi pi = Pi::program;
    bool help = false;
};

// Text from the command line as a refusal shows it: between double quotes, so
// that an empty or blank argument shows; printable ASCII as it is, with " and
// \ escaped; every other byte, controls and UTF-8 alike, as \xNN, so that
// nothing given can move the cursor or reorder the line; cut after 40 bytes,
// with "..." after the quotes.
struct Quoted {
    static constexpr std::size_t longest = 40;
    // Each byte takes at most 4 characters: 2 quotes, "..." and the end.
    char text[4 * longest + 6];
};

Quoted quoted(std::string_view given)
{
    Quoted shown{};
    std::size_t at = 0;
    shown.text[at++] = '"';
    for (const char c : given.substr(0, Quoted::longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            shown.text[at++] = '\\';
            shown.text[at++] = c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown.text[at++] = c;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            shown.text[at++] = '\\';
            shown.text[at++] = 'x';
            shown.text[at++] = hex[byte >> 4];
            shown.text[at++] = hex[byte & 0xf];
        }
    }
    shown.text[at++] = '"';
    if (given.size() > Quoted::longest) {
        for (const char c : {'.', '.', '.'}) {
            shown.text[at++] = c;
        }
    }
    shown.text[at] = '\0';
    return shown;
}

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

// Reads --tone F:A.  The range is judged on the doubles the text rounds to;
// each is then held in single precision, as the program's own tones are.
bool parse_tone(const char* text, Tone& tone)
{
    const std::string_view given = text;
    const std::string_view::size_type colon = given.find(':');
    if (colon == std::string_view::npos) {
        return refuse("--tone %s: expected F:A, a frequency and an amplitude", quoted(given).text);
    }
    const std::string_view frequency_text = given.substr(0, colon);
    const std::string_view amplitude_text = given.substr(colon + 1);
    for (const auto& [what, part] :
         {std::pair{"frequency", frequency_text}, std::pair{"amplitude", amplitude_text}}) {
        if (!is_plain_decimal(part)) {
            return refuse(
                "--tone %s: the %s %s is not a plain decimal number (write it like 2.5 or 1000)",
                quoted(given).text, what, quoted(part).text);
        }
    }
    const double frequency = decimal_value(frequency_text.data());
    const double amplitude = decimal_value(amplitude_text.data());
    if (!(frequency >= 0 && frequency <= highest_frequency)) {
        return refuse("--tone %s: the frequency %s is not within 0 to 2560 Hz", quoted(given).text,
                      quoted(frequency_text).text);
    }
    if (!(std::fabs(amplitude) <= largest_amplitude)) {
        return refuse("--tone %s: the amplitude %s is not within -6000 to 6000", quoted(given).text,
                      quoted(amplitude_text).text);
    }
    tone = {static_cast<float>(frequency), static_cast<float>(amplitude)};
    return true;
}

// Reads --pad-to N: digits only, since a length is a count, not 4.096e3.
// Leading zeros do not count: past the 7 digits of 1048576 the value is out
// of range whatever the digits, so no more than 7 are ever converted.
bool parse_length(const char* text, int& length)
{
    const std::string_view given = text;
    if (given.empty() || given.find_first_not_of("0123456789") != std::string_view::npos) {
        return refuse("--pad-to %s: expected a power of two from 1024 to 1048576, in digits",
                      quoted(given).text);
    }
    const std::string_view::size_type first = given.find_first_not_of('0');
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view() : given.substr(first);
    long value = 0;
    if (digits.size() <= 7) {
        for (const char digit : digits) {
            value = value * 10 + (digit - '0');
        }
    }
    if (digits.size() > 7 || value < shortest_length || value > longest_length ||
        (value & (value - 1)) != 0) {
        return refuse("--pad-to %s: not a power of two from 1024 to 1048576", quoted(given).text);
    }
    length = static_cast<int>(value);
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

bool parse_arguments(int argc, char** argv, Options& options)
{
    bool window_given = false;
    bool length_given = false;
    bool pi_given = false;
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
        if (option != "--tone" && option != "--window" && option != "--pad-to" &&
            option != "--pi") {
            return refuse("unknown argument %s (spectrum-lab --help tells the options)",
                          quoted(argument).text);
        }
        // The option is one of the four: safe to print as it is.
        if (equals == std::string_view::npos && i + 1 == argc) {
            return refuse("%s needs a value", argv[i]);
        }
        const char* value = equals != std::string_view::npos ? argv[i] + equals + 1 : argv[++i];
        const std::string_view given = value;
        if (option == "--tone") {
            if (options.tone_count == most_tones) {
                return refuse("more than 8 tones");
            }
            if (!parse_tone(value, options.tones[options.tone_count])) {
                return false;
            }
            ++options.tone_count;
        } else if (option == "--window") {
            if (!first_time("--window", window_given) ||
                !parse_choice("--window", given, windows, options.window)) {
                return false;
            }
        } else if (option == "--pad-to") {
            if (!first_time("--pad-to", length_given) || !parse_length(value, options.length)) {
                return false;
            }
        } else if (!first_time("--pi", pi_given) || !parse_choice("--pi", given, pis, options.pi)) {
            return false;
        }
    }
    if (options.tone_count == 0) {
        std::copy(program_tones, program_tones + program_tone_count, options.tones);
        options.tone_count = program_tone_count;
    }
    return true;
}

int write_error(int error)
{
    std::fprintf(stderr, "spectrum-lab: write error: %s\n", std::strerror(error));
    return status_write_error;
}

// Gives back what malloc allocated.
struct Freed {
    void operator()(void* allocated) const { std::free(allocated); }
};

// One line for an allocation that failed, naming what it was for.
int no_memory(const char* what, long count, std::size_t bytes)
{
    std::fprintf(stderr, "spectrum-lab: not enough memory for the %ld %s (%zu bytes)\n", count,
                 what, bytes);
    return status_no_memory;
}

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

    // The only allocations, both checked: up to 16 MiB of bins and 2 MiB of
    // amplitudes at 2^20 points.  malloc, not new (std::nothrow): libstdc++'s
    // nothrow new catches the bad_alloc of the new that throws, and throwing
    // takes memory of its own; where the runtime found no room at start for
    // its reserve of exceptions, a failed allocation ends the lab in
    // std::terminate instead of returning null.
    const auto length = static_cast<std::size_t>(options.length);
    const std::unique_ptr<Complex[], Freed> bins(
        static_cast<Complex*>(std::malloc(length * sizeof(Complex))));
    if (!bins) {
        return no_memory("points of the transform", options.length, length * sizeof(Complex));
    }
    const std::unique_ptr<float[], Freed> magnitudes(
        static_cast<float*>(std::malloc(length / 2 * sizeof(float))));
    if (!magnitudes) {
        return no_memory("amplitudes of the report", options.length / 2,
                         length / 2 * sizeof(float));
    }

    // Within the bounds, as read: analyse fills every bin.
    const Analysis analysis{options.tones, options.tone_count, options.window, options.length,
                            options.pi};
    analyse(analysis, bins.get(), nullptr);
    const int error = write_analysis_report(stdout, analysis, bins.get(), magnitudes.get());
    return error != 0 ? write_error(error) : 0;
}
