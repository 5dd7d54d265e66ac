#include "analysis.h"

#include "pi.h"
#include "report.h"

namespace {

bool in_bounds(const Analysis& analysis)
{
    const int n = analysis.length;
    return analysis.tone_count >= 0 && analysis.tone_count <= most_tones && n >= shortest_length &&
           n <= longest_length && (n & (n - 1)) == 0;
}

}  // namespace

bool analyse(const Analysis& analysis, Complex* bins, Complex* windowed)
{
    if (!in_bounds(analysis)) {
        return false;
    }
    synthesise(analysis.tones, analysis.tone_count, bins, program_sample_count);
    apply_window(analysis.window, bins, program_sample_count);
    if (windowed != nullptr) {
        for (int i = 0; i < program_sample_count; ++i) {
            windowed[i] = bins[i];
        }
    }
    for (int i = program_sample_count; i < analysis.length; ++i) {
        bins[i] = {0.0, 0.0};
    }
    if (analysis.pi == Pi::exact) {
        fft_with_pi(bins, analysis.length, double_pi);
    } else {
        fft(bins, analysis.length);
    }
    return true;
}

int write_analysis_report(std::FILE* out, const Analysis& analysis, const Complex* bins,
                          float* magnitudes)
{
    return write_report(out, bins, analysis.length,
                        window_weight_sum(analysis.window, program_sample_count), magnitudes);
}
