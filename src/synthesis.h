// The signal synthesis: a sum of sine tones sampled at 5120 Hz.
//
//   Complex x[1024];
//   synthesise(program_tones, program_tone_count, x, 1024);   // the program's own signal
//
// x[i].re = sum over tones of amplitude * sin(2*pi * frequency / 5120 * i),
// added in the order given, and x[i].im = 0, for i = 0 ... n - 1.
#ifndef SPECTRUM_SYNTHESIS_H
#define SPECTRUM_SYNTHESIS_H

#include "fft.h"

// The sample rate is single precision: each tone's ratio frequency / rate is
// a float division, rounded to float.  For the program's tones (k / 512) that
// is exact; for other tones (spectrum-lab, the page) the reports' bytes depend
// on that rounding.
constexpr float sample_rate = 5120.0f;

struct Tone {
    float frequency;  // Hz
    float amplitude;  // peak
};

// The program's signal is 1024 samples long, 0.2 s: its bins are 5 Hz apart.
constexpr int program_sample_count = 1024;

// 50, 2500 and 2550 Hz: whole numbers of cycles over 1024 samples, so each
// lands on one bin (10, 500, 510), the last two just below 2560 Hz.
constexpr int program_tone_count = 3;
extern const Tone program_tones[program_tone_count];

void synthesise(const Tone* tones, int tone_count, Complex* samples, int n);

#endif
