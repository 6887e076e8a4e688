// Writes the star catalogue "stars.dat": a few thousand stars around the
// origin, each at its own distance, with colour indices spread about the
// white index and luminosities over five magnitudes. 20-byte records of
// little-endian float32 (x, y, z, colour index, luminosity); a fixed seed,
// so every build writes the same bytes.
//   make_stars <output file>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kStars = 3000;

// A 64-bit linear congruential generator (fixed constants, fixed seed).
struct Generator {
    uint64_t state = 0x5EED0057A85ull;
    double Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

void PutFloat(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out += char((u >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_stars <output file>\n");
        return 2;
    }
    Generator g;
    std::string out;
    for (int i = 0; i < kStars; ++i) {
        double x, y, z, l2;
        do {
            x = g.Next() * 2.0 - 1.0;
            y = g.Next() * 2.0 - 1.0;
            z = g.Next() * 2.0 - 1.0;
            l2 = x * x + y * y + z * z;
        } while (l2 < 0.01 || l2 > 1.0);
        const double l = std::sqrt(l2);
        // Distinct distances: 20 .. 2020, one step per star, in shuffled order.
        const double distance = 20.0 + 2000.0 * (double((i * 1597) % kStars) + g.Next() * 0.5) / kStars;
        // Colour index about white: blue-white to orange.
        const double colour = 0.4676923 + (g.Next() + g.Next() + g.Next() - 1.5) * 0.6;
        const double luminosity = std::pow(10.0, g.Next() * 5.0 - 1.0);
        PutFloat(out, float(x / l * distance));
        PutFloat(out, float(y / l * distance));
        PutFloat(out, float(z / l * distance));
        PutFloat(out, float(colour));
        PutFloat(out, float(luminosity));
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
