/*
 * Produces repeatable random numbers from an integer state, and separately from a fixed float
 * table with its own cursor. The float and vector helpers are built on Rand, so each call moves
 * the state by a set number of draws, except RandPerpendicular, which may retry. Machines in
 * lockstep must therefore make the same calls with the same arguments in the same order. A scope
 * object can swap the lockstep pointer for a local generator for a while.
 */
#include "services/SRandom.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/LDetMath.h"
#include "core/LLog.h"

LogSource LOG_NET_XBOX("LOG_NET_XBOX");

namespace {

int32_t s_loggedDraws = 0;

constinit SRandom s_freeRandom(1, false);

// The free-running generator is seeded from the wall clock once, at start-up.
// It never feeds the simulation, so the C generator is fine here.
struct FreeRandomSeeder {
    FreeRandomSeeder() {
        std::srand(unsigned(std::time(nullptr)));
        int value;
        // Zero is drawn again because Seed would turn it into 1.
        do {
            value = std::rand();
        } while (value == 0);
        s_freeRandom.Seed(value);
    }
};
const FreeRandomSeeder s_freeRandomSeeder;

// Float literals widened to double keep their float rounding; writing them as double literals
// would change the low bits of results that machines must share.
constexpr double kTwoE5 = 0.00002f;
constexpr double kOneE5 = 0.00001f;
constexpr double kTwoPi = 6.2831855f;

}  // namespace

SRandom* g_syncRandom = nullptr;
SRandom* g_freeRandom = &s_freeRandom;

// Fixed for the life of the format: every machine of a game must share it.
const float SRandom::s_table[SRandom::kTableSize] = {
    -0.1392f, 0.3182f,  0.0244f,  -0.6864f, -0.3732f, 0.0759f,  -0.3243f, 0.2062f,  -0.6882f, 0.4353f,
    -0.0570f, 0.0608f,  0.7246f,  0.4085f,  0.0289f,  0.1178f,  0.6152f,  0.2636f,  0.7047f,  -0.3857f,
    -0.6280f, 0.3370f,  0.0579f,  -0.5361f, 0.1026f,  0.5642f,  -0.1247f, 0.1923f,  -0.4098f, -0.0023f,
    0.6369f,  -0.2286f, 0.4973f,  -0.3931f, -0.5169f, 0.2788f,  0.0589f,  0.2847f,  0.0527f,  0.3426f,
    0.2955f,  0.3949f,  0.0200f,  0.7003f,  -0.6310f, -0.6147f, 0.2654f,  -0.1687f, 0.3536f,  0.1197f,
    0.0482f,  -0.3074f, -0.0375f, 0.3945f,  0.2185f,  -0.0225f, -0.6570f, -0.1264f, 0.7335f,  -0.5352f,
    -0.5183f, -0.2343f, -0.0830f, 0.4010f,  -0.0282f, -0.4205f, 0.7074f,  -0.5587f, 0.1843f,  0.3995f,
    0.6725f,  0.5119f,  -0.3053f, 0.0384f,  0.2360f,  -0.4590f, -0.0724f, -0.2702f, 0.0557f,  -0.2213f,
    -0.5098f, 0.4146f,  0.0962f,  0.3545f,  -0.2415f, -0.4723f, 0.5369f,  0.7334f,  0.0449f,  -0.0826f,
    -0.4603f, 0.2176f,  0.3725f,  -0.5374f, -0.3062f, 0.1151f,  -0.0543f, 0.7619f,  0.6450f,  -0.5962f,
    0.7700f,  0.7004f,  -0.0536f, 0.2704f,  0.2595f,  0.7257f,  0.0759f,  -0.2465f, 0.6962f,  0.5605f,
    -0.1401f, -0.0690f, -0.5595f, 0.1241f,  0.3678f,  -0.2597f, 0.6487f,  0.1287f,  0.5951f,  -0.5899f,
    0.4643f,  -0.1572f, -0.1376f, -0.4241f, 0.0795f,  0.0090f,  -0.2340f, -0.2254f, -0.4697f, 0.6474f,
    0.7085f,  0.2916f,  0.4637f,  0.2718f,  0.4448f,  0.3761f,  0.1317f,  -0.6092f, -0.1086f, -0.2825f,
    0.4725f,  0.2202f,  0.2751f,  0.5790f,  -0.0683f, -0.3613f, -0.2109f, -0.0402f, 0.6439f,  -0.5661f,
    0.1119f,  -0.1544f, 0.0889f,  0.2112f,  0.2967f,  0.0943f,  -0.1587f, 0.0901f,  0.0690f,  0.5597f,
    0.5291f,  -0.3966f, 0.2572f,  0.3589f,  -0.4409f, 0.3422f,  0.4950f,  0.4468f,  0.1449f,  0.2225f,
    -0.5587f, 0.3226f,  0.0162f,  0.6563f,  0.5753f,  -0.5877f, 0.4630f,  0.7628f,  -0.3869f, -0.2077f,
    -0.2834f, -0.2558f, 0.4027f,  0.3569f,  -0.3616f, 0.0782f,  0.3048f,  -0.4630f, -0.0616f, 0.5353f,
    0.6752f,  -0.4102f, 0.1370f,  -0.5882f, -0.4824f, 0.3699f,  -0.4510f, -0.0951f, 0.0210f,  0.4192f,
    -0.6900f, 0.0637f,  -0.6489f, 0.5874f,  0.5886f,  0.1203f,  0.1712f,  0.2802f,  0.3055f,  -0.5843f,
    0.4995f,  0.5262f,  -0.1987f, -0.3352f, 0.0003f,  -0.4193f, -0.3956f, -0.0859f, 0.2157f,  -0.3628f,
    -0.3067f, -0.0616f, 0.3339f,  0.1440f,  -0.2989f, 0.3488f,  -0.4171f, 0.6775f,  -0.3013f, 0.0971f,
    0.5437f,  0.5497f,  -0.1310f, 0.0916f,  -0.3467f, 0.5800f,  -0.4269f, 0.4683f,  0.0704f,  0.0515f,
    -0.0379f, 0.2308f,  -0.4051f, 0.1195f,  0.4141f,  -0.0547f, 0.4940f,  -0.6070f, 0.2502f,  0.1433f,
    -0.2348f, 0.2577f,  0.3901f,  0.4977f,  -0.6088f, -0.0195f,
};

uint32_t SRandom::Rand(uint32_t n) {
    if (n == 0) return 0;
    // The multiplication wraps at 32 bits before the remainder is taken, so a wider type would
    // change the sequence. From state 1 the next is 2304, and Rand(100) gives 4; the one after is
    // 5237023, giving 23.
    m_state = (m_state * 2273u + 31u) % 429397397u;
    const uint32_t result = m_state % n;
    if (m_logDraws) LogDraw(result);
    return result;
}

void SRandom::LogDraw(uint32_t result) {
    // Draws that are filtered out do not advance the line number, so the logged numbers have no
    // gaps.
    if (LOG_NET_XBOX.m_logLevel > LOG_LOG || !LOG_NET_XBOX.m_enabled) return;
    LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: get unsigned sync random %08x\n", s_loggedDraws, result);
    ++s_loggedDraws;
}

int32_t SRandom::GetLoggedDrawCount() { return s_loggedDraws; }

void SRandom::ResetLoggedDrawCount() { s_loggedDraws = 0; }

float SRandom::NextTableFloat() {
    // The unsigned cast turns a negative cursor into a huge value, so one test covers both ends:
    // -5 and 256 both restart at 0.
    if (uint32_t(m_cursor) >= uint32_t(kTableSize)) m_cursor = 0;
    return s_table[m_cursor++];
}

// The cast to signed comes before the subtraction, so low draws go negative: 0 gives -1, 50000
// gives 0 and 100000 gives 1.
float SRandom::RandSigned() { return float((int32_t(Rand(100001)) - 50000) * kTwoE5); }

float SRandom::RandScaled(float scale) { return float(double(scale) * Rand(100001) * kOneE5); }

Vector3 SRandom::RandUnitVector() {
    // Height is drawn before angle, and swapping the two would give other vectors from the same
    // state. A uniform height spreads points evenly over the sphere.
    const float z = float((int32_t(Rand(100001)) - 50000) * kTwoE5);
    const float angle = float(kTwoPi * Rand(100001) * kOneE5);
    // The circle's radius at that height: z = 0.6 gives r = 0.8.
    const float r = float(std::sqrt(1.0 - double(z) * z));
    return {float(LDetMath::Cos(angle) * r), float(LDetMath::Sin(angle) * r), z};
}

Vector3 SRandom::RandPerpendicular(const Vector3& v) {
    constexpr double kMinSquared = 0.001f;
    // |u x v|^2 <= |v|^2, so a short v would never pass the test below: take
    // its direction instead, and any unit vector for a zero or broken v.
    Vector3 axis = v;
    const double len2 = v.LengthSquared();
    // No direction can be taken from such a vector, so the result is simply a random one.
    if (len2 == 0.0 || !std::isfinite(len2)) return RandUnitVector();
    if (len2 < kMinSquared) {
        const double inv = 1.0 / std::sqrt(len2);
        axis = Vector3(float(v.x * inv), float(v.y * inv), float(v.z * inv));
    }
    Vector3 c;
    double c2;
    // A draw nearly parallel to the axis gives a cross product too short to normalise, so it is
    // retried. Each try costs two Rand calls, so the number of draws depends on v. The negated
    // test also retries on NaN.
    do {
        c = Vector3Cross(RandUnitVector(), axis);
        c2 = c.LengthSquared();
    } while (!(c2 >= kMinSquared));
    const double inv = 1.0 / std::sqrt(c2);
    return {float(c.x * inv), float(c.y * inv), float(c.z * inv)};
}

namespace {
// Never logged: its draws differ between machines by design.
SRandom s_localRandom(1, false);
}  // namespace

// Saves whatever pointer is current, so an inner scope puts back the local generator and the
// outermost puts back the lockstep one. The local generator is not reseeded and carries on from
// the previous scope.
LocalRandomScope::LocalRandomScope() : m_saved(g_syncRandom) {
    if (g_syncRandom) g_syncRandom = &s_localRandom;
}

// Restores without looking at the current value, so g_syncRandom must not be replaced, nor its
// generator deleted, while a scope lives.
LocalRandomScope::~LocalRandomScope() { g_syncRandom = m_saved; }
