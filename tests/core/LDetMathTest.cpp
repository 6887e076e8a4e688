/*
 * Checks LDetMath against the C library, a table of IEEE special values, recorded bit patterns and
 * reference values for hard arguments. Cases() pairs each double function with its library twin,
 * an argument source and an error bound; the million-argument test and the recorded test both walk
 * that list. ArgGen supplies the arguments, and UlpDistance turns two results into the one number
 * that is held against a bound. The recorded hashes depend on the arguments as much as on the
 * arithmetic, so a change to ArgGen or to a range invalidates them too.
 */
#include "core/LDetMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Arguments from integer arithmetic only, so the recorded tables below see
// the same inputs on every machine and standard library.
class ArgGen {
public:
    explicit ArgGen(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        // The state steps by an odd constant, so it runs through all 2^64 values before repeating;
        // the lines below only scramble a copy. Unsigned wraparound is part of the scheme.
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double Uniform(double lo, double hi) { return lo + double(Next() >> 11) * 0x1p-53 * (hi - lo); }
    // Magnitude log-uniform over [2^lo, 2^hi), random sign when signed.
    double LogUniform(int lo, int hi, bool withSign) {
        const double e = Uniform(lo, hi);
        // floor rather than a plain cast, because e can be negative: for LogUniform(-40, 0) an e
        // of -0.5 gives -1 and a magnitude from 0.5 to 1, where truncation to 0 would go above 1
        // and out of the domain of asin.
        const int ie = int(std::floor(e));
        const double m = 1.0 + Uniform(0.0, 1.0);
        // With an exponent below -1022 the result is subnormal and ldexp rounds it to the bits
        // that remain, so a lower limit of -1074 reaches down to the smallest double.
        double v = std::ldexp(m, ie);
        // The sign costs a third draw, taken only when withSign is set, so flipping that flag for
        // a case shifts the arguments after it.
        if (withSign && (Next() & 1)) v = -v;
        return v;
    }

private:
    uint64_t m_state;
};

// Distance in representable doubles (0 for equal values and for two NaNs).
double UlpDistance(double a, double b) {
    // A NaN on one side only must fail whatever the bound, and 1e30 is larger than the distance
    // between two numbers can be, which stays below 2^64.
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0.0 : 1e30;
    // Also treats +0 and -0 as equal, so the sign of a zero is left to SpecialValues and the
    // recorded bits.
    if (a == b) return 0.0;
    auto ordered = [](double x) {
        const int64_t i = std::bit_cast<int64_t>(x);
        // The bit patterns of negative doubles grow with magnitude, so they are mirrored to count
        // down from zero: -0.0 maps to 0 and the smallest negative subnormal to -1, which puts it
        // 2 away from the smallest positive one.
        return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
    };
    // Large values of opposite sign differ by nearly 2^64, which would overflow int64_t.
    const __int128 d = __int128(ordered(a)) - ordered(b);
    return double(d < 0 ? -d : d);
}

double UlpDistanceF(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0.0 : 1e30;
    if (a == b) return 0.0;
    auto ordered = [](float x) {
        const int32_t i = std::bit_cast<int32_t>(x);
        return i < 0 ? int64_t(std::numeric_limits<int32_t>::min()) - i : int64_t(i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return double(d < 0 ? -d : d);
}

using Unary = std::function<double(double)>;
using Binary = std::function<double(double, double)>;
using ArgPair = std::pair<double, double>;

// One function under test: ours, the C library's, an argument source, the
// bound in ulps against the C library.
struct Case {
    const char* name;
    Binary ours;
    Binary libm;
    std::function<ArgPair(ArgGen&, int)> args;
    double bound;
};

ArgPair Trig(ArgGen& g, int i) {
    switch (i % 4) {
        case 0:
            return {g.Uniform(-4.0, 4.0), 0.0};
        case 1:
            return {g.Uniform(-1000.0, 1000.0), 0.0};
        case 2:
            return {g.LogUniform(-30, 20, true), 0.0};
        default:
            return {g.LogUniform(20, 1024, true), 0.0};  // wide reduction
    }
}

// The order is part of the recorded results: ResultsMatchTheRecordedBitPatterns pairs entry k with
// row k of its table and adds k to the seed. A case inserted in the middle changes the arguments
// of those behind it, so a new one goes at the end, with a new recorded row.
std::vector<Case> Cases() {
    using namespace LDetMath;
    auto u = [](double (*f)(double)) { return Binary([f](double x, double) { return f(x); }); };
    auto lu = [](double (*f)(double)) { return Binary([f](double x, double) { return f(x); }); };
    return {
        {"sin", u(Sin), lu(static_cast<double (*)(double)>(std::sin)), Trig, 2},
        {"cos", u(Cos), lu(static_cast<double (*)(double)>(std::cos)), Trig, 2},
        {"tan", u(Tan), lu(static_cast<double (*)(double)>(std::tan)), Trig, 3},
        {"asin", u(Asin), lu(static_cast<double (*)(double)>(std::asin)),
         [](ArgGen& g, int i) {
             return ArgPair{i % 2 ? g.Uniform(-1.0, 1.0) : g.LogUniform(-40, 0, true), 0.0};
         },
         2},
        {"acos", u(Acos), lu(static_cast<double (*)(double)>(std::acos)),
         [](ArgGen& g, int i) {
             return ArgPair{i % 2 ? g.Uniform(-1.0, 1.0) : g.LogUniform(-40, 0, true), 0.0};
         },
         2},
        {"atan", u(Atan), lu(static_cast<double (*)(double)>(std::atan)),
         [](ArgGen& g, int i) {
             return ArgPair{i % 2 ? g.Uniform(-4.0, 4.0) : g.LogUniform(-40, 80, true), 0.0};
         },
         2},
        {"atan2", Atan2, static_cast<double (*)(double, double)>(std::atan2),
         [](ArgGen& g, int i) {
             // The first member is y, as in the library's atan2. The braces matter: they evaluate
             // the two draws left to right, whereas function arguments in parentheses have no
             // fixed order and could swap y and x between compilers.
             if (i % 2) return ArgPair{g.Uniform(-10.0, 10.0), g.Uniform(-10.0, 10.0)};
             return ArgPair{g.LogUniform(-80, 80, true), g.LogUniform(-80, 80, true)};
         },
         2},
        {"exp", u(Exp), lu(static_cast<double (*)(double)>(std::exp)),
         [](ArgGen& g, int i) {
             // The limits stay just inside the finite, nonzero results: exp(709.7) is about
             // 1.65e308, and exp(-745) rounds to the smallest subnormal.
             if (i % 3 == 0) return ArgPair{g.Uniform(-745.0, 709.7), 0.0};
             if (i % 3 == 1) return ArgPair{g.Uniform(-2.0, 2.0), 0.0};
             return ArgPair{g.LogUniform(-60, 0, true), 0.0};
         },
         2},
        {"log", u(Log), lu(static_cast<double (*)(double)>(std::log)),
         [](ArgGen& g, int i) {
             if (i % 3 == 0) return ArgPair{g.Uniform(0.5, 2.0), 0.0};
             // Arguments next to 1 give logarithms near zero, where a tiny absolute error already
             // amounts to many ulps.
             if (i % 3 == 1) return ArgPair{1.0 + g.LogUniform(-52, -10, true), 0.0};
             return ArgPair{g.LogUniform(-1074, 1024, false), 0.0};
         },
         2},
        {"pow", Pow, static_cast<double (*)(double, double)>(std::pow),
         [](ArgGen& g, int i) {
             switch (i % 4) {
                 case 0:
                     return ArgPair{g.Uniform(0.0, 10.0), g.Uniform(-10.0, 10.0)};
                 case 1:
                     return ArgPair{g.LogUniform(-30, 30, false), g.Uniform(-20.0, 20.0)};
                 case 2:
                     return ArgPair{1.0 + g.LogUniform(-40, -5, true), g.Uniform(-1e4, 1e4)};
                 default:
                     // A negative base needs a whole exponent, hence the trip through int: a
                     // fraction would make both sides NaN, which UlpDistance counts as 0, and
                     // nothing would be tested. Odd exponents check the minus sign of the result.
                     return ArgPair{-g.Uniform(0.0, 100.0), double(int(g.Uniform(-40.0, 40.0)))};
             }
         },
         3},
        {"fmod", Fmod, static_cast<double (*)(double, double)>(std::fmod),
         [](ArgGen& g, int i) {
             if (i % 2) return ArgPair{g.Uniform(-1e6, 1e6), g.Uniform(-10.0, 10.0)};
             // The quotient can reach about 2^2098 here, too large for a division in double. The
             // bound can still be 0, since the exact remainder of two doubles is itself a double.
             return ArgPair{g.LogUniform(-1074, 1024, true), g.LogUniform(-1074, 1024, true)};
         },
         0},
    };
}

// Feeds the eight bytes of v into a running FNV-1a hash, lowest byte first whatever the machine's
// byte order. The caller supplies the start value and passes each result back in as h.
uint64_t Fnv1a(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

TEST(LDetMath, WithinAFewUlpsOfTheCLibraryOverAMillionArguments) {
    constexpr int kCount = 1000000;
    for (const Case& c : Cases()) {
        // sin, cos and tan have names of equal length and so the same seed; as they share Trig,
        // they are tested on the same arguments.
        ArgGen g(0x5EED0000u + std::string(c.name).size());
        double worst = 0.0;
        ArgPair worstArgs{0.0, 0.0};
        for (int i = 0; i < kCount; ++i) {
            const ArgPair a = c.args(g, i);
            const double e = UlpDistance(c.ours(a.first, a.second), c.libm(a.first, a.second));
            // Strictly greater, so the first of several equally bad arguments is kept; with no
            // error at all the pair stays at 0, 0.
            if (e > worst) {
                worst = e;
                worstArgs = a;
            }
        }
        std::printf(
            "[ LDetMath ] %-5s max error %.0f ulp against the C library over %d arguments (at %.17g, "
            "%.17g)\n",
            c.name, worst, kCount, worstArgs.first, worstArgs.second);
        ::testing::Test::RecordProperty(std::string(c.name) + "_max_ulp", int(worst));
        EXPECT_LE(worst, c.bound) << c.name << " at " << worstArgs.first << ", " << worstArgs.second;
    }
}

TEST(LDetMath, FloatFormsRoundTheDoubleResultOnce) {
    using namespace LDetMath;
    struct FloatCase {
        const char* name;
        std::function<float(float, float)> ours;
        std::function<float(float, float)> libm;
        float lo, hi;
    };
    // powf folds the shared range to suit pow: x = -50 and y = 25 become base 5 and exponent 2.5,
    // so no negative base turns up.
    const FloatCase cases[] = {
        {"sinf", [](float x, float) { return SinF(x); }, [](float x, float) { return std::sin(x); }, -100,
         100},
        {"cosf", [](float x, float) { return CosF(x); }, [](float x, float) { return std::cos(x); }, -100,
         100},
        {"tanf", [](float x, float) { return TanF(x); }, [](float x, float) { return std::tan(x); }, -100,
         100},
        {"asinf", [](float x, float) { return AsinF(x); }, [](float x, float) { return std::asin(x); }, -1,
         1},
        {"acosf", [](float x, float) { return AcosF(x); }, [](float x, float) { return std::acos(x); }, -1,
         1},
        {"atanf", [](float x, float) { return AtanF(x); }, [](float x, float) { return std::atan(x); }, -50,
         50},
        {"atan2f", [](float y, float x) { return Atan2F(y, x); },
         [](float y, float x) { return std::atan2(y, x); }, -10, 10},
        {"expf", [](float x, float) { return ExpF(x); }, [](float x, float) { return std::exp(x); }, -100,
         88},
        {"logf", [](float x, float) { return LogF(x); }, [](float x, float) { return std::log(x); }, 0, 1e6},
        {"powf", [](float x, float y) { return PowF(std::fabs(x) / 10, y / 10); },
         [](float x, float y) { return std::pow(std::fabs(x) / 10, y / 10); }, -100, 100},
        {"fmodf", [](float x, float y) { return FmodF(x, y); },
         [](float x, float y) { return std::fmod(x, y); }, -1000, 1000},
    };
    for (const FloatCase& c : cases) {
        ArgGen g(77);
        double worst = 0.0;
        for (int i = 0; i < 200000; ++i) {
            const float x = float(g.Uniform(c.lo, c.hi));
            const float y = float(g.Uniform(c.lo, c.hi));
            worst = std::max(worst, UlpDistanceF(c.ours(x, y), c.libm(x, y)));
        }
        std::printf("[ LDetMath ] %-6s max error %.0f float ulp against the C library\n", c.name, worst);
        EXPECT_LE(worst, 1.0) << c.name;
    }
}

// The special values of the C standard's annex on IEEE arithmetic, bit for bit
// (signs of zeros included).
TEST(LDetMath, SpecialValues) {
    using namespace LDetMath;
    constexpr double kPi = 3.141592653589793;
    constexpr double kHalfPi = 1.5707963267948966;
    struct Row {
        const char* what;
        double got;
        double want;
    };
    // Some rows sit on an edge. exp(710) is just past the last finite result, near 709.78. 2^-1075
    // is half the smallest double and rounds to zero, while the odd exponent keeps the minus sign.
    // 1e300 is an even integer, like every finite double from 2^53 up, so pow(-1,1e300) is 1. A
    // zero remainder takes the sign of the dividend, hence -0 for fmod(-6,3).
    const Row rows[] = {
        {"sin(-0)", Sin(-0.0), -0.0},
        {"sin(inf)", Sin(kInf), kNaN},
        {"sin(nan)", Sin(kNaN), kNaN},
        {"cos(-inf)", Cos(-kInf), kNaN},
        {"cos(0)", Cos(0.0), 1.0},
        {"tan(-0)", Tan(-0.0), -0.0},
        {"tan(inf)", Tan(kInf), kNaN},
        {"asin(-0)", Asin(-0.0), -0.0},
        {"asin(1)", Asin(1.0), kHalfPi},
        {"asin(-1)", Asin(-1.0), -kHalfPi},
        {"asin(1.5)", Asin(1.5), kNaN},
        {"acos(1)", Acos(1.0), 0.0},
        {"acos(-1)", Acos(-1.0), kPi},
        {"acos(0)", Acos(0.0), kHalfPi},
        {"acos(-2)", Acos(-2.0), kNaN},
        {"atan(-0)", Atan(-0.0), -0.0},
        {"atan(inf)", Atan(kInf), kHalfPi},
        {"atan(-inf)", Atan(-kInf), -kHalfPi},
        {"atan2(0,-0)", Atan2(0.0, -0.0), kPi},
        {"atan2(-0,-0)", Atan2(-0.0, -0.0), -kPi},
        {"atan2(0,0)", Atan2(0.0, 0.0), 0.0},
        {"atan2(-0,0)", Atan2(-0.0, 0.0), -0.0},
        {"atan2(-0,-1)", Atan2(-0.0, -1.0), -kPi},
        {"atan2(1,0)", Atan2(1.0, 0.0), kHalfPi},
        {"atan2(-1,-0)", Atan2(-1.0, -0.0), -kHalfPi},
        {"atan2(inf,-inf)", Atan2(kInf, -kInf), 3 * kPi / 4},
        {"atan2(-inf,inf)", Atan2(-kInf, kInf), -kPi / 4},
        {"atan2(1,-inf)", Atan2(1.0, -kInf), kPi},
        {"atan2(-1,inf)", Atan2(-1.0, kInf), -0.0},
        {"atan2(nan,1)", Atan2(kNaN, 1.0), kNaN},
        {"exp(-inf)", Exp(-kInf), 0.0},
        {"exp(inf)", Exp(kInf), kInf},
        {"exp(710)", Exp(710.0), kInf},
        {"exp(-746)", Exp(-746.0), 0.0},
        {"exp(-0)", Exp(-0.0), 1.0},
        {"exp(nan)", Exp(kNaN), kNaN},
        {"log(0)", Log(0.0), -kInf},
        {"log(-0)", Log(-0.0), -kInf},
        {"log(-1)", Log(-1.0), kNaN},
        {"log(1)", Log(1.0), 0.0},
        {"log(inf)", Log(kInf), kInf},
        {"log(-inf)", Log(-kInf), kNaN},
        {"pow(nan,0)", Pow(kNaN, 0.0), 1.0},
        {"pow(1,nan)", Pow(1.0, kNaN), 1.0},
        {"pow(2,nan)", Pow(2.0, kNaN), kNaN},
        {"pow(-1,inf)", Pow(-1.0, kInf), 1.0},
        {"pow(0.5,-inf)", Pow(0.5, -kInf), kInf},
        {"pow(2,-inf)", Pow(2.0, -kInf), 0.0},
        {"pow(-0,-3)", Pow(-0.0, -3.0), -kInf},
        {"pow(-0,-2)", Pow(-0.0, -2.0), kInf},
        {"pow(-0,3)", Pow(-0.0, 3.0), -0.0},
        {"pow(-0,0.5)", Pow(-0.0, 0.5), 0.0},
        {"pow(-inf,3)", Pow(-kInf, 3.0), -kInf},
        {"pow(-inf,-3)", Pow(-kInf, -3.0), -0.0},
        {"pow(-inf,2)", Pow(-kInf, 2.0), kInf},
        {"pow(-8,1/3)", Pow(-8.0, 1.0 / 3.0), kNaN},
        {"pow(-2,3)", Pow(-2.0, 3.0), -8.0},
        {"pow(-1,1e300)", Pow(-1.0, 1e300), 1.0},
        {"pow(2,1024)", Pow(2.0, 1024.0), kInf},
        {"pow(2,-1074)", Pow(2.0, -1074.0), 0x1p-1074},
        {"pow(-2,-1075)", Pow(-2.0, -1075.0), -0.0},
        {"pow(1.0000001,1e30)", Pow(1.0000001, 1e30), kInf},
        {"fmod(5,0)", Fmod(5.0, 0.0), kNaN},
        {"fmod(inf,2)", Fmod(kInf, 2.0), kNaN},
        {"fmod(5,inf)", Fmod(5.0, kInf), 5.0},
        {"fmod(-0,3)", Fmod(-0.0, 3.0), -0.0},
        {"fmod(-6,3)", Fmod(-6.0, 3.0), -0.0},
        {"fmod(-7,3)", Fmod(-7.0, 3.0), -1.0},
        {"fmod(7,-3)", Fmod(7.0, -3.0), 1.0},
        {"fmod(nan,1)", Fmod(kNaN, 1.0), kNaN},
        {"fmod(1e308,1e-308)", Fmod(1e308, 1e-308), std::fmod(1e308, 1e-308)},
    };
    for (const Row& r : rows) {
        // NaN has many bit patterns and is unequal to itself, so any NaN is accepted.
        if (std::isnan(r.want)) {
            EXPECT_TRUE(std::isnan(r.got)) << r.what << " = " << r.got;
        } else {
            // Compared as bits because 0.0 == -0.0 would hide a wrong sign.
            EXPECT_EQ(std::bit_cast<uint64_t>(r.got), std::bit_cast<uint64_t>(r.want))
                << r.what << " = " << r.got << ", want " << r.want;
        }
    }
}

// Our own results, recorded once: any change of arithmetic (a coefficient, an
// operation order, a contracted multiply-add) changes these bits.
TEST(LDetMath, ResultsMatchTheRecordedBitPatterns) {
    struct Recorded {
        const char* name;
        uint64_t hash;       // FNV-1a of 4096 results
        uint64_t firstBits;  // the first result
    };
    static const Recorded kRecorded[] = {
        {"sin", 0x9E97886A71D7F8D1ull, 0x3FE73F79C05A6E64ull},
        {"cos", 0x0F486D30295309C2ull, 0xBFEAC6C7A32180E2ull},
        {"tan", 0x0111E50B171D062Aull, 0x3FF9FDE657017519ull},
        {"asin", 0xB75F484C10DCF971ull, 0xBD9EAA40CD2D7C04ull},
        {"acos", 0x2A9D65DC8B66A76Cull, 0x3FF921FB543C4E88ull},
        {"atan", 0x1AD29658C9F4FF6Dull, 0x3FF921FB54442D18ull},
        {"atan2", 0x45D10CFFB3CA3A9Full, 0x3FF921FB54442D18ull},
        {"exp", 0xB770495998552CF5ull, 0x0D4B2BD541F1103Eull},
        {"log", 0xA2F2DB0C7EB3C255ull, 0x3FD46D55480EF9BDull},
        {"pow", 0x72B65EC2FFE96561ull, 0x41BF699566931C6Bull},
        {"fmod", 0x31693C9966448103ull, 0x00D78802A75ADED8ull},
    };
    const std::vector<Case> cases = Cases();
    // Has to stop the test on a mismatch, because the loop below indexes both tables with k.
    ASSERT_EQ(cases.size(), std::size(kRecorded));
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        ArgGen g(0xC0FFEE + k);
        uint64_t h = 0xCBF29CE484222325ull;
        uint64_t first = 0;
        for (int i = 0; i < 4096; ++i) {
            const ArgPair a = c.args(g, i);
            const uint64_t bits = std::bit_cast<uint64_t>(c.ours(a.first, a.second));
            if (i == 0) first = bits;
            h = Fnv1a(h, bits);
        }
        // Shows rows that are out of step after a reordering, which would otherwise look like
        // changed arithmetic.
        EXPECT_STREQ(c.name, kRecorded[k].name);
        EXPECT_EQ(h, kRecorded[k].hash) << c.name << std::hex << " hash 0x" << h << " first 0x" << first;
        EXPECT_EQ(first, kRecorded[k].firstBits) << c.name << std::hex << " first 0x" << first;
    }
}

TEST(LDetMath, KnownHardArguments) {
    // Reference values to the last bit (from 300-bit arithmetic).
    struct Row {
        const char* what;
        double got;
        double want;
        double bound;
    };
    // The integer is below 2^53 and the factor is a power of two, so the product is exact. It is
    // about 5e255 and yet its cosine is only about 4.7e-19, so the reduction has to carry a great
    // many bits of pi to leave any correct digits.
    const double hard = 6381956970095103.0 * 0x1p797;  // very close to a multiple of pi/2
    // sin(pi) is not zero because the double nearest to pi falls short of it by about 1.22e-16,
    // and the sine there equals that gap.
    const Row rows[] = {
        {"sin(1e22)", LDetMath::Sin(1e22), -0.8522008497671888, 0},
        {"cos(1e22)", LDetMath::Cos(1e22), 0.523214785395139, 0},
        {"sin(hard)", LDetMath::Sin(hard), 1.0, 0},
        {"cos(hard)", LDetMath::Cos(hard), -4.687165924254628e-19, 1},
        {"sin(pi)", LDetMath::Sin(3.141592653589793), 1.2246467991473532e-16, 1},
        {"exp(1)", LDetMath::Exp(1.0), 2.718281828459045, 1},
        {"log(10)", LDetMath::Log(10.0), 2.302585092994046, 1},
        {"pow(10,-2)", LDetMath::Pow(10.0, -2.0), 0.01, 1},
    };
    for (const Row& r : rows) EXPECT_LE(UlpDistance(r.got, r.want), r.bound) << r.what << " = " << r.got;
}

}  // namespace
