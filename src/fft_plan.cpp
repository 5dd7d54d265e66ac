#include "fft_plan.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace {

bool is_planned_length(int n)
{
    return n >= 2 && n <= most_planned_length && (n & (n - 1)) == 0;
}

int stage_count_of(int n)
{
    int stage_count = 1;
    for (int t = n / 2; t != 1; t /= 2) {
        ++stage_count;
    }
    return stage_count;
}

// The span of a stage as fft computes it, through pow and rounded.
int span_of(int stage)
{
    return static_cast<int>(std::lround(std::pow(2.0, stage)));
}

}  // namespace

FftPlan::FftPlan(int n, double pi)
{
    if (!is_planned_length(n)) {
        return;
    }
    const auto points = static_cast<std::size_t>(n);
    auto* twiddles = static_cast<Complex*>(std::malloc((points - 1) * sizeof(Complex)));
    auto* reversed = static_cast<std::uint32_t*>(std::malloc(points * sizeof(std::uint32_t)));
    if (twiddles == nullptr || reversed == nullptr) {
        std::free(twiddles);
        std::free(reversed);
        return;
    }

    // fft_with_pi's loops over the stages and the twiddles, each twiddle's
    // expressions as there (fft.cpp says why each is what it is): the same
    // pow, product and division give the same angle, and so the same cos and sin.
    const int stage_count = stage_count_of(n);
    std::size_t next = 0;
    for (int stage = stage_count; stage >= 1; --stage) {
        const int half_span = span_of(stage) / 2;
        for (int j = 0; j < half_span; ++j) {
            const double stride = std::pow(2.0, stage_count - stage);
            const double arg = stride * j;
            const double angle = 2.0 * pi / n * arg;
            twiddles[next++] = {std::cos(angle), -std::sin(angle)};
        }
    }

    // Bit reversal by halves: i's reverse is that of i / 2 shifted down, with
    // i's lowest bit as the top one.
    reversed[0] = 0;
    for (std::size_t i = 1; i < points; ++i) {
        reversed[i] =
            (reversed[i / 2] >> 1) | ((i & 1) != 0 ? static_cast<std::uint32_t>(n / 2) : 0);
    }
    n_ = n;
    twiddles_ = twiddles;
    reversed_ = reversed;
}

FftPlan::~FftPlan()
{
    release();
}

FftPlan::FftPlan(FftPlan&& other) noexcept
    : n_(std::exchange(other.n_, 0)),
      twiddles_(std::exchange(other.twiddles_, nullptr)),
      reversed_(std::exchange(other.reversed_, nullptr))
{
}

FftPlan& FftPlan::operator=(FftPlan&& other) noexcept
{
    if (this != &other) {
        release();
        n_ = std::exchange(other.n_, 0);
        twiddles_ = std::exchange(other.twiddles_, nullptr);
        reversed_ = std::exchange(other.reversed_, nullptr);
    }
    return *this;
}

void FftPlan::release()
{
    std::free(twiddles_);
    std::free(reversed_);
    n_ = 0;
    twiddles_ = nullptr;
    reversed_ = nullptr;
}

void FftPlan::transform(Complex* x) const
{
    if (!ready()) {
        return;
    }
    const int n = n_;

    // fft_with_pi's stages, its loops as there, with the twiddles taken in
    // the order they were made.
    const Complex* twiddle = twiddles_;
    for (int stage = stage_count_of(n); stage >= 1; --stage) {
        const int span = span_of(stage);
        const int half_span = span / 2;
        for (int j = 0; j < half_span; ++j, ++twiddle) {
            for (int k = j; k <= n - 1; k += span) {
                butterfly(x, k, k + half_span, *twiddle);
            }
        }
    }

    // fft's exchanges in fft's order: the j that fft counts in reverse
    // alongside i is i's reverse, read here from the table.
    for (int i = 1; i <= n - 2; ++i) {
        const auto j = static_cast<int>(reversed_[i]);
        if (i < j) {
            const Complex held = x[i];
            x[i] = x[j];
            x[j] = held;
        }
    }
}
