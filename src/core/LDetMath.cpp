/*
 * Computes sine, cosine, tangent, their inverses, exp, log, pow and fmod from plain double
 * arithmetic and bit operations, keeping no state between calls. The public functions first settle
 * NaN, infinities, zeros and out-of-range arguments, because the helpers assume finite input in a
 * stated range. Sin, Cos and Tan then go through RemPio2 to the sine and cosine kernels, Asin and
 * Acos share AsinRatio, Atan2 relies on Atan, and Pow feeds LogDD into ExpCore. Where one double
 * is too coarse, values travel as a pair: a rounded head and a small tail holding its error. The
 * float versions call the double ones.
 */
#include "core/LDetMath.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <limits>

// Range reduction, then minimax polynomials on a small interval. The kernels
// and their coefficients follow the freely redistributable fdlibm algorithms
// (Sun Microsystems); pow and the large-argument reduction are our own. Only
// +, -, *, / and sqrt are used, all exactly rounded under SSE2, so results do
// not depend on the C library. The build must keep -ffp-contract=off: a fused
// multiply-add would change the bits.

namespace {

using u128 = unsigned __int128;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kSignBit = 0x8000000000000000ull;
constexpr uint64_t kFracMask = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kImplicitBit = 0x0010000000000000ull;

inline uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }
inline double FromBits(uint64_t b) { return std::bit_cast<double>(b); }
inline uint32_t HighWord(double x) { return uint32_t(Bits(x) >> 32); }
inline uint32_t LowWord(double x) { return uint32_t(Bits(x)); }
inline double Abs(double x) { return FromBits(Bits(x) & ~kSignBit); }
// Compares bits as integers: with the sign removed, infinity is 0x7FF followed by zeros, and
// anything larger is a NaN.
inline bool IsNaN(double x) { return (Bits(x) & ~kSignBit) > 0x7FF0000000000000ull; }
// Leaves at most 21 significant bits of a normal number, so the square of the result fits a double
// exactly. Asin and Acos depend on that.
inline double ClearLowWord(double x) { return FromBits(Bits(x) & 0xFFFFFFFF00000000ull); }
// sqrtsd without the C library's errno path.
inline double Sqrt(double x) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(x), _mm_set_sd(x))); }

// 2^e for a normal exponent (-1022 <= e <= 1023).
inline double Pow2(int e) { return FromBits(uint64_t(e + 1023) << 52); }
// 2^e down into the subnormal range (-1074 <= e <= 1023).
inline double Pow2Any(int e) { return e >= -1022 ? Pow2(e) : FromBits(1ull << (e + 1074)); }

// s + e == a + b exactly.
inline void TwoSum(double a, double b, double& s, double& e) {
    // Works for operands in either order of size. The steps look redundant algebraically but
    // recover the rounding error of s, so they must not be simplified or reassociated.
    s = a + b;
    double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}
// The same when |a| >= |b|.
inline void FastTwoSum(double a, double b, double& s, double& e) {
    // Saves three operations over TwoSum, but e is guaranteed to be the exact error only under the
    // size condition above.
    s = a + b;
    e = b - (s - a);
}
// hi + lo == a * b exactly (Dekker; no fused multiply-add). |a|, |b| < 2^995.
inline void TwoProd(double a, double b, double& hi, double& lo) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    hi = a * b;
    // Multiplying by kSplit and subtracting back cuts a into a high and a low half of at most 26
    // bits each. Products of halves then fit a double exactly. The size limit exists because this
    // multiplication would otherwise overflow.
    double ca = kSplit * a;
    double ah = ca - (ca - a);
    double al = a - ah;
    double cb = kSplit * b;
    double bh = cb - (cb - b);
    double bl = b - bh;
    lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// ---------------------------------------------------------------------------
// Reduction modulo pi/2: x = n * pi/2 + (y0 + y1), |y0 + y1| <= ~pi/4.

constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
// Adding 1.5 * 2^52 moves a small number to where doubles are spaced 1 apart, so the addition
// itself rounds to the nearest integer. The extra half keeps the sum in that range for negative
// numbers too.
constexpr double kToInt = 0x1.8p52;
// pi/2 in four pieces; the first three have 32 significant bits so that their
// products with n < 2^20 are exact.
constexpr double kPio2_1 = 0x1.921fb544p+0;
constexpr double kPio2_2 = 0x1.0b4611a6p-34;
constexpr double kPio2_3 = 0x1.3198a2ep-69;
constexpr double kPio2_4 = 0x1.b839a252049c1p-104;
// pi/2 as a double-double.
constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
// What is left of pi/2 after rounding it to kPio2Hi.
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;

// The first 1280 fraction bits of 2/pi; word i holds bits 32i+1 .. 32i+32.
constexpr uint32_t kTwoOverPi[40] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};

// Indexes outside the table read as zero. Negative ones do occur: for small exponents the window
// begins before the first fraction bit.
inline uint32_t TwoOverPiWord(int i) { return (i < 0 || i >= 40) ? 0u : kTwoOverPi[i]; }

// Bits q .. q+31 of 2/pi (bit j has weight 2^-j; bits j <= 0 are zero).
uint32_t TwoOverPiBits32(int q) {
    // Division in C++ truncates toward zero, so the negative side is written out to round down.
    // For q = 0 this gives idx = -1 and off = 31: one zero bit followed by the first 31 bits of
    // word 0.
    int idx = (q - 1) >= 0 ? (q - 1) / 32 : -((32 - q) / 32);
    int off = (q - 1) - 32 * idx;
    uint32_t a = TwoOverPiWord(idx);
    // Needed as a separate case, since shifting a 32-bit value right by 32 - 0 bits would be
    // undefined.
    if (off == 0) return a;
    return (a << off) | (TwoOverPiWord(idx + 1) >> (32 - off));
}
uint64_t TwoOverPiBits64(int q) { return (uint64_t(TwoOverPiBits32(q)) << 32) | TwoOverPiBits32(q + 32); }

// |x| >= 2^20, finite: exact multi-word product with 2/pi.
int RemPio2Large(double x, double& y0, double& y1) {
    // Splits x into a 53-bit integer and a power of two, so that the product with 2/pi can be
    // formed in integers with no rounding. The window's last bit is number s + 190, at most 1161
    // for the largest double, which lies inside the table.
    uint64_t b = Bits(x);
    const bool negative = (b >> 63) != 0;
    const uint64_t m = (b & kFracMask) | kImplicitBit;
    const int s = int((b >> 52) & 0x7FF) - 1075;  // x = m * 2^s, s >= -32
    // Bits of 2/pi with weight 2^(s-j) >= 4 only add multiples of 4 to
    // x * 2/pi; take 192 bits from there. P = x * 2/pi * 2^190 mod 2^192.
    const uint64_t w2 = TwoOverPiBits64(s - 1);
    const uint64_t w1 = TwoOverPiBits64(s + 63);
    const uint64_t w0 = TwoOverPiBits64(s + 127);
    const u128 p0 = u128(m) * w0;
    const u128 p1 = u128(m) * w1 + uint64_t(p0 >> 64);
    const uint64_t q0 = uint64_t(p0);
    const uint64_t q1 = uint64_t(p1);
    // The overflow past 64 bits is intended: what is lost are multiples of 4 in the quadrant
    // count, which the callers don't need.
    const uint64_t q2 = m * w2 + uint64_t(p1 >> 64);

    // The top two bits are the integer part of x * 2/pi modulo 4; the 128 bits below them are
    // taken as the fraction.
    int n = int(q2 >> 62);
    const uint64_t fhi = (q2 << 2) | (q1 >> 62);
    const uint64_t flo = (q1 << 2) | (q0 >> 62);
    u128 f = (u128(fhi) << 64) | flo;  // fraction * 2^128
    bool fracNegative = false;
    if (fhi >> 63) {  // fraction >= 0.5: round n up, fraction - 1
        n += 1;
        // Two's complement negation turns the fraction into 1 - fraction. With integer part 1 and
        // fraction 0.75, n becomes 2 and f 0.25, to be read as 2 - 0.25. n may reach 4, which the
        // callers mask to 0.
        f = ~f + 1;
        fracNegative = true;
    }
    // Also keeps lz below 128, as shifting a 128-bit value by its full width is undefined.
    if (f == 0) {
        y0 = y1 = 0.0;
    } else {
        const uint64_t th = uint64_t(f >> 64);
        // Shifting out the leading zeros lets d1 and d2 carry 106 significant bits even when x
        // lies very close to a multiple of pi/2. lz is subtracted from both exponents afterwards
        // to restore the scale.
        const int lz = th ? std::countl_zero(th) : 64 + std::countl_zero(uint64_t(f));
        f <<= lz;
        const uint64_t t = uint64_t(f >> 64);
        const uint64_t u = uint64_t(f);
        const double d1 = double(t >> 11);                          // 53 bits, exact
        const double d2 = double(((t & 0x7FF) << 42) | (u >> 22));  // next 53 bits
        const double v1 = d1 * Pow2(-53 - lz);
        const double v2 = d2 * Pow2(-106 - lz);
        double ph, pl;
        TwoProd(v1, kPio2Hi, ph, pl);
        // Finishes multiplying the fraction by pi/2, which turns it back into radians. The product
        // of the two low parts is too small to matter and is left out.
        pl += v1 * kPio2Lo + v2 * kPio2Hi;
        FastTwoSum(ph, pl, y0, y1);
        if (fracNegative) {
            y0 = -y0;
            y1 = -y1;
        }
    }
    // The work above used |x|. Since the reduction is odd, negating the remainder and n together
    // gives the result for x.
    if (negative) {
        y0 = -y0;
        y1 = -y1;
        n = -n;
    }
    return n;
}

// x finite, |x| > pi/4. Only n mod 4 matters to the callers.
int RemPio2(double x, double& y0, double& y1) {
    // Beyond this size n needs more than 20 bits, and its products with the pieces of pi/2 would
    // no longer be exact.
    if (Abs(x) >= 0x1p20) return RemPio2Large(x, y0, y1);
    const double fn = (x * kInvPio2 + kToInt) - kToInt;
    // May be negative; masking with 3 still gives the right quadrant, for instance -1 & 3 is 3.
    const int n = int(fn);
    const double t = x - fn * kPio2_1;  // exact (Sterbenz)
    double s, e, s2, e2;
    // The error of each subtraction is caught in e and e2 and ends up in y1. When x is near a
    // multiple of pi/2 the heads nearly cancel, and without these tails few correct digits would
    // remain.
    TwoSum(t, -(fn * kPio2_2), s, e);
    TwoSum(s, -(fn * kPio2_3), s2, e2);
    const double lo = (e + e2) - fn * kPio2_4;
    FastTwoSum(s2, lo, y0, y1);
    return n;
}

// ---------------------------------------------------------------------------
// Kernels on |x + y| <= ~pi/4, y a tail much smaller than x.

double KernelSin(double x, double y, bool hasTail) {
    constexpr double S1 = -1.66666666666666324348e-01;
    constexpr double S2 = 8.33333333332248946124e-03;
    constexpr double S3 = -1.98412698298579493134e-04;
    constexpr double S4 = 2.75573137070700676789e-06;
    constexpr double S5 = -2.50507602534068634195e-08;
    constexpr double S6 = 1.58969099521155010221e-10;
    // An odd polynomial: x plus x^3 times a series in x^2. The terms are grouped in a fixed way,
    // and regrouping them would change the last bits of the result.
    const double z = x * x;
    const double w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    if (!hasTail) return x + v * (S1 + z * r);
    // Adds the first-order effect of the tail, about y * (1 - x^2/2), since the derivative of sine
    // is cosine.
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double KernelCos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02;
    constexpr double C2 = -1.38888888888741095749e-03;
    constexpr double C3 = 2.48015872894767294178e-05;
    constexpr double C4 = -2.75573143513906633035e-07;
    constexpr double C5 = 2.08757232129817482790e-09;
    constexpr double C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    // The large part, 1 - x^2/2, is formed first and its rounding error added back below with the
    // small terms, so the cancellation does not cost accuracy.
    w = 1.0 - hz;
    // (1 - w) - hz recovers the rounding error of w exactly.
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// ---------------------------------------------------------------------------
// asin / acos rational approximation of (asin(sqrt z) - sqrt z) / sqrt z^3 * z.

constexpr double kPio2HiA = 1.57079632679489655800e+00;
// The remainder of pi/2 below the precision of kPio2HiA, folded in together with the small terms
// of a sum.
constexpr double kPio2LoA = 6.12323399573676603587e-17;
constexpr double kPio4HiA = 7.85398163397448278999e-01;

// Gives R such that asin(s) = s + s * R(s^2). Callers keep z at or below 0.25, either by squaring
// an argument under 0.5 or by the half-angle step.
double AsinRatio(double z) {
    constexpr double pS0 = 1.66666666666666657415e-01;
    constexpr double pS1 = -3.25565818622400915405e-01;
    constexpr double pS2 = 2.01212532134862925881e-01;
    constexpr double pS3 = -4.00555345006794114027e-02;
    constexpr double pS4 = 7.91534994289814532176e-04;
    constexpr double pS5 = 3.47933107596021167570e-05;
    constexpr double qS1 = -2.40339491173441421878e+00;
    constexpr double qS2 = 2.02094576023350569471e+00;
    constexpr double qS3 = -6.88283971605453293030e-01;
    constexpr double qS4 = 7.70381505559019352791e-02;
    const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
}

// ---------------------------------------------------------------------------
// exp

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
// The logarithm of the largest finite double; e^x for a larger x is infinite.
constexpr double kExpOverflow = 7.09782712893383973096e+02;
// Below this, e^x is less than half the smallest subnormal and rounds to zero.
constexpr double kExpUnderflow = -7.45133219101941108420e+02;

// y * 2^k for y in about [0.5, 2].
double ScaleByPow2(double y, int k) {
    // Adds k straight to the exponent field, which is exact as long as the result is a normal
    // number. A negative k wraps as unsigned and so subtracts.
    if (k >= -1021 && k <= 1023) return FromBits(Bits(y) + (uint64_t(int64_t(k)) << 52));
    // For k = 1024 the factor 2^k is itself no finite double, though the product may be, so it is
    // applied in two steps.
    if (k > 1023) return y * 2.0 * 0x1p1023;
    // Scales to a normal number first and then multiplies once by 2^-1000, so a subnormal result
    // is rounded a single time.
    return FromBits(Bits(y) + (uint64_t(int64_t(k + 1000)) << 52)) * 0x1p-1000;
}

// e^(x + xlo), x finite within the overflow and underflow limits, |xlo| tiny.
double ExpCore(double x, double xlo) {
    constexpr double P1 = 1.66666666666666019037e-01;
    constexpr double P2 = -2.77777777770155933842e-03;
    constexpr double P3 = 6.61375632143793436117e-05;
    constexpr double P4 = -1.65339022054652515390e-06;
    constexpr double P5 = 4.13813679705723846039e-08;
    // The sign is masked off and magnitudes are compared through the high word alone, so the
    // limits below are approximate. Either side of a limit gives a valid reduction.
    const uint32_t hx = HighWord(x) & 0x7FFFFFFF;
    int k;
    double hi, lo;
    if (hx > 0x3FD62E42) {    // |x| > 0.5 ln2
        if (hx < 0x3FF0A2B2)  // |x| < 1.5 ln2
            k = x < 0 ? -1 : 1;
        else
            k = int(kInvLn2 * x + (x < 0 ? -0.5 : 0.5));
        // Writes x as k * ln2 + r with |r| small. For x = 2, k is int(2.885 + 0.5) = 3 and r about
        // -0.0794; e^r is about 0.9236, and times 8 that gives 7.389.
        const double dk = k;
        hi = x - dk * kLn2Hi;  // exact
        lo = dk * kLn2Lo - xlo;
    } else if (hx < 0x3E300000 && xlo == 0.0) {  // |x| < 2^-28
        // The next term, x^2 / 2, is too small to affect a double near 1. The shortcut requires a
        // zero tail because it would ignore xlo.
        return 1.0 + x;
    } else {
        k = 0;
        hi = x;
        lo = -xlo;
    }
    // hi and lo are kept apart as well as combined: r feeds the polynomial, while the last step
    // uses the pair again so that the rounding of r does not enter the result.
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    return k == 0 ? y : ScaleByPow2(y, k);
}

// ---------------------------------------------------------------------------
// log

constexpr double Lg1 = 6.666666666666735130e-01;
constexpr double Lg2 = 3.999999999940941908e-01;
constexpr double Lg3 = 2.857142874366239149e-01;
constexpr double Lg4 = 2.222219843214978396e-01;
constexpr double Lg5 = 1.818357216161805012e-01;
constexpr double Lg6 = 1.531383769920937332e-01;
constexpr double Lg7 = 1.479819860511658591e-01;

// x = 2^k * m with m in [sqrt(2)/2, sqrt(2)); x > 0 finite.
void SplitLog(double x, int& k, double& m, uint32_t& mantHigh) {
    // For x = 3 the mantissa 1.5 lies above sqrt(2), so m becomes 0.75 and k becomes 2. Centring m
    // around 1 this way keeps m - 1 small.
    uint64_t b = Bits(x);
    k = 0;
    if ((b >> 52) == 0) {  // subnormal
        // Multiplying by 2^54 makes a subnormal normal without rounding, and k starts at -54 to
        // make up for it.
        x *= 0x1p54;
        k = -54;
        b = Bits(x);
    }
    int32_t hx = int32_t(b >> 32);
    k += (hx >> 20) - 1023;
    hx &= 0x000FFFFF;
    const int32_t i = (hx + 0x95F64) & 0x100000;  // set when the mantissa >= sqrt(2)
    // XOR with i lowers the exponent field by one when the mantissa is in the upper part, halving
    // m; the next line raises k to match.
    m = FromBits((uint64_t(uint32_t(hx | (i ^ 0x3FF00000))) << 32) | (b & 0xFFFFFFFFull));
    k += i >> 20;
    // These are the fraction bits before any halving, so they describe x's own mantissa and not m.
    mantHigh = uint32_t(hx);
}

// log(x) as a double-double, relative error about 2^-59; x > 0 finite.
void LogDD(double x, double& hi, double& lo) {
    int k;
    double m;
    uint32_t unused;
    SplitLog(x, k, m, unused);
    const double f = m - 1.0;  // exact
    const double dk = k;
    const double khi = dk * kLn2Hi;  // exact
    const double klo = dk * kLn2Lo;
    // x is a power of two, so the logarithm is k * ln2 with no series; x = 1 gives zero for both
    // parts.
    if (f == 0.0) {
        FastTwoSum(khi, klo, hi, lo);
        return;
    }
    // s = f / (2 + f) to double-double precision.
    double dh, dl;
    FastTwoSum(2.0, f, dh, dl);
    const double sh = f / dh;
    double ph, pl;
    TwoProd(sh, dh, ph, pl);
    // ph + pl is exactly sh * dh, so the numerator is what the rounded quotient left over.
    // Dividing it by dh gives the correction to sh.
    const double sl = (((f - ph) - pl) - sh * dl) / dh;
    // log(1 + f) = 2s + s R(s^2); the tail sl enters with the derivative 2/(1 - s^2).
    const double z = sh * sh;
    const double R = z * (Lg1 + z * (Lg2 + z * (Lg3 + z * (Lg4 + z * (Lg5 + z * (Lg6 + z * Lg7))))));
    double th, tl;
    // 2 * (1 + z) stands in for the derivative 2 / (1 - z), which is close enough for a term as
    // small as sl.
    FastTwoSum(2.0 * sh, sh * R + 2.0 * sl * (1.0 + z), th, tl);
    double s1, e1;
    // Needs the form without a size condition: for k = 0, khi is 0 and smaller than th.
    TwoSum(khi, th, s1, e1);
    e1 += tl + klo;
    FastTwoSum(s1, e1, hi, lo);
}

// 0: not an integer, 1: odd integer, 2: even integer. y finite, not 0.
int IntegerKind(double y) {
    const uint64_t b = Bits(y);
    const int e = int((b >> 52) & 0x7FF) - 1023;
    if (e < 0) return 0;
    // From 2^53 on, neighbouring doubles are at least 2 apart, so such numbers are even integers.
    if (e >= 53) return 2;
    const uint64_t mant = (b & kFracMask) | kImplicitBit;
    const int shift = 52 - e;
    // Bits below the units place must be zero. For 2.5, e is 1 and shift is 51, and the bit for
    // one half is set, so it is no integer; for 3 the shifted value is 3, which is odd.
    if (shift > 0 && (mant & ((1ull << shift) - 1)) != 0) return 0;
    return ((mant >> shift) & 1) ? 1 : 2;
}

}  // namespace

namespace LDetMath {

// With x = n * pi/2 + y, n mod 4 picks sin y, cos y, -sin y or -cos y. For x = 3, n is 2 and y
// about -0.1416, so the result is -sin(-0.1416), about 0.1411.
double Sin(double x) {
    const uint32_t ix = HighWord(x) & 0x7FFFFFFF;
    if (ix <= 0x3FE921FB) {             // |x| <~ pi/4
        // The cubic term is below half a unit in the last place here, so x is already the rounded
        // answer; this also preserves the sign of zero.
        if (ix < 0x3E500000) return x;  // |x| < 2^-26
        return KernelSin(x, 0.0, false);
    }
    // Infinity minus itself is NaN, and a NaN stays one. It must be caught before RemPio2, which
    // requires finite input.
    if (ix >= 0x7FF00000) return x - x;  // NaN or infinity
    double y0, y1;
    switch (RemPio2(x, y0, y1) & 3) {
        case 0:
            return KernelSin(y0, y1, true);
        case 1:
            return KernelCos(y0, y1);
        case 2:
            return -KernelSin(y0, y1, true);
        default:
            return -KernelCos(y0, y1);
    }
}

// Follows the same steps as Sin, a quarter turn ahead: the quadrants give cos y, -sin y, -cos y
// and sin y.
double Cos(double x) {
    const uint32_t ix = HighWord(x) & 0x7FFFFFFF;
    if (ix <= 0x3FE921FB) {
        // x^2 / 2 is under 2^-54 here, too little to move the result off 1.
        if (ix < 0x3E46A09E) return 1.0;  // |x| < 2^-27 * sqrt(2)
        return KernelCos(x, 0.0);
    }
    if (ix >= 0x7FF00000) return x - x;
    double y0, y1;
    switch (RemPio2(x, y0, y1) & 3) {
        case 0:
            return KernelCos(y0, y1);
        case 1:
            return -KernelSin(y0, y1, true);
        case 2:
            return -KernelCos(y0, y1);
        default:
            return KernelSin(y0, y1, true);
    }
}

double Tan(double x) {
    const uint32_t ix = HighWord(x) & 0x7FFFFFFF;
    if (ix <= 0x3FE921FB) {
        if (ix < 0x3E400000) return x;  // |x| < 2^-27
        return KernelSin(x, 0.0, false) / KernelCos(x, 0.0);
    }
    if (ix >= 0x7FF00000) return x - x;
    double y0, y1;
    const int n = RemPio2(x, y0, y1);
    const double s = KernelSin(y0, y1, true);
    const double c = KernelCos(y0, y1);
    // An odd number of quarter turns turns tan y into -1 / tan y, hence the swapped quotient.
    // Tangent repeats every half turn, so the lowest bit of n is enough.
    return (n & 1) ? -c / s : s / c;
}

double Asin(double x) {
    const uint32_t hx = HighWord(x);
    const uint32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x3FF00000) {  // |x| >= 1
        // Exactly 1 or -1: multiplying by x gives pi/2 its sign. The next line returns NaN for
        // larger magnitudes and for NaN.
        if (((ix - 0x3FF00000) | LowWord(x)) == 0) return x * kPio2HiA + x * kPio2LoA;
        return kNaN;
    }
    if (ix < 0x3FE00000) {              // |x| < 0.5
        if (ix < 0x3E500000) return x;  // |x| < 2^-26
        return x + x * AsinRatio(x * x);
    }
    // Uses asin(x) = pi/2 - 2 * asin(sqrt((1 - x) / 2)), which moves the argument to 0.5 or less.
    // For x = 0.5, z is 0.25 and s is 0.5, giving pi/2 - pi/3 = pi/6.
    const double z = (1.0 - Abs(x)) * 0.5;
    const double s = Sqrt(z);
    const double r = AsinRatio(z);
    double t;
    if (ix >= 0x3FEF3333) {  // |x| > 0.975
        t = kPio2HiA - (2.0 * (s + s * r) - kPio2LoA);
    } else {
        const double f = ClearLowWord(s);
        // f * f is exact, so z - f * f is an accurate remainder and c equals sqrt(z) - f. The pair
        // f + c thus carries the root to more digits than s alone.
        const double c = (z - f * f) / (s + f);
        t = kPio4HiA - ((2.0 * s * r - (kPio2LoA - 2.0 * c)) - (kPio4HiA - 2.0 * f));
    }
    return (hx >> 31) ? -t : t;
}

double Acos(double x) {
    const uint32_t hx = HighWord(x);
    const uint32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x3FF00000) {
        if (((ix - 0x3FF00000) | LowWord(x)) == 0) return (hx >> 31) ? 2.0 * kPio2HiA : 0.0;
        return kNaN;
    }
    // Away from the ends, acos(x) is pi/2 - asin(x), with the low part of pi/2 merged into the
    // small terms.
    if (ix < 0x3FE00000) {                      // |x| < 0.5
        if (ix <= 0x3C600000) return kPio2HiA;  // |x| <= 2^-57
        return kPio2HiA - (x - (kPio2LoA - x * AsinRatio(x * x)));
    }
    // Uses acos(x) = pi - 2 * asin(sqrt((1 + x) / 2)). For x = -0.5, s + w is about pi/6 and the
    // result 2 * (pi/2 - pi/6) = 2pi/3.
    if (hx >> 31) {  // x <= -0.5
        const double z = (1.0 + x) * 0.5;
        const double s = Sqrt(z);
        const double w = AsinRatio(z) * s - kPio2LoA;
        return 2.0 * (kPio2HiA - (s + w));
    }
    // Here acos(x) is 2 * asin(sqrt((1 - x) / 2)). No pi/2 is subtracted, so results near x = 1
    // keep their relative accuracy; df + c carries the root precisely, as in Asin.
    const double z = (1.0 - x) * 0.5;
    const double s = Sqrt(z);
    const double df = ClearLowWord(s);
    const double c = (z - df * df) / (s + df);
    const double w = AsinRatio(z) * s + c;
    return 2.0 * (df + w);
}

// Reduces |x| against a nearby constant c through atan(x) = atan(c) + atan((x - c) / (1 + c * x)),
// then uses a polynomial. For x = 2, c is 1.5 and the reduced argument 0.5 / 4 = 0.125, so the
// result is 0.98279 + 0.12435 = 1.10715.
double Atan(double x) {
    static constexpr double kAtanHi[4] = {
        4.63647609000806093515e-01,  // atan(0.5)
        7.85398163397448278999e-01,  // atan(1)
        9.82793723247329054082e-01,  // atan(1.5)
        1.57079632679489655800e+00,  // atan(inf)
    };
    static constexpr double kAtanLo[4] = {
        2.26987774529616870924e-17,
        3.06161699786838301793e-17,
        1.39033110312309984516e-17,
        6.12323399573676603587e-17,
    };
    static constexpr double aT[11] = {
        3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
        -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
        6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
        -3.65315727442169155270e-02, 1.62858201153657823623e-02,
    };
    const uint32_t hx = HighWord(x);
    const uint32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x44100000) {  // |x| >= 2^66
        if (IsNaN(x)) return x + x;
        return (hx >> 31) ? -kAtanHi[3] : kAtanHi[3];
    }
    int id;
    if (ix < 0x3FDC0000) {              // |x| < 0.4375
        if (ix < 0x3E400000) return x;  // |x| < 2^-27
        // Marks that no table constant is to be added. x also keeps its sign in this case, so the
        // early return below needs no sign fix.
        id = -1;
    } else {
        x = Abs(x);
        if (ix < 0x3FF30000) {      // |x| < 1.1875
            if (ix < 0x3FE60000) {  // 7/16 <= |x| < 11/16
                id = 0;
                x = (2.0 * x - 1.0) / (2.0 + x);
            } else {
                id = 1;
                x = (x - 1.0) / (x + 1.0);
            }
        } else if (ix < 0x40038000) {  // |x| < 2.4375
            id = 2;
            x = (x - 1.5) / (1.0 + 1.5 * x);
        } else {
            id = 3;
            // The limit of the same formula as c grows without bound, with pi/2 as the table
            // constant.
            x = -1.0 / x;
        }
    }
    const double z = x * x;
    const double w = z * z;
    // Odd and even coefficients are summed in separate chains over w = x^4. Merging them into one
    // chain would change the rounding.
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0) return x - x * (s1 + s2);
    const double r = kAtanHi[id] - ((x * (s1 + s2) - kAtanLo[id]) - x);
    return (hx >> 31) ? -r : r;
}

double Atan2(double y, double x) {
    constexpr double kPi = 3.1415926535897931160e+00;
    constexpr double kPiLo = 1.2246467991473531772e-16;
    constexpr double kPio2 = 1.5707963267948965580e+00;
    constexpr double kPio4 = 7.8539816339744827900e-01;
    constexpr double k3Pio4 = 2.3561944901923448370e+00;
    if (IsNaN(x) || IsNaN(y)) return x + y;
    if (x == 1.0) return Atan(y);
    const uint32_t hx = HighWord(x);
    const uint32_t hy = HighWord(y);
    const int32_t ix = int32_t(hx & 0x7FFFFFFF);
    const int32_t iy = int32_t(hy & 0x7FFFFFFF);
    // m numbers the quadrant by sign bits, so -0.0 counts as negative. The switches below all use
    // this numbering.
    int m = int((hy >> 31) | ((hx >> 30) & 2));  // bit 0: y < 0, bit 1: x < 0
    // Returning y itself keeps the sign of zero when x is positive or +0; with x negative or -0
    // the result is pi with y's sign.
    if (y == 0.0) {
        switch (m) {
            case 0:
            case 1:
                return y;
            case 2:
                return kPi;
            default:
                return -kPi;
        }
    }
    if (x == 0.0) return (m & 1) ? -kPio2 : kPio2;
    // NaN was dealt with above, so this high word can only mean infinity.
    if (ix == 0x7FF00000) {
        if (iy == 0x7FF00000) {
            switch (m) {
                case 0:
                    return kPio4;
                case 1:
                    return -kPio4;
                case 2:
                    return k3Pio4;
                default:
                    return -k3Pio4;
            }
        }
        switch (m) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                return kPi;
            default:
                return -kPi;
        }
    }
    if (iy == 0x7FF00000) return (m & 1) ? -kPio2 : kPio2;
    // The high words stand in for the magnitudes, and subtracting them estimates log2 of |y / x|.
    // The extreme cases below then skip the division, which could overflow or underflow.
    const int k = (iy - ix) >> 20;  // exponent difference
    double z;
    if (k > 60) {  // |y/x| > 2^60
        z = kPio2 + 0.5 * kPiLo;
        // Drops the sign of x, which no longer affects the result, so the switch returns z or -z
        // and not the forms based on pi.
        m &= 1;
    } else if ((hx >> 31) && k < -60) {  // |y|/x < -2^60
        z = 0.0;
    } else {
        z = Atan(Abs(y / x));
    }
    switch (m) {
        case 0:
            return z;
        case 1:
            return -z;
        case 2:
            // The low part of pi is taken off z before the large subtraction, so that it is not
            // lost to rounding.
            return kPi - (z - kPiLo);
        default:
            return (z - kPiLo) - kPi;
    }
}

double Exp(double x) {
    // Has to come first: a NaN passes both limit tests below, and ExpCore would then convert it to
    // int, which is undefined.
    if (IsNaN(x)) return x + x;
    if (x > kExpOverflow) return kInf;
    if (x < kExpUnderflow) return 0.0;
    return ExpCore(x, 0.0);
}

double Log(double x) {
    const uint64_t b = Bits(x);
    const int32_t hx = int32_t(b >> 32);
    // The comparison is signed, so negative inputs land here as well. Positive subnormals fall
    // through both tests to SplitLog, which rescales them.
    if (hx < 0x00100000) {                       // negative, zero or subnormal
        if ((b & ~kSignBit) == 0) return -kInf;  // log(+-0)
        if (hx < 0) return kNaN;
    } else if (hx >= 0x7FF00000) {
        return x + x;  // +inf or NaN
    }
    int k;
    double m;
    uint32_t mh;
    SplitLog(x, k, m, mh);
    const double f = m - 1.0;
    const double dk = k;
    // Catches high fraction words 0, 0xFFFFE and 0xFFFFF, where x is close to a power of two.
    // Three terms of the series f - f^2/2 + f^3/3 are enough there.
    if ((0x000FFFFF & (2 + mh)) < 3) {  // |f| < 2^-20
        if (f == 0.0) return k == 0 ? 0.0 : dk * kLn2Hi + dk * kLn2Lo;
        const double R = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0) return f - R;
        return dk * kLn2Hi - ((R - dk * kLn2Lo) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    // Positive just when mh lies between the two constants, for mantissas of about 1.38 to 1.42,
    // because otherwise one difference is negative and sets the sign bit. There |f| is large, and
    // the form with f^2 / 2 split off is used.
    const int32_t i = (int32_t(mh) - 0x6147A) | (0x6B851 - int32_t(mh));
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const double R = t2 + t1;
    if (i > 0) {
        const double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + R));
        return dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
    }
    if (k == 0) return f - s * (f - R);
    return dk * kLn2Hi - ((s * (f - R) - dk * kLn2Lo) - f);
}

double Pow(double x, double y) {
    // These two tests precede the NaN check on purpose: Pow(NaN, 0) and Pow(1, NaN) are both 1.
    if (y == 0.0) return 1.0;
    if (x == 1.0) return 1.0;
    if (IsNaN(x) || IsNaN(y)) return x + y;
    const double ax = Abs(x);
    const double ay = Abs(y);
    if (ay == kInf) {
        if (ax == 1.0) return 1.0;
        // Growth happens when the base is above 1 and y positive, or the base below 1 and y
        // negative; comparing the two conditions covers both. For 0.5 and y = -inf both are false,
        // so the result is infinity.
        return ((ax > 1.0) == (y > 0.0)) ? kInf : 0.0;
    }
    const int yKind = IntegerKind(y);
    const bool negative = (Bits(x) >> 63) != 0;
    if (ax == kInf || ax == 0.0) {
        // x = +-inf or +-0: the result is 0 or inf; odd integer y keeps the sign.
        const bool big = (ax == kInf) == (y > 0.0);
        const double r = big ? kInf : 0.0;
        // An odd integer power keeps the sign of the base, so Pow(-0.0, -3) is -inf while
        // Pow(-0.0, -2) is +inf.
        return (negative && yKind == 1) ? -r : r;
    }
    double sign = 1.0;
    if (negative) {
        // A negative base has a real power only for integer y. From here on the work uses |x| and
        // the sign is multiplied back in.
        if (yKind == 0) return kNaN;
        if (yKind == 1) sign = -1.0;
    }
    if (ax == 1.0) return sign;
    // Handles huge exponents early, which also keeps y within the size limit of TwoProd.
    if (ay >= 0x1p64)  // |y log x| > 2^11 whatever x is
        return ((ax > 1.0) == (y > 0.0)) ? sign * kInf : sign * 0.0;
    double lh, ll;
    // The result is e^(y * log|x|). The exponent can reach about 700, so an error in the logarithm
    // is magnified by as much in the result; carrying a tail through the product keeps that below
    // the last digits.
    LogDD(ax, lh, ll);
    double ph, pl;
    TwoProd(y, lh, ph, pl);
    pl += y * ll;
    double ah, al;
    // Renormalises the pair so that al is tiny next to ah, as ExpCore requires. The limits are
    // then tested on the head alone.
    FastTwoSum(ph, pl, ah, al);
    if (ah > kExpOverflow) return sign * kInf;
    if (ah < kExpUnderflow) return sign * 0.0;
    return sign * ExpCore(ah, al);
}

double Fmod(double x, double y) {
    const uint64_t bx = Bits(x);
    const uint64_t ax = bx & ~kSignBit;
    const uint64_t ay = Bits(y) & ~kSignBit;
    // A zero divisor, an infinite or NaN x, or a NaN y has no remainder.
    if (ay == 0 || ax >= 0x7FF0000000000000ull || ay > 0x7FF0000000000000ull) return kNaN;
    // Without their sign bits, doubles order the same way as their bit patterns, so this integer
    // comparison compares magnitudes.
    if (ax < ay) return x;  // also y = +-inf
    int ex = int(ax >> 52);
    int ey = int(ay >> 52);
    uint64_t mx = ax & kFracMask;
    uint64_t my = ay & kFracMask;
    // Subnormals have no implicit leading bit and share the scale of exponent 1, which is why the
    // field is raised from 0 to 1 without setting the bit.
    if (ex == 0)
        ex = 1;
    else
        mx |= kImplicitBit;
    if (ey == 0)
        ey = 1;
    else
        my |= kImplicitBit;
    // x = mx 2^(ex-1075), y = my 2^(ey-1075); the remainder is exact.
    uint64_t r = mx % my;
    // Long division on the exponent gap: for 5.5 and 2 the remainder starts at 0.375 * 2^52, one
    // doubling gives 0.75 * 2^52, and scaling by 2^-51 yields 1.5. r stays below 2^53, so 11 bits
    // per step is the most that fits in 64; the widest gap of 2045 takes 186 steps.
    for (int d = ex - ey; d > 0;) {
        const int step = d > 11 ? 11 : d;
        r = (r << step) % my;
        d -= step;
    }
    // r has at most 53 bits and the scale is a power of two no smaller than 2^-1074, so neither
    // the conversion nor the product rounds. The result takes the sign of x, even when it is zero.
    const double result = double(r) * Pow2Any(ey - 1075);
    return (bx & kSignBit) ? -result : result;
}

// The float versions do their work in double and round to float once at the end, so they share the
// special cases and the reproducibility of the double functions.
float SinF(float x) { return float(Sin(double(x))); }
float CosF(float x) { return float(Cos(double(x))); }
float TanF(float x) { return float(Tan(double(x))); }
float AsinF(float x) { return float(Asin(double(x))); }
float AcosF(float x) { return float(Acos(double(x))); }
float AtanF(float x) { return float(Atan(double(x))); }
float Atan2F(float y, float x) { return float(Atan2(double(y), double(x))); }
float ExpF(float x) { return float(Exp(double(x))); }
float LogF(float x) { return float(Log(double(x))); }
float PowF(float x, float y) { return float(Pow(double(x), double(y))); }
float FmodF(float x, float y) { return float(Fmod(double(x), double(y))); }

}  // namespace LDetMath
