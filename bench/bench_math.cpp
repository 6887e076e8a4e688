// The deterministic math module against the C library on the same arguments.
// Each iteration evaluates both over one array of 1024 arguments; the counter
// "ours_over_libm" is the time ratio (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "core/LDetMath.h"

namespace {

// Shared length of the argument vectors: TimeOver indexes both x and y up to it without a bounds
// check, and Compare multiplies by it to get the number of calls.
constexpr int kArgs = 1024;

// A linear congruential generator, so a given seed yields the same arguments on every run.
// Dropping the weak low 8 bits leaves 24, which the factor 2^-24 scales to [0, 1): a draw of
// 8388608 over -3.2 to 3.2 gives 0.
std::vector<double> Args(double lo, double hi, uint32_t seed) {
    std::vector<double> v(kArgs);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The range is multiplied by up to 2^24 before it is scaled down, so hi - lo must stay
        // below about 1e301. The widest range used here, 1e300, peaks near 1.7e307, which a double
        // still holds.
        x = lo + (hi - lo) * (seed >> 8) * (1.0 / 16777216.0);
    }
    return v;
}

template <typename Fn>
double TimeOver(const std::vector<double>& x, const std::vector<double>& y, Fn fn) {
    return TimeNs([&] {
        double sum = 0;
        // Summing makes every result count, so the compiler cannot drop the calls. The loop and
        // the addition are timed on both sides, which pulls the ratio slightly towards 1.
        for (int i = 0; i < kArgs; ++i) sum += fn(x[i], y[i]);
        benchmark::DoNotOptimize(sum);
    });
}

template <typename Ours, typename Libm>
void Compare(benchmark::State& state, const std::vector<double>& x, const std::vector<double>& y, Ours ours,
             Libm libm) {
    double a = 0, b = 0;
    for (auto _ : state) {
        // Both sides run within the same iteration, so a change in clock speed or machine load
        // during the run affects both totals.
        a += TimeOver(x, y, ours);
        b += TimeOver(x, y, libm);
    }
    RatioCounters(state, double(state.iterations()) * kArgs, "ours", a, "libm", b);
}

#define UNARY_BENCH(NAME, OURS, LIBM, LO, HI)                                 \
    void BM_##NAME(benchmark::State& state) {                                 \
        static const std::vector<double> x = Args(LO, HI, 17), y(kArgs, 0.0); \
        Compare(                                                              \
            state, x, y, [](double a, double) { return LDetMath::OURS(a); },  \
            [](double a, double) { return std::LIBM(a); });                   \
    }                                                                         \
    BENCHMARK(BM_##NAME)

UNARY_BENCH(Sin, Sin, sin, -3.2, 3.2);
UNARY_BENCH(SinWide, Sin, sin, -1e6, 1e6);
UNARY_BENCH(SinHuge, Sin, sin, 1e22, 1e300);
UNARY_BENCH(Cos, Cos, cos, -3.2, 3.2);
UNARY_BENCH(Tan, Tan, tan, -1.5, 1.5);
UNARY_BENCH(Asin, Asin, asin, -1.0, 1.0);
UNARY_BENCH(Acos, Acos, acos, -1.0, 1.0);
UNARY_BENCH(Atan, Atan, atan, -10.0, 10.0);
UNARY_BENCH(Exp, Exp, exp, -20.0, 20.0);
UNARY_BENCH(Log, Log, log, 0.001, 1000.0);

void BM_Atan2(benchmark::State& state) {
    // Different seeds keep x and y from moving together; with one seed they would be equal and
    // every angle would lie on a single diagonal.
    static const std::vector<double> x = Args(-10, 10, 3), y = Args(-10, 10, 5);
    Compare(
        state, x, y, [](double a, double b) { return LDetMath::Atan2(a, b); },
        [](double a, double b) { return std::atan2(a, b); });
}
BENCHMARK(BM_Atan2);

void BM_Pow(benchmark::State& state) {
    // The base stays positive, so fractional exponents give no NaN, and results stay within about
    // 1e-16 to 1e16.
    static const std::vector<double> x = Args(0.01, 100, 3), y = Args(-8, 8, 5);
    Compare(
        state, x, y, [](double a, double b) { return LDetMath::Pow(a, b); },
        [](double a, double b) { return std::pow(a, b); });
}
BENCHMARK(BM_Pow);

void BM_Fmod(benchmark::State& state) {
    // The divisor starts at 0.5, so it is never zero.
    static const std::vector<double> x = Args(-1000, 1000, 3), y = Args(0.5, 7, 5);
    Compare(
        state, x, y, [](double a, double b) { return LDetMath::Fmod(a, b); },
        [](double a, double b) { return std::fmod(a, b); });
}
BENCHMARK(BM_Fmod);

// The float forms against the C library's float functions.
void BM_SinF(benchmark::State& state) {
    static const std::vector<double> x = Args(-3.2, 3.2, 17), y(kArgs, 0.0);
    // Both lambdas narrow to float and widen back, so the conversions cost the same on each side;
    // the float argument selects the float overload of std::sin.
    Compare(
        state, x, y, [](double a, double) { return double(LDetMath::SinF(float(a))); },
        [](double a, double) { return double(std::sin(float(a))); });
}
BENCHMARK(BM_SinF);

}  // namespace

BENCHMARK_MAIN();
