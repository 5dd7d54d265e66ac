// The butterflies page's entry point: the program's own fft, src/fft.cpp
// compiled again with its trace hooks (spectrum_traced_fft), recording every
// butterfly and exchange of one run for the page to draw.  A WASI reactor.
//
//   butterflies_preset(3, 8, 2.0);       // a cosine of 2 cycles, or fill butterflies_input()
//   int stages = butterflies_run(8);     // 3
//   // butterflies_columns(): column 0 the input, column s the array after
//   // stage s, column stages + 1 the bins; each column largest_length wide.
//   // butterflies_places()[4 b ...]: span, j, k, p of butterfly b, with its
//   // twiddle and the two values it wrote; butterflies_exchanges(): i, j.
//   int length = butterflies_format(x, 0);   // x as the page prints it
//
// The preset inputs are made here; every other value comes from fft as it
// ran.  Nothing here computes a butterfly.
#include <cmath>
#include <cstdio>

#include "fft.h"
#include "fft_trace_hooks.h"
#include "pi.h"

// The page's script reads a Complex as two doubles.
static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is not two doubles");

namespace {

constexpr int largest_length = 32;
constexpr int most_stages = 5;  // log2 of largest_length
constexpr int most_butterflies = largest_length / 2 * most_stages;
// Fewer: every index that is its own bit reversal stays.
constexpr int most_exchanges = largest_length / 2;

// The inputs that the page offers, by the number its script passes.
enum Preset {
    impulse = 0,      // 1 at t = parameter
    constant = 1,     // 1 everywhere
    alternating = 2,  // +1, -1, +1, ...
    cosine = 3,       // cos(2 pi parameter t / n): parameter cycles over the n samples
    sine = 4,         // sin(2 pi parameter t / n)
    tone = 5,         // the same sine, for a parameter between whole numbers too
};

Complex input[largest_length];
Complex columns[most_stages + 2][largest_length];
int places[most_butterflies][4];
Complex twiddles[most_butterflies];
Complex written[most_butterflies][2];
int exchanges[most_exchanges][2];
int butterfly_count = 0;
int exchange_count = 0;
int stage_count = 0;
int run_length = 0;
int last_span = 0;
bool overflowed = false;
char text[64];

bool is_page_length(int n)
{
    return n == 4 || n == 8 || n == 16 || n == 32;
}

}  // namespace

// Each stage's column is the whole array, copied after each of its
// butterflies: after the last one it is the array as the stage left it.
void trace_butterfly(int span, int j, int k, int p, Complex twiddle, const Complex* x)
{
    if (span != last_span) {
        last_span = span;
        ++stage_count;
    }
    if (butterfly_count == most_butterflies || stage_count > most_stages) {
        overflowed = true;
        return;
    }
    int* place = places[butterfly_count];
    place[0] = span;
    place[1] = j;
    place[2] = k;
    place[3] = p;
    twiddles[butterfly_count] = twiddle;
    written[butterfly_count][0] = x[k];
    written[butterfly_count][1] = x[p];
    ++butterfly_count;
    for (int i = 0; i < run_length; ++i) {
        columns[stage_count][i] = x[i];
    }
}

void trace_exchange(int i, int j)
{
    if (exchange_count == most_exchanges) {
        overflowed = true;
        return;
    }
    exchanges[exchange_count][0] = i;
    exchanges[exchange_count][1] = j;
    ++exchange_count;
}

#define BUTTERFLIES_EXPORT(name) extern "C" __attribute__((export_name(#name)))

BUTTERFLIES_EXPORT(butterflies_largest_length) int butterflies_largest_length()
{
    return largest_length;
}

BUTTERFLIES_EXPORT(butterflies_input) Complex* butterflies_input()
{
    return input;
}

BUTTERFLIES_EXPORT(butterflies_columns) const Complex* butterflies_columns()
{
    return &columns[0][0];
}

BUTTERFLIES_EXPORT(butterflies_places) const int* butterflies_places()
{
    return &places[0][0];
}

BUTTERFLIES_EXPORT(butterflies_twiddles) const Complex* butterflies_twiddles()
{
    return twiddles;
}

BUTTERFLIES_EXPORT(butterflies_written) const Complex* butterflies_written()
{
    return &written[0][0];
}

BUTTERFLIES_EXPORT(butterflies_butterfly_count) int butterflies_butterfly_count()
{
    return butterfly_count;
}

BUTTERFLIES_EXPORT(butterflies_exchanges) const int* butterflies_exchanges()
{
    return &exchanges[0][0];
}

BUTTERFLIES_EXPORT(butterflies_exchange_count) int butterflies_exchange_count()
{
    return exchange_count;
}

BUTTERFLIES_EXPORT(butterflies_text) const char* butterflies_text()
{
    return text;
}

// Fills the input with a preset for n samples.  Returns 0, or -1 for an n
// that the page does not offer, an unknown preset or a parameter outside its
// range: a whole t from 0 to n - 1 for the impulse, a whole number of cycles
// from 0 to n / 2 for a cosine or sine, any number of cycles from 0 to n / 2
// for a tone.
BUTTERFLIES_EXPORT(butterflies_preset) int butterflies_preset(int preset, int n, double parameter)
{
    if (!is_page_length(n) || preset < impulse || preset > tone || !(parameter >= 0.0)) {
        return -1;
    }
    const bool whole = parameter == std::trunc(parameter);
    if ((preset == impulse && (!whole || parameter >= n)) ||
        ((preset == cosine || preset == sine) && !whole) ||
        ((preset == cosine || preset == sine || preset == tone) && parameter > n / 2)) {
        return -1;
    }
    for (int t = 0; t < n; ++t) {
        double value = 0.0;
        if (preset == impulse) {
            value = t == static_cast<int>(parameter) ? 1.0 : 0.0;
        } else if (preset == constant) {
            value = 1.0;
        } else if (preset == alternating) {
            value = t % 2 == 0 ? 1.0 : -1.0;
        } else {
            // The cycles reduced to one period first, exactly for whole
            // numbers of cycles, so that a whole period gives cos 0 and sin 0
            // exactly.
            const double angle =
                2.0 * double_pi * std::fmod(parameter * t, static_cast<double>(n)) / n;
            value = preset == cosine ? std::cos(angle) : std::sin(angle);
        }
        input[t] = {value, 0.0};
    }
    return 0;
}

// fft on a copy of butterflies_input()[0 ... n - 1], recorded.  Returns the
// number of stages, or -1 for an n that the page does not offer or a run
// that recorded more than the arrays hold.
BUTTERFLIES_EXPORT(butterflies_run) int butterflies_run(int n)
{
    if (!is_page_length(n)) {
        return -1;
    }
    butterfly_count = 0;
    exchange_count = 0;
    stage_count = 0;
    last_span = 0;
    overflowed = false;
    run_length = n;
    Complex x[largest_length];
    for (int i = 0; i < n; ++i) {
        x[i] = input[i];
        columns[0][i] = input[i];
    }
    fft(x, n);
    if (overflowed) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        columns[stage_count + 1][i] = x[i];
    }
    return stage_count;
}

// x as text in butterflies_text(), with its length: with full == 0 as the
// page prints it (whole numbers exactly, others to 4 decimals, rounded as
// printf rounds), otherwise to 17 significant digits, which read back as x.
BUTTERFLIES_EXPORT(butterflies_format) int butterflies_format(double x, int full)
{
    int length = 0;
    if (full != 0) {
        length = std::snprintf(text, sizeof text, "%.17g", x);
    } else if (x == std::trunc(x) && std::fabs(x) < 1e15) {
        // A whole number is exact: 0 for either zero.
        length = std::snprintf(text, sizeof text, "%.0f", x == 0.0 ? 0.0 : x);
    } else {
        length = std::snprintf(text, sizeof text, "%.4f", x);
    }
    return length;
}
