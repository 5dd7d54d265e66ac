// fft of one length, planned once: the twiddles that fft_with_pi computes
// afresh in every call, computed once by the same expressions, and the
// reordering as a table.  For many transforms of one length (the segments of
// a long recording), with fft's answer bit for bit.
//
//   const FftPlan plan(4096, double_pi);   // or 3.14159f, fft's own pi
//   if (!plan.ready()) { ... }              // refused length, or no memory
//   plan.transform(x);                      // x[0 ... 4095], as fft_with_pi(x, 4096, double_pi)
//
// Contract: transform(x) leaves in x exactly what fft_with_pi(x, n, pi) leaves,
// every bit and every sign of zero, for every input (the same butterflies in
// the same order, with twiddles of the same bits, then the same exchanges).
// n must be a power of two, 2 <= n <= 2^24 (most_planned_length); for any other
// n the plan is not ready and its transform leaves x untouched.
//
// Memory: n - 1 twiddles of 16 bytes and n reordering entries of 4 bytes, 20
// bytes a point in all (80 KiB at n = 4096, 320 MiB at 2^24), taken with
// malloc so that a plan that does not fit is an answer, not an abort.
#ifndef SPECTRUM_FFT_PLAN_H
#define SPECTRUM_FFT_PLAN_H

#include <cstdint>

#include "fft.h"

// 2^24: 320 MiB of plan.  fft itself goes to 2^30.
constexpr int most_planned_length = 1 << 24;

class FftPlan {
public:
    FftPlan(int n, double pi);
    ~FftPlan();
    FftPlan(FftPlan&& other) noexcept;
    FftPlan& operator=(FftPlan&& other) noexcept;
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // False where n was refused or the memory could not be had.
    bool ready() const { return twiddles_ != nullptr; }
    int length() const { return ready() ? n_ : 0; }

    void transform(Complex* x) const;

private:
    void release();

    int n_ = 0;
    Complex* twiddles_ = nullptr;        // n - 1, stage by stage, widest span first
    std::uint32_t* reversed_ = nullptr;  // reversed_[i]: i with its log2(n) bits reversed
};

#endif
