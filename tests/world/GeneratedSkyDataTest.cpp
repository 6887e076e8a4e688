// The catalogue and the sky box are generated at build time: the tools give
// the same bytes on every run, and the catalogue holds what the star field
// needs (distinct distances, colour indices about white, luminosities over
// several magnitudes).
#include <gtest/gtest.h>

#include "GeneratedDataSupport.h"
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "world/Starfield.h"

namespace {

// Runs a built tool through the shell and returns the status of std::system, 0 meaning success.
// The single quotes keep an output path with spaces as one argument.
int RunTool(const std::string& tool, const std::filesystem::path& out) {
    const std::string command = std::string(PALISADE_BINARY_DIR) + "/" + tool + " '" + out.string() + "'";
    return std::system(command.c_str());
}

}  // namespace

TEST(GeneratedSkyData, TheCatalogueIsTheSameTwiceAndSpreadsAsTheStarFieldNeeds) {
    const std::filesystem::path dir = Scratch("make_stars");
    ASSERT_EQ(RunTool("make_stars", dir / "a.dat"), 0);
    ASSERT_EQ(RunTool("make_stars", dir / "b.dat"), 0);
    const std::string a = ReadAll(dir / "a.dat"), b = ReadAll(dir / "b.dat");
    EXPECT_EQ(a, b);
    // Two equal runs could still differ from the data folder's copy, so that copy is compared too.
    EXPECT_EQ(a, ReadAll(std::filesystem::path(PALISADE_DATA_DIR) / "stars.dat"));
    const std::vector<StarRecord> stars =
        ParseStarRecords(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    // Also keeps the mean below from dividing by zero.
    ASSERT_GE(stars.size(), 2000u);
    EXPECT_EQ(a.size() % kStarRecordBytes, 0u);
    std::set<float> distances;
    // The starting values lie at the wrong ends on purpose, so that the first star replaces both.
    double colourSum = 0, lowest = 1e30, highest = 0;
    for (const StarRecord& s : stars) {
        // A set drops duplicates, so its size equals the star count only if no two stars share a
        // distance, compared as exact floats.
        distances.insert(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z));
        colourSum += s.colourIndex;
        lowest = std::fmin(lowest, s.luminosity);
        highest = std::fmax(highest, s.luminosity);
    }
    EXPECT_EQ(distances.size(), stars.size());
    EXPECT_NEAR(colourSum / double(stars.size()), kWhiteColourIndex, 0.05);
    // A ratio of 10000 in luminosity is ten magnitudes, at a factor of 100 for every five.
    EXPECT_GT(highest / lowest, 1e4);
    std::filesystem::remove_all(dir);
}

TEST(GeneratedSkyData, TheSkyBoxFacesAreTheSameTwice) {
    const std::filesystem::path a = Scratch("make_sky_a"), b = Scratch("make_sky_b");
    ASSERT_EQ(RunTool("make_sky", a), 0);
    ASSERT_EQ(RunTool("make_sky", b), 0);
    for (const char* sky : {"mbg_blurple", "mbg_ember"})
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::string("rgb/") + sky + std::to_string(i) + ".tga";
            const std::string bytes = ReadAll(a / name);
            // An 18 byte TGA header and 128 x 128 texels of three bytes make 49170. The size
            // matters because ReadAll gives an empty string for a file it cannot open, and two
            // empty strings would compare equal.
            EXPECT_EQ(bytes.size(), 18u + 128u * 128u * 3u) << name;
            EXPECT_EQ(bytes, ReadAll(b / name)) << name;
            EXPECT_EQ(bytes, ReadAll(std::filesystem::path(PALISADE_DATA_DIR) / "textures" / name)) << name;
        }
    // Guards against both skies being written from the same input, which the comparisons above
    // would not notice.
    EXPECT_NE(ReadAll(a / "rgb/mbg_blurple0.tga"), ReadAll(a / "rgb/mbg_ember0.tga"));
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
}
