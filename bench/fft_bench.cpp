// fft() for n = 2^4 ... 2^20 with its fitted complexity, and FFTW on the same
// sizes and data (an FFTW_ESTIMATE and an FFTW_MEASURE plan) in the same run;
// the planned fft (FftPlan) for n = 1024, 4096 and 65536, and both for the
// 14,000 transforms of 4096 points that Welch's average of a 10-minute
// recording at 48 kHz takes (segments of 4096 overlapping by half).  After
// the usual table, a summary gives fft's time over FFTW's and over the plan's
// for each n.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fft.h"
#include "fft_plan.h"
#include "pi.h"
#include "transform_check.h"

#ifdef HAVE_FFTW
#include <fftw3.h>
static_assert(sizeof(Complex) == sizeof(fftw_complex), "same layout: re then im");
#endif

namespace {

// n = 2^4 ... 2^20, timed in microseconds, with an N log N fit.
void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(2)
        ->Range(1 << 4, 1 << 20)
        ->Complexity(benchmark::oNLogN)
        ->Unit(benchmark::kMicrosecond);
}

// Each iteration transforms a fresh copy of the same input: repeating an
// unscaled transform in place would multiply the values by up to n each time
// until they overflow.  Both transforms pay for the copy alike.
void BM_fft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<Complex> input = random_signal(n, 2024);
    std::vector<Complex> work(input.size());
    for (auto _ : state) {
        std::memcpy(work.data(), input.data(), input.size() * sizeof(Complex));
        fft(work.data(), n);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_fft)->Apply(sizes);

// The same, with the twiddles and the reordering planned before the timed
// loop.  The exact pi, as the lab's Welch average takes it; the time does
// not depend on which.
void BM_plan(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<Complex> input = random_signal(n, 2024);
    std::vector<Complex> work(input.size());
    const FftPlan plan(n, double_pi);
    if (!plan.ready()) {
        state.SkipWithError("no memory for the plan");
        return;
    }
    for (auto _ : state) {
        std::memcpy(work.data(), input.data(), input.size() * sizeof(Complex));
        plan.transform(work.data());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_plan)->Arg(1 << 10)->Arg(1 << 12)->Arg(1 << 16)->Unit(benchmark::kMicrosecond);

// 14,000 transforms of 4096 points, each of a fresh copy: fft afresh each
// time, or one plan made inside the timed loop and used for all.
constexpr int welch_segments = 14000;
constexpr int welch_length = 4096;

void BM_welch_transforms_fft(benchmark::State& state)
{
    const std::vector<Complex> input = random_signal(welch_length, 2024);
    std::vector<Complex> work(input.size());
    for (auto _ : state) {
        for (int segment = 0; segment < welch_segments; ++segment) {
            std::memcpy(work.data(), input.data(), input.size() * sizeof(Complex));
            fft_with_pi(work.data(), welch_length, double_pi);
            benchmark::DoNotOptimize(work.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_welch_transforms_fft)->Unit(benchmark::kMillisecond);

void BM_welch_transforms_plan(benchmark::State& state)
{
    const std::vector<Complex> input = random_signal(welch_length, 2024);
    std::vector<Complex> work(input.size());
    for (auto _ : state) {
        const FftPlan plan(welch_length, double_pi);
        for (int segment = 0; segment < welch_segments; ++segment) {
            std::memcpy(work.data(), input.data(), input.size() * sizeof(Complex));
            plan.transform(work.data());
            benchmark::DoNotOptimize(work.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_welch_transforms_plan)->Unit(benchmark::kMillisecond);

#ifdef HAVE_FFTW
void run_fftw(benchmark::State& state, unsigned planning)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<Complex> input = random_signal(n, 2024);
    fftw_complex* work = fftw_alloc_complex(input.size());
    // Planning (FFTW_MEASURE overwrites the array) stays outside the timed loop.
    const fftw_plan plan = fftw_plan_dft_1d(n, work, work, FFTW_FORWARD, planning);
    for (auto _ : state) {
        std::memcpy(work, input.data(), input.size() * sizeof(Complex));
        fftw_execute(plan);
        benchmark::DoNotOptimize(work);
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(n);
    fftw_destroy_plan(plan);
    fftw_free(work);
}

void BM_fftw_estimate(benchmark::State& state)
{
    run_fftw(state, FFTW_ESTIMATE);
}
void BM_fftw_measure(benchmark::State& state)
{
    run_fftw(state, FFTW_MEASURE);
}

BENCHMARK(BM_fftw_estimate)->Apply(sizes);
BENCHMARK(BM_fftw_measure)->Apply(sizes);
#endif

bool stdout_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

// The console table, then the ratios of the real times of one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal: a file or a pipe gets plain text.
    RatioReporter() : ConsoleReporter(stdout_is_terminal() ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                times_[name.substr(0, name.find('/'))][run.complexity_n] =
                    run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto& ours = times_["BM_fft"];
        const auto& planned = times_["BM_plan"];
        const auto& estimate = times_["BM_fftw_estimate"];
        const auto& measure = times_["BM_fftw_measure"];
        if (ours.empty() || (planned.empty() && estimate.empty() && measure.empty())) {
            return;
        }
        std::printf("\nfft time / peer's time, this run:\n%10s %16s %16s %16s\n", "n", "plan",
                    "FFTW_ESTIMATE", "FFTW_MEASURE");
        for (const auto& [n, time] : ours) {
            std::printf("%10lld", static_cast<long long>(n));
            for (const auto* peer : {&planned, &estimate, &measure}) {
                const auto found = peer->find(n);
                if (found != peer->end() && found->second > 0) {
                    std::printf(" %15.1fx", time / found->second);
                } else {
                    std::printf(" %16s", "-");
                }
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<long long, double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
