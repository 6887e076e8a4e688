// The planet art is generated at build time: the tool gives the same bytes
// on every run, and neighbouring cube faces meet without a seam (each
// texel's colour comes from its direction on the sphere).
#include <gtest/gtest.h>

#include "GeneratedDataSupport.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int RunTool(const std::filesystem::path& out) {
    const std::string command = std::string(PALISADE_BINARY_DIR) + "/make_planet_art '" + out.string() + "'";
    return std::system(command.c_str());
}

constexpr int kSide = 256;

int Channel(const std::string& tga, int bytesPerTexel, int x, int y, int c) {
    return uint8_t(tga[size_t(18 + (y * kSide + x) * bytesPerTexel + c)]);
}

}  // namespace

TEST(GeneratedPlanetArt, TheFacesAreTheSameTwiceAndMeetWithoutASeam) {
    const std::filesystem::path a = Scratch("make_planet_art_a"), b = Scratch("make_planet_art_b");
    ASSERT_EQ(RunTool(a), 0);
    ASSERT_EQ(RunTool(b), 0);
    const std::filesystem::path shipped = std::filesystem::path(PALISADE_DATA_DIR) / "textures";
    const struct {
        const char* name;
        int bytes;
    } sets[] = {{"PB_TERRN", 3},           {"PB_ATMOS", 4},       {"PB_MOON", 3},       {"PB_SUN", 3},
                {"planetcapture_test", 4}, {"con_capture", 4},    {"skarn_capture", 4}, {"varrak_capture", 4},
                {"sorvani_capture", 4},    {"gollari_capture", 4}};
    for (const auto& set : sets) {
        std::string faces[6];
        for (int f = 0; f < 6; ++f) {
            const std::string name = set.name + std::to_string(f) + ".tga";
            faces[f] = ReadAll(a / name);
            EXPECT_EQ(faces[f].size(), 18u + size_t(kSide * kSide * set.bytes)) << name;
            EXPECT_EQ(faces[f], ReadAll(b / name)) << name;
            EXPECT_EQ(faces[f], ReadAll(shipped / name)) << name;
        }
        // Faces 0 .. 3 go round the equator: face f's first column is face
        // (f + 3) % 4's last (the texel centres lie on the edge).
        int worst = 0;
        for (int f = 0; f < 4; ++f)
            for (int y = 0; y < kSide; ++y)
                for (int c = 0; c < set.bytes; ++c)
                    worst =
                        std::max(worst, std::abs(Channel(faces[f], set.bytes, 0, y, c) -
                                                 Channel(faces[(f + 3) % 4], set.bytes, kSide - 1, y, c)));
        EXPECT_LE(worst, 2) << set.name;
    }
    for (const char* single : {"PlanetDetail.tga", "radialcapture.tga", "raceicons.tga"}) {
        EXPECT_EQ(ReadAll(a / single), ReadAll(b / single)) << single;
        EXPECT_EQ(ReadAll(a / single), ReadAll(shipped / single)) << single;
    }
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
}
