// The page's entry point: the program's analysis (analysis.h) for tones that
// the page chooses, over the program's 1024 samples, exported from a WASI
// reactor module.
//
//   Tone* tones = page_tones();           // room for page_max_tones tones
//   tones[0] = {1000.0f, 1000.0f};
//   int length = page_compute(1, 0, 0);   // 0: fft's pi, 1: pi to double precision;
//                                         // then 0: no window, 1: the Hann window
//   // page_report()[0 ... length - 1] is the report, page_signal() the samples
//   // as transformed (windowed), page_magnitudes() the amplitudes that the
//   // report prints and page_phases() each bin's phase in degrees.
//
// Nothing here computes but the phase: every other value comes from analyse
// and write_analysis_report.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis.h"
#include "pi.h"

// The page's script reads a Tone as two floats and a Complex as two doubles.
static_assert(sizeof(Tone) == 2 * sizeof(float), "Tone is not two floats");
static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is not two doubles");

namespace {

// Room for the report: within the analysis's limits it is 27190 bytes, 54 of
// header and 53 for each of the 512 lines; tones beyond them widen its fields,
// and a report longer than this is refused.
constexpr int report_capacity = 32768;

Tone tones[most_tones];
Complex signal[program_sample_count];
Complex bins[program_sample_count];
float magnitudes[program_sample_count];
double phases[program_sample_count / 2];
char report[report_capacity];

}  // namespace

#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

PAGE_EXPORT(page_max_tones) int page_max_tones()
{
    return most_tones;
}

PAGE_EXPORT(page_largest_amplitude) double page_largest_amplitude()
{
    return largest_amplitude;
}

PAGE_EXPORT(page_sample_rate) double page_sample_rate()
{
    return static_cast<double>(sample_rate);
}

PAGE_EXPORT(page_sample_count) int page_sample_count()
{
    return program_sample_count;
}

PAGE_EXPORT(page_program_tone_count) int page_program_tone_count()
{
    return program_tone_count;
}

PAGE_EXPORT(page_program_tones) const Tone* page_program_tones()
{
    return program_tones;
}

PAGE_EXPORT(page_tones) Tone* page_tones()
{
    return tones;
}

PAGE_EXPORT(page_signal) const Complex* page_signal()
{
    return signal;
}

PAGE_EXPORT(page_magnitudes) const float* page_magnitudes()
{
    return magnitudes;
}

PAGE_EXPORT(page_phases) const double* page_phases()
{
    return phases;
}

PAGE_EXPORT(page_report) const char* page_report()
{
    return report;
}

// Returns the report's length in bytes, or -1 for a tone count outside
// 0 ... page_max_tones or a report longer than report_capacity, which leaves
// page_report() as it was.
PAGE_EXPORT(page_compute) int page_compute(int tone_count, int exact_pi, int hann_window)
{
    const Analysis analysis{tones, tone_count,
                            hann_window != 0 ? Window::hann : Window::rectangular,
                            program_sample_count, exact_pi != 0 ? Pi::exact : Pi::program};
    if (!analyse(analysis, bins, signal)) {
        return -1;
    }
    for (int k = 0; k < program_sample_count / 2; ++k) {
        phases[k] = std::atan2(bins[k].im, bins[k].re) * (180.0 / double_pi);
    }
    // Written where it has room whatever its length, then copied if it fits.
    // An fmemopen over the report would not always tell: wasi-libc's stops at
    // the end without an error, and glibc's accepts a report that just fills
    // it; both then put a NUL in place of the last byte.
    char* written = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&written, &length);
    if (out == nullptr) {
        return -1;
    }
    const int write_error = write_analysis_report(out, analysis, bins, magnitudes);
    const bool closed = std::fclose(out) == 0;
    const bool fits = write_error == 0 && closed && length <= sizeof report;
    if (fits) {
        std::memcpy(report, written, length);
    }
    std::free(written);
    return fits ? static_cast<int>(length) : -1;
}
