#include "synthesis.h"

#include <cmath>

#include "wide.h"

namespace {

// 2*pi to fifteen significant digits, 6.28318530717959: four units in the last
// place above the correctly rounded 6.283185307179586.  The report's digits
// depend on this exact value.
constexpr double two_pi = 6.28318530717959;

// A value rounded to single precision in fact, not only in its type: GCC's
// C++ keeps x87's excess precision across an assignment (i686), which would
// leave a ratio such as 1777.7 / 5120 carried wider than a float.  A store
// to memory rounds it.
float stored_single(float value)
{
    volatile float stored = value;
    return stored;
}

}  // namespace

const Tone program_tones[program_tone_count] = {
    {50.0f, 1000.0f}, {2500.0f, 2000.0f}, {2550.0f, 3000.0f}};

void synthesise(const Tone* tones, int tone_count, Complex* samples, int n)
{
    // -0 + x is x for every x, signed zeros included, so the first tone's term
    // is stored as it is, not turned from -0 into +0.
    for (int i = 0; i < n; ++i) {
        samples[i].re = -0.0;
        samples[i].im = 0.0;
    }
    // Tone by tone, so that each sample adds the tones in their order.
    for (int t = 0; t < tone_count; ++t) {
        // 50 / 5120, 2500 / 5120 and 2550 / 5120 are k / 512, exact in binary;
        // with i < 1024, i * ratio is exact too, so the phase is the exact
        // i * 2pi * ratio rounded once to double, not reduced to one period.
        const float ratio = stored_single(tones[t].frequency / sample_rate);
        const float amplitude = tones[t].amplitude;
        for (int i = 0; i < n; ++i) {
            const double phase = i * static_cast<double>(ratio) * two_pi;
            // Each tone's term and its addition are carried wider than double;
            // the running sum is rounded to double after every tone.
            samples[i].re = narrow(wide(std::sin(phase)) * amplitude + samples[i].re);
        }
    }
}
