// spectrum-lab: the program's synthesis, window, transform and report for
// tones, a window, a transform length and a pi chosen on the command line.
// With no options it prints the program's own report.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fft.h"
#include "report.h"
#include "synthesis.h"
#include "window.h"

namespace {

constexpr int max_tones = 8;

// Eight tones of at most 6000 keep every printed amplitude below 48000 and
// every |Real| and |Image| below 8 * 6000 * 512 = 24576000, with or without
// a window or padding: the report's columns (%10.4f, %15.4f) keep their
// widths.  The page takes the same bound.
constexpr double largest_amplitude = 6000.0;

// The highest frequency that 5120 samples a second can show.
constexpr double nyquist_frequency = static_cast<double>(sample_rate) / 2;

// 2^20 points, 16 MiB of bins and 524288 lines, is already far beyond what
// the padding can show; the bound keeps the memory and the output in reach.
constexpr long largest_length = 1L << 20;

constexpr char usage[] =
    "Usage: spectrum-lab [--tone F:A]... [--window rect|hann] [--pad-to N] [--pi 3.14159|exact]\n"
    "\n"
    "Synthesises 1024 samples at 5120 Hz, the sum of the given sine tones, weights\n"
    "them by a window, pads them with zeros to N points, transforms them with the\n"
    "program's fft and prints the report in spectrum's format: one line for each\n"
    "bin 0 to N/2 - 1.  With no options it prints spectrum's own report.\n"
    "\n"
    "  --tone F:A          a tone of F hertz (0 to 2560) and peak amplitude A\n"
    "                      (-6000 to 6000); up to 8, added in the order given.\n"
    "                      With none, the program's 50:1000, 2500:2000, 2550:3000.\n"
    "  --window rect|hann  the window: rect (default) leaves the samples as they\n"
    "                      are; hann is the periodic Hann window over 1024 samples.\n"
    "  --pad-to N          the transform's length, a power of two from 1024 to\n"
    "                      1048576 (default 1024): zeros after the 1024 samples.\n"
    "  --pi 3.14159|exact  the pi of the transform's twiddles: 3.14159 in single\n"
    "                      precision as in spectrum (default), or pi to double\n"
    "                      precision.  The synthesis is the program's either way.\n"
    "  --help              print this text and exit.\n"
    "\n"
    "Power is the amplitude 2 |X[k]| / S, where S is the sum of the window's\n"
    "weights over the 1024 samples (1024 for rect, 512 for hann): it is divided by\n"
    "S / 2 (512 or 256), not by the padded length, so a tone on a bin shows its\n"
    "own amplitude.  Real and Image are X[k], unscaled.  Freq is k * 5120 / N\n"
    "hertz, printed exactly: a whole number at 1024 points, otherwise with the\n"
    "decimals the bin width needs (1.25 Hz apart, 2 decimals, at 4096 points).\n"
    "\n"
    "Exit status: 0 when the report was written, 1 on a write error, 2 for bad\n"
    "arguments.\n";

struct Options {
    std::vector<Tone> tones;
    Window window = Window::rectangular;
    int length = program_sample_count;
    bool exact_pi = false;
    bool help = false;
};

// The whole of text as a finite number, in the C locale's notation (the
// program never sets a locale): no leading space, nothing left over.
// Returns "" for a number, else what is wrong with it.
const char* parse_number(const std::string& text, double& value)
{
    if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) {
        return "is not a number";
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        return "is not a number";
    }
    if (errno == ERANGE) {
        return "is too large or too small for a double";
    }
    return std::isfinite(value) ? "" : "is not finite";
}

// Each parser returns "" for a good argument, else the reason for refusing it:
// the whole line after "spectrum-lab: ".  (No exceptions: the wasm32 build
// has none.)
std::string parse_tone(const std::string& text, Tone& tone)
{
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos) {
        return "--tone " + text + ": expected F:A, a frequency and an amplitude";
    }
    double frequency = 0;
    double amplitude = 0;
    if (const char* fault = parse_number(text.substr(0, colon), frequency); *fault != '\0') {
        return "--tone " + text + ": the frequency " + fault;
    }
    if (const char* fault = parse_number(text.substr(colon + 1), amplitude); *fault != '\0') {
        return "--tone " + text + ": the amplitude " + fault;
    }
    if (!(frequency >= 0 && frequency <= nyquist_frequency)) {
        return "--tone " + text + ": the frequency is not within 0 to 2560 Hz";
    }
    if (!(std::fabs(amplitude) <= largest_amplitude)) {
        return "--tone " + text + ": the amplitude is not within -6000 to 6000";
    }
    // Single precision, as the program's own tones are.
    tone = {static_cast<float>(frequency), static_cast<float>(amplitude)};
    return "";
}

std::string parse_length(const std::string& text, int& length)
{
    // Digits only: a length is a count, not 4.096e3.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9) {
        return "--pad-to " + text + ": not a power of two from 1024 to 1048576";
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < program_sample_count || value > largest_length || (value & (value - 1)) != 0) {
        return "--pad-to " + text + ": not a power of two from 1024 to 1048576";
    }
    length = static_cast<int>(value);
    return "";
}

std::string parse_arguments(int argc, char** argv, Options& options)
{
    bool window_given = false;
    bool length_given = false;
    bool pi_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            options.help = true;
            return "";
        }
        if (option != "--tone" && option != "--window" && option != "--pad-to" && option != "--pi") {
            return "unknown argument " + option + " (spectrum-lab --help tells the options)";
        }
        if (i + 1 == argc) {
            return option + " needs a value";
        }
        const std::string value = argv[++i];
        if (option == "--tone") {
            if (options.tones.size() == max_tones) {
                return "more than 8 tones";
            }
            Tone tone{};
            const std::string refusal = parse_tone(value, tone);
            if (!refusal.empty()) {
                return refusal;
            }
            options.tones.push_back(tone);
        } else if (option == "--window") {
            if (window_given) {
                return "--window given twice";
            }
            window_given = true;
            if (value == "rect") {
                options.window = Window::rectangular;
            } else if (value == "hann") {
                options.window = Window::hann;
            } else {
                return "--window " + value + ": expected rect or hann";
            }
        } else if (option == "--pad-to") {
            if (length_given) {
                return "--pad-to given twice";
            }
            length_given = true;
            const std::string refusal = parse_length(value, options.length);
            if (!refusal.empty()) {
                return refusal;
            }
        } else {
            if (pi_given) {
                return "--pi given twice";
            }
            pi_given = true;
            if (value == "3.14159") {
                options.exact_pi = false;
            } else if (value == "exact") {
                options.exact_pi = true;
            } else {
                return "--pi " + value + ": expected 3.14159 or exact";
            }
        }
    }
    if (options.tones.empty()) {
        options.tones.assign(program_tones, program_tones + program_tone_count);
    }
    return "";
}

int write_error(int error)
{
    std::fprintf(stderr, "spectrum-lab: write error: %s\n", std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string refusal = parse_arguments(argc, argv, options);
    if (!refusal.empty()) {
        std::fprintf(stderr, "spectrum-lab: %s\n", refusal.c_str());
        return 2;
    }
    if (options.help) {
        errno = 0;
        if (std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            return write_error(errno != 0 ? errno : EIO);
        }
        return 0;
    }

    // The window weighs the 1024 samples; the zeros after them stay zeros.
    std::vector<Complex> samples(static_cast<std::size_t>(options.length), Complex{0.0, 0.0});
    synthesise(options.tones.data(), static_cast<int>(options.tones.size()), samples.data(),
               program_sample_count);
    apply_window(options.window, samples.data(), program_sample_count);
    if (options.exact_pi) {
        fft_with_pi(samples.data(), options.length, 3.141592653589793);
    } else {
        fft(samples.data(), options.length);
    }

    std::vector<float> magnitudes(static_cast<std::size_t>(options.length / 2));
    const int error = write_spectrum_report(stdout, samples.data(), options.length,
                                            window_weight_sum(options.window, program_sample_count),
                                            magnitudes.data());
    return error != 0 ? write_error(error) : 0;
}
