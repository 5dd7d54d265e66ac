// Reads the output of fft-trace, runs the library's fft on its input lines,
// checks that fft-trace's output lines are the same bins bit for bit, and
// prints the report of those bins in the format of the program's report.
// With `fft-trace signal` as input, that report must be the program's own:
// then the samples that fft-trace prints, and that the docs draw, are the ones
// the program transforms, and its traced fft is the program's fft.
//
//   fft-trace signal | trace_report > report.txt
#include <cstdio>
#include <cstring>
#include <vector>

#include "fft.h"
#include "report.h"

namespace {

int fail(const char* message, int line)
{
    std::fprintf(stderr, "trace_report: line %d: %s\n", line, message);
    return 1;
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

int main()
{
    std::vector<Complex> input;
    std::vector<Complex> output;
    char line[512];
    int number = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        ++number;
        char name[16];
        int index = 0;
        Complex value{};
        if (std::sscanf(line, "%15s %d %la %la", name, &index, &value.re, &value.im) != 4) {
            continue;  // the butterflies, exchanges and the signal's parameters
        }
        std::vector<Complex>* values = nullptr;
        if (std::strcmp(name, "input") == 0) {
            values = &input;
        } else if (std::strcmp(name, "output") == 0) {
            values = &output;
        } else {
            continue;
        }
        if (index != static_cast<int>(values->size())) {
            return fail("expected the values in order from 0", number);
        }
        values->push_back(value);
    }
    const int n = static_cast<int>(input.size());
    if (n < 2 || static_cast<int>(output.size()) != n) {
        return fail("expected as many input as output values, at least 2", number);
    }
    std::vector<Complex> transformed = input;
    Complex* const bins = transformed.data();
    const Complex* const traced = output.data();
    fft(bins, n);
    for (int k = 0; k < n; ++k) {
        if (!same_bits(bins[k].re, traced[k].re) || !same_bits(bins[k].im, traced[k].im)) {
            std::fprintf(stderr, "trace_report: bin %d of the traced fft differs from fft's\n", k);
            return 1;
        }
    }

    // The program's own report of those bins.
    std::vector<float> magnitudes(static_cast<std::size_t>(n));
    return write_report(stdout, bins, n, n, magnitudes.data()) == 0 ? 0 : 1;
}
