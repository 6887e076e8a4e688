/*
 * Checks the map box, the smaller playable box inside it, and how both travel through a save file.
 * Some tests work on a local map. The file tests go through the shared map behind GetTerramap and
 * the static state of TerramapBoxes, so they reset one or both to keep a result from leaking into
 * the next step or test. Their usual path is to write a temporary file, spoil or reset the shared
 * map, read the file back and compare. Values must be read in the order they were written: map
 * box, flag, optional second box, then playable box or paths.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "net/AiPath.h"
#include "net/TacticalServices.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/WorldSave.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"

namespace {

// The heights passed to Set, 123 and 456, are ignored: Y becomes plus and minus half the X width,
// 20000 / 2 = 10000. DerivePlayable then pulls each side in by 8 percent of the width, 0.08 *
// 20000 = 1600, giving 1600 to 18400 across and -8400 to 8400 in height.
TEST(Terramap, PlayableBoxAndStrayObjects) {
    Terramap m;
    m.Set(0, 123, 0, 20000, 456, 20000);
    EXPECT_FLOAT_EQ(m.minY, -10000.0f);
    EXPECT_FLOAT_EQ(m.maxY, 10000.0f);
    m.DerivePlayable();
    EXPECT_FLOAT_EQ(m.playMinX, 1600.0f);
    EXPECT_FLOAT_EQ(m.playMaxZ, 18400.0f);
    EXPECT_FLOAT_EQ(m.playMinY, -8400.0f);
    EXPECT_FLOAT_EQ(m.playMaxY, 8400.0f);
    {
        LogCapture log;
        // The object at x 500 lies below the playable edge of 1600, so the edge moves out to 350,
        // which is 150 past its centre for a radius of 50. That is still inside the map, so
        // NoteClampedPlayable has nothing to report.
        EXPECT_TRUE(m.AccommodateObject("probe", Vector3(500, 0, 5000), 50, "test.map"));
        m.NoteClampedPlayable();
        const std::string text = log.Finish();
        EXPECT_NE(text.find("is outside playable map area"), std::string::npos);
        EXPECT_EQ(text.find("NOTE"), std::string::npos);
    }
    EXPECT_FLOAT_EQ(m.playMinX, 350.0f);
    {
        LogCapture log;
        // The same 150 taken from x 30 would give -120, beyond the map edge, so the playable edge
        // stops at 0 and the clamp is reported.
        m.AccommodateObject("edge", Vector3(30, 0, 5000), 50, "test.map");
        m.NoteClampedPlayable();
        EXPECT_NE(log.Finish().find("were clamped to an Actual Map Dimension"), std::string::npos);
    }
    EXPECT_FLOAT_EQ(m.playMinX, 0.0f);
    // An object already well inside leaves the box alone, and the false result tells the caller
    // so.
    EXPECT_FALSE(m.AccommodateObject("inside", Vector3(5000, 0, 5000), 50, "test.map"));
}

TEST(Terramap, ClampWithMarginAndDefault) {
    Terramap m;
    m.Set(0, 0, 0, 150, 0, 150);
    // The margin is 100 but the box only 150 wide, so the inner limits cross: low 100, high 50.
    // The low limit is tested first and ends the matter: 80 goes up to 100 and is not then pulled
    // down to 50. 120 passes the low test and drops to 50.
    const float cases[][2] = {{80, 100}, {120, 50}, {-5, 100}};
    for (const auto& c : cases) {
        Vector3 p(c[0], 0, 75);
        m.Clamp(p, true);
        EXPECT_FLOAT_EQ(p.x, c[1]) << c[0];
    }
    Vector3 q(-5, 0, 200);
    m.Clamp(q, false);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 150.0f);
    m.SetDefault();
    EXPECT_FLOAT_EQ(m.maxX, 25600.0f);
    EXPECT_FLOAT_EQ(m.playMaxX, 25600.0f);  // nothing of the last game's box
}

// A refusing predicate counts the candidates. The full search tries 225 spots, a 15 by 15 grid,
// and then falls back to the start point, kept 120 inside the map: x 10 becomes 120, z 19990
// becomes 19880, and the height 7 is untouched.
TEST(Terramap, FreeSpotSearch) {
    Terramap m;
    m.Set(0, 0, 0, 20000, 0, 20000);
    int32_t calls = 0;
    const Vector3 s = m.FindFreeSpotNear(
        Vector3(10, 7, 19990),
        [](void* c, const Vector3&, int32_t, int32_t) { return ++*static_cast<int32_t*>(c), false; }, &calls);
    EXPECT_LE(calls, 225);
    EXPECT_GT(calls, 0);
    EXPECT_FLOAT_EQ(s.x, 120.0f);
    EXPECT_FLOAT_EQ(s.y, 7.0f);
    EXPECT_FLOAT_EQ(s.z, 19880.0f);
    calls = 0;
    m.FindFreeSpotNear(
        Vector3(5000, 0, 5000),
        [](void* c, const Vector3&, int32_t, int32_t) { return ++*static_cast<int32_t*>(c), false; }, &calls);
    EXPECT_EQ(calls, 225);
    // The first ring is visited from the lowest z row, lowest x first.
    Vector3 wanted(5000 - 75, 0, 5000 - 75);
    // Only the spot one step of 75 below the start in x and z is accepted. Whole numbers of this
    // size are exact in a float, so comparing with == is sound. A search that never tried the spot
    // would return the start, x 5000.
    const Vector3 found = m.FindFreeSpotNear(
        Vector3(5000, 0, 5000),
        [](void* c, const Vector3& p, int32_t, int32_t) {
            const Vector3& w = *static_cast<Vector3*>(c);
            return p.x == w.x && p.z == w.z;
        },
        &wanted);
    EXPECT_FLOAT_EQ(found.x, 4925.0f);
}

// The parameter picks the file format: true for binary, false for text. It also sets the file
// extension, so the two runs use different files.
class TerramapFile : public ::testing::TestWithParam<bool> {};

// A file with a second box loads as that box and turns remapping on. A point keeps its relative
// place: x 500 of 1000 becomes 2000 of 4000, and z 500 of 2000 becomes 2000 of 8000. The height
// limit follows the new X width, 4000 / 2 = 2000, not the depth.
TEST_P(TerramapFile, SecondBoxRoundTripsAndRemaps) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("terramap_" + std::to_string(getpid()) + (GetParam() ? ".bin" : ".txt")))
                                 .string();
    GetTerramap().Set(0, 0, 0, 1000, 0, 2000);
    TerramapBoxes::SetSecondBox(4000, 8000);
    {
        // The writer lives in its own block so that it is gone before the reader opens the same
        // path.
        FileWriterDisk w(path);
        w.SetBinary(GetParam());
        ASSERT_TRUE(TerramapBoxes::SaveBoxes(w));
    }
    // With the map and flags reset, what is checked below can only come from the file.
    GetTerramap().SetDefault();
    TerramapBoxes::ClearFlags();
    FileReader r(path);
    r.SetBinary(GetParam());
    ASSERT_TRUE(TerramapBoxes::LoadBoxes(r));
    EXPECT_TRUE(TerramapBoxes::IsRemapping());
    EXPECT_FLOAT_EQ(GetTerramap().maxX, 4000.0f);
    EXPECT_FLOAT_EQ(GetTerramap().maxZ, 8000.0f);
    EXPECT_FLOAT_EQ(GetTerramap().maxY, 2000.0f);
    float x = 500, z = 500;
    TerramapBoxes::RemapPoint(x, z);
    EXPECT_FLOAT_EQ(x, 2000.0f);
    EXPECT_FLOAT_EQ(z, 2000.0f);
    TerramapBoxes::ClearFlags();
    std::filesystem::remove(path);
}

// A saved game's playable box, widened at the map's opening, reads back
// exactly; the level's check takes it once and a later one derives again.
TEST_P(TerramapFile, ASavedPlayableBoxReadsBackAndIsTakenOnce) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("terramap_play_" + std::to_string(getpid()) + (GetParam() ? ".bin" : ".txt")))
                                 .string();
    Terramap& map = GetTerramap();
    map.Set(0, 0, 0, 8000, 0, 8000);
    map.DerivePlayable();
    // Both coordinates lie outside the derived 640 to 7360, so a low and a high edge move. The
    // uneven numbers would expose a text format that drops digits.
    map.AccommodateObject("stray", Vector3(333.3f, 0, 7777.7f), 2.04674f, "m");
    // This is a copy, since map refers to the shared object that is reset below.
    const Terramap saved = map;
    {
        FileWriterDisk w(path);
        w.SetBinary(GetParam());
        ASSERT_TRUE(TerramapBoxes::SaveBoxes(w));
        ASSERT_TRUE(TerramapBoxes::SavePlayableBox(w));
    }
    map.SetDefault();
    FileReader r(path);
    r.SetBinary(GetParam());
    ASSERT_TRUE(TerramapBoxes::LoadBoxes(r));
    ASSERT_TRUE(TerramapBoxes::LoadPlayableBox(r));
    const float want[6] = {saved.playMinX, saved.playMinY, saved.playMinZ,
                           saved.playMaxX, saved.playMaxY, saved.playMaxZ};
    // Compares with EXPECT_EQ, not the tolerant float check, because the box must come back bit
    // for bit in value.
    auto expectSaved = [&](const Terramap& m) {
        const float got[6] = {m.playMinX, m.playMinY, m.playMinZ, m.playMaxX, m.playMaxY, m.playMaxZ};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
    };
    // At once, for what loads after it.
    expectSaved(map);
    // Deriving overwrites the loaded edges with 640 and 7360. The saved box survives apart from
    // the map until TakeSavedPlayable hands it over, and that uses it up.
    map.DerivePlayable();
    Terramap level = map;
    EXPECT_TRUE(TerramapBoxes::TakeSavedPlayable(level));
    expectSaved(level);
    EXPECT_FALSE(TerramapBoxes::TakeSavedPlayable(level));
    TerramapBoxes::ClearFlags();
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, TerramapFile, ::testing::Bool());

// A playable box that is not finite, upside down or outside the map box is
// refused with a line, and nothing is left for the level's check.
TEST(Terramap, BadPlayableBoxesFailTheRead) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("terramap_badplay_" + std::to_string(getpid()))).string();
    const float nan = std::nanf("");
    // Values run minX, minY, minZ, maxX, maxY, maxZ. The rows have a NaN maxZ, a minX of 7360
    // above a maxX of 640, a minX of -1 below the map, and a maxZ of 9000 past 8000. NaN makes
    // every ordering comparison false, so a plain min greater than max test would not catch it.
    const float rows[][6] = {{640, -3360, 640, 7360, 3360, nan},
                             {7360, -3360, 640, 640, 3360, 7360},
                             {-1, -3360, 640, 7360, 3360, 7360},
                             {640, -3360, 640, 7360, 3360, 9000}};
    for (const auto& row : rows) {
        GetTerramap().Set(0, 0, 0, 8000, 0, 8000);
        {
            FileWriterDisk w(path);
            // The 4 is a size in bytes, so each call writes one float.
            for (float v : row) FileWriteFloats(w, &v, 4, "playable");
        }
        FileReader r(path);
        LogCapture log;
        EXPECT_FALSE(TerramapBoxes::LoadPlayableBox(r));
        EXPECT_NE(log.Finish().find("Terramap: the playable box"), std::string::npos);
        Terramap level;
        EXPECT_FALSE(TerramapBoxes::TakeSavedPlayable(level));
    }
    {
        FileWriterDisk w(path);
        // 640 is a valid edge by itself, so the read fails because the file ends after one of six
        // values.
        const float v = 640;
        FileWriteFloats(w, &v, 4, "playable");
    }
    FileReader r(path);
    LogCapture log;
    EXPECT_FALSE(TerramapBoxes::LoadPlayableBox(r));
    EXPECT_NE(log.Finish().find("missing a value"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(Terramap, BadBoxesFailTheRead) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("terramap_bad_" + std::to_string(getpid()))).string();
    // The map box is stored in pairs, minX, maxX, minY, maxY, minZ, maxZ, unlike the argument
    // order of Set. The first row has minX 10 above maxX 5; the second has a maxZ beyond the range
    // of a float.
    const float rows[][6] = {{10, 5, 0, 0, 0, 100}, {0, 100, 0, 0, 0, 1e39f * 10}};
    for (const auto& row : rows) {
        {
            FileWriterDisk w(path);
            for (float v : row) FileWriteFloats(w, &v, 4, "undef_float");
            const bool flag = false;
            FileWriteBools(w, &flag, 1, "undef_bool");
        }
        FileReader r(path);
        LogCapture log;
        EXPECT_FALSE(TerramapBoxes::LoadBoxes(r));
        EXPECT_NE(log.Finish().find("Terramap"), std::string::npos);
    }
    std::filesystem::remove(path);
}

// The first box is 50 to 50 in x and z. Equal edges are accepted by the load, but scaling by a
// width of zero has no answer, so RemapPoint must return 70 and 30 unchanged.
TEST(Terramap, RemapFromZeroWidthLeavesThePoint) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("terramap_zero_" + std::to_string(getpid()))).string();
    {
        FileWriterDisk w(path);
        const float first[6] = {50, 50, 0, 0, 50, 50};
        for (float v : first) FileWriteFloats(w, &v, 4, "undef_float");
        const bool flag = true;
        FileWriteBools(w, &flag, 1, "undef_bool");
        const float second[6] = {0, 1000, 0, 0, 0, 1000};
        for (float v : second) FileWriteFloats(w, &v, 4, "undef_float");
    }
    FileReader r(path);
    ASSERT_TRUE(TerramapBoxes::LoadBoxes(r));
    float x = 70, z = 30;
    TerramapBoxes::RemapPoint(x, z);
    EXPECT_FLOAT_EQ(x, 70.0f);
    EXPECT_FLOAT_EQ(z, 30.0f);
    TerramapBoxes::ClearFlags();
    std::filesystem::remove(path);
}

// The boxes load before the paths: a path of a map outside 0..25600 keeps
// its shape.
TEST(Terramap, LoadedPathsClampAgainstTheLoadedMapsPlayableBox) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("terramap_paths_" + std::to_string(getpid()))).string();
    const TacticalServices saved = GetTacticalServices();
    InstallTerramapRulesHooks();
    struct Case {
        float box[6];
        Vector3 inside, outside, clamped;
    } cases[] = {
        {{0, 40000, 0, 0, 0, 40000},
         Vector3(30000, 100, 35000),
         Vector3(39900, 0, 100),
         Vector3(36800, 0, 3200)},
        {{-10000, 10000, 0, 0, -10000, 10000},
         Vector3(-5000, 0, -5000),
         Vector3(-9999, 0, 9999),
         Vector3(-8400, 0, 8400)},
    };
    for (const Case& c : cases) {
        DeleteAllAiPaths();
        {
            FileWriterDisk w(path);
            for (float v : c.box) FileWriteFloats(w, &v, 4, "undef_float");
            const bool flag = false;
            FileWriteBools(w, &flag, 1, "undef_bool");
            // The new path registers itself: SaveAiPaths is given only the writer, and
            // AiPath::Find later looks it up by name.
            AiPath* p = new AiPath("edge");
            p->InsertPoint(0, c.inside);
            p->InsertPoint(1, c.outside);
            ASSERT_TRUE(SaveAiPaths(w));
        }
        // Clearing the paths and the map ensures that the path found below, and the box it was
        // clamped to, were both read from the file.
        DeleteAllAiPaths();
        GetTerramap().SetDefault();
        FileReader r(path);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(TerramapBoxes::LoadBoxes(r));
        ASSERT_TRUE(LoadAiPaths(r));
        const AiPath* loaded = AiPath::Find("edge");
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->GetPointCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const Vector3& want = i == 0 ? c.inside : c.clamped;
            EXPECT_FLOAT_EQ(loaded->GetPoint(i).x, want.x) << i;
            EXPECT_FLOAT_EQ(loaded->GetPoint(i).y, want.y) << i;
            EXPECT_FLOAT_EQ(loaded->GetPoint(i).z, want.z) << i;
        }
    }
    DeleteAllAiPaths();
    GetTerramap().SetDefault();
    // The hooks installed above changed shared services, so the copy taken before them goes back.
    GetTacticalServices() = saved;
    std::filesystem::remove(path);
}

}  // namespace
