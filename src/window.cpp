#include "window.h"

#include <cmath>

#include "pi.h"

namespace {

// w[i] = sum over k of (-1)^k a[k] cos(2 pi k i / n): the coefficients of
// each window, in the order of enum class Window.
struct CosineSum {
    int terms;
    double a[5];
};

constexpr CosineSum cosine_sums[] = {
    // rectangular: w[i] = 1.
    {1, {1.0}},
    // hann: 0.5 - 0.5 cos(2 pi i / n), the raised cosine of Blackman and
    // Tukey (1958) as Harris (1978) gives it; zero at i = 0.
    {2, {0.5, 0.5}},
    // hamming: 0.54 - 0.46 cos(2 pi i / n), Hamming's rounding of 25/46 and
    // 21/46, which cancel the first side lobe (Blackman and Tukey 1958, as
    // Harris 1978 gives it).
    {2, {0.54, 0.46}},
    // blackman: 0.42 - 0.5 cos(2 pi i / n) + 0.08 cos(4 pi i / n), Blackman
    // and Tukey (1958) as Harris (1978) gives it; zero at i = 0 in exact
    // arithmetic, -2^-56 in doubles, as in scipy.
    {3, {0.42, 0.5, 0.08}},
    // flattop: five terms whose main lobe is flat to read an amplitude from,
    // D'Antona and Ferrero, "Digital Signal Processing for Measurement
    // Systems" (Springer, 2006), p. 70, the coefficients of
    // scipy.signal.windows.flattop.
    {5, {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}},
};

const CosineSum& cosine_sum(Window window)
{
    return cosine_sums[static_cast<int>(window)];
}

}  // namespace

double window_weight(Window window, int i, int n)
{
    const CosineSum& sum = cosine_sum(window);
    double weight = sum.a[0];
    for (int k = 1; k < sum.terms; ++k) {
        // k i taken modulo n: the angle stays below 2 pi, where cos is
        // accurate to its last bit, whatever k.  For k = 1 this is
        // 2 pi i / n as written, so Hann's weights are 0.5 - 0.5 cos(2 pi i / n)
        // bit for bit.
        const long long turns = static_cast<long long>(k) * i % n;
        const double term = sum.a[k] * std::cos(2.0 * double_pi * static_cast<double>(turns) / n);
        weight = k % 2 == 1 ? weight - term : weight + term;
    }
    return weight;
}

void apply_window(Window window, Complex* samples, int n)
{
    if (window == Window::rectangular) {
        return;
    }
    // The window is for looking at a spectrum, not part of the program's
    // fixed report: it uses pi to double precision.
    for (int i = 0; i < n; ++i) {
        const double weight = window_weight(window, i, n);
        samples[i].re *= weight;
        samples[i].im *= weight;
    }
}

double window_weight_sum(Window window, int n)
{
    const CosineSum& sum = cosine_sum(window);
    double coefficients = 0;
    for (int k = 0; k < sum.terms; k += n) {
        coefficients = k % 2 == 1 ? coefficients - sum.a[k] : coefficients + sum.a[k];
    }
    return n * coefficients;
}
