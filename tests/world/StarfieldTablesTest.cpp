// The star field's tables without a device: colours and sizes, the cut-off,
// the thinning of the dimmer stars, the three-channel brightest stars, the
// depth fit, the sprite-star placement, the catalogue reader and the saved
// settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "rules/RtsConfig.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"
#include "world/WorldWiring.h"

namespace {

// Checks the star field's arithmetic and its save format with plain function calls and temporary
// files. Catalogue bytes become StarRecords, PlanStarCloud ranks them by brightness and turns the
// brightest into draw records, and StarSlotIndex, FitStarDepths and PlaceStarSprite are tested by
// worked numbers. The settings tests write a file, change the global settings, read the file back
// and compare, background before star field, because the two blocks follow each other in the
// stream. Those settings outlive a test, so the file tests release what they loaded.
StarRecord Star(float x, float y, float z, float colour, float luminosity) {
    return StarRecord{x, y, z, colour, luminosity};
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid())))
        .string();
}

}  // namespace

// The first three cases hold the index at white and vary the colour setting, the last three hold
// the setting at 0 and vary the index; both ways the tint disappears.
TEST(StarColour, TheWhiteIndexIsWhiteForAnyColourAndColourZeroWhitensEveryStar) {
    const struct {
        float colourIndex, colour;
    } cases[] = {{kWhiteColourIndex, 1.0f},
                 {kWhiteColourIndex, 0.0f},
                 {kWhiteColourIndex, 3.5f},
                 {1.8f, 0.0f},
                 {-0.3f, 0.0f},
                 {0.9f, 0.0f}};
    for (const auto& c : cases) {
        Vector3 rgb;
        float size = 0;
        StarColourAndSize(Star(1, 0, 0, c.colourIndex, 1), 0.5f, c.colour, rgb, size);
        EXPECT_NEAR(rgb.x, 1.0f, 1e-5f) << c.colourIndex << " " << c.colour;
        EXPECT_NEAR(rgb.y, 1.0f, 1e-5f);
        EXPECT_NEAR(rgb.z, 1.0f, 1e-5f);
        // s = sqrt(0.5 / 2.1) * 120, size = s^1.25.
        EXPECT_NEAR(size, std::pow(std::sqrt(0.5 / 2.1) * 120.0, 1.25), 1e-2);
    }
    // A red star (large index) loses blue, a blue one loses red.
    Vector3 red, blue;
    float s;
    StarColourAndSize(Star(1, 0, 0, 1.5f, 1), 1, 1, red, s);
    StarColourAndSize(Star(1, 0, 0, -0.2f, 1), 1, 1, blue, s);
    EXPECT_FLOAT_EQ(red.x, 1.0f);
    EXPECT_LT(red.z, red.y);
    EXPECT_FLOAT_EQ(blue.z, 1.0f);
    EXPECT_LT(blue.x, blue.y);
}

// Stars at distinct distances, all white and bright: every one lies above
// the cut-off, so the cut-off index is the last one.
std::vector<StarRecord> BrightCatalogue(int n) {
    std::vector<StarRecord> stars;
    // Luminosity is equal and distance grows with i, so star 0 is the brightest and the expected
    // order is simply the index order.
    for (int i = 0; i < n; ++i) stars.push_back(Star(0, 0, 100.0f + float(i), kWhiteColourIndex, 100.0f));
    return stars;
}

TEST(StarCloudPlan, TheBrightestHundredGiveThreeSingleChannelRecordsAndTheCountIsTheCutOff) {
    const std::vector<StarRecord> stars = BrightCatalogue(300);
    const StarCloudPlan plan = PlanStarCloud(stars, StarfieldSettings{}, 100000);
    ASSERT_EQ(plan.stars.size(), 300u);
    EXPECT_EQ(plan.cutoffIndex, 299);
    EXPECT_EQ(plan.count, 299);  // maxStars larger: the cut-off index
    // The count of 299 slots splits into 100 bright ones with three records each and 199 with one
    // each, 300 + 199 = 499 records.
    ASSERT_EQ(plan.records.size(), size_t(3 * 100 + 199));
    for (int i = 0; i < 300; ++i) {
        const StarCloudPlan::Record& r = plan.records[size_t(i)];
        // Records 3k, 3k + 1 and 3k + 2 share slot k and carry pure red, green and blue, which add
        // up to the star's white; record 4, for example, is slot 1 in green.
        EXPECT_EQ(r.slot, i / 3);
        const Vector3 pure[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
        EXPECT_EQ(r.colour.x, pure[i % 3].x) << i;
        EXPECT_EQ(r.colour.y, pure[i % 3].y) << i;
        EXPECT_EQ(r.colour.z, pure[i % 3].z) << i;
    }
    EXPECT_EQ(plan.records[300].slot, 100);
    EXPECT_FLOAT_EQ(plan.records[300].colour.x, 1.0f);
    // Brightest first: the nearest star leads.
    EXPECT_EQ(plan.stars[0].index, 0);
    EXPECT_GE(plan.stars[0].brightness, plan.stars[1].brightness);

    const StarCloudPlan few = PlanStarCloud(stars, StarfieldSettings{}, 40);
    EXPECT_EQ(few.count, 40);
}

TEST(StarCloudPlan, DimStarsBelowTheCutOffAreLeftOutAndBadRecordsSkipped) {
    std::vector<StarRecord> stars = BrightCatalogue(20);
    stars.push_back(Star(0, 0, 1e6f, kWhiteColourIndex, 1e-6f));  // far too dim
    stars.push_back(Star(0, 0, 0, kWhiteColourIndex, 100));       // at the observer
    stars.push_back(Star(NAN, 0, 10, kWhiteColourIndex, 100));
    stars.push_back(Star(0, 0, 10, INFINITY, 100));
    stars.push_back(Star(0, 0, 10, kWhiteColourIndex, NAN));
    const StarCloudPlan plan = PlanStarCloud(stars, StarfieldSettings{}, 1000);
    // The dim star is still in the ranked list, 20 + 1 = 21, but lies past the cut-off index 19.
    // The star at distance 0 and the three with a NaN or infinite field do not get into the list
    // at all.
    EXPECT_EQ(plan.stars.size(), 21u);
    EXPECT_EQ(plan.cutoffIndex, 19);
    EXPECT_EQ(plan.count, 19);
}

TEST(StarCloudPlan, TheTransformMovesTheObserver) {
    StarfieldSettings settings;
    // Row 3 holds the observer's position, which is subtracted from the star's: 110 - 100 = 10 and
    // 50 - 100 = -50.
    settings.transform.SetRow(3, Vector3(0, 0, 100));
    const std::vector<StarRecord> stars = {Star(0, 0, 110, kWhiteColourIndex, 100),
                                           Star(0, 0, 50, kWhiteColourIndex, 100)};
    const StarCloudPlan plan = PlanStarCloud(stars, settings, 10);
    ASSERT_EQ(plan.stars.size(), 2u);
    EXPECT_EQ(plan.stars[0].index, 0);  // 10 away, brighter than the one 50 away
    EXPECT_FLOAT_EQ(plan.stars[0].position.z, 10.0f);
    EXPECT_FLOAT_EQ(plan.stars[0].brightness, 1.0f);
}

TEST(StarSlots, DimmerStarsAreThinnedEvenlyForASmallCount) {
    // u = 8, q = 2, cut-off 100: slots 0..2 take stars 0..2, then evenly to 100.
    const int want[8] = {
        0, 1, 2, 2 + 98 * 1 / 6, 2 + 98 * 2 / 6, 2 + 98 * 3 / 6, 2 + 98 * 4 / 6, 2 + 98 * 5 / 6};
    // The integer divisions cut off the fraction, so the slots take stars 0, 1, 2, 18, 34, 51, 67
    // and 83; slot 7 is five sixths of the way and stays short of 100.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(StarSlotIndex(j, 8, 100), want[j]) << j;
    // u = 1: q = 0, the one slot takes the brightest.
    EXPECT_EQ(StarSlotIndex(0, 1, 50), 0);
    // u = 3: q = 0; slot 2 lies two thirds of the way.
    EXPECT_EQ(StarSlotIndex(2, 3, 30), 20);
}

TEST(StarDepthFit, TheRangeMapsIntoTheClipRangeAndOneDistanceKeepsScaleOne) {
    // The expected limits below use a near plane of 20 and a far plane of 80000, so the
    // configuration is put back to its defaults in case another test changed it.
    ResetRtsConfig();
    float scale = 0, offset = 0;
    FitStarDepths(10.0f, 100000.0f, scale, offset);
    // The far star lands at 79200 and the near one at 28.2, which makes the scale about 0.7918 and
    // the offset about 20.28; both ends stay inside the planes.
    EXPECT_NEAR(100000.0f * scale + offset, 0.99f * 80000.0f, 0.5f);
    EXPECT_NEAR(10.0f * scale + offset, 1.41f * 20.0f, 0.01f);
    // Equal distances leave no range to divide by, so the scale is 1 and the offset works out as
    // 0.
    FitStarDepths(500.0f, 500.0f, scale, offset);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(500.0f * scale + offset, 500.0f);
}

TEST(StarSprites, PlacementByHeadingAndPitchAndByRandomDirection) {
    // Maximum distance 1000 with variation 100 allows 900 to 1000, and size 50 with variation 10
    // allows 40 to 50; the checks below add a little for rounding.
    const StarSpriteSet::SetDescription set{"mstar", 1000, 100.0f, 50.0f, 10.0f};
    SRandom random(7, false);
    Vector3 corners[4];
    // Heading 90, pitch 0: on the -x side at m - v .. m.
    StarSpriteSet::Entry west;
    west.spriteCount = 1;
    west.heading = 90.0f;
    west.pitch = 0.0f;
    const Vector3 centre(5000, 0, 5000);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(PlaceStarSprite(set, west, random, centre, corners));
        Vector3 mid = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f - centre;
        EXPECT_LT(mid.x, -899.0f);
        EXPECT_GT(mid.x, -1000.5f);
        EXPECT_NEAR(mid.y, 0.0f, 1e-2f);
        EXPECT_NEAR(mid.z, 0.0f, 1e-2f);
        // Facing the centre: the quad's half-size is between 40 and 50.
        const float half = float(Vector3Length(corners[1] - corners[0])) * 0.5f;
        EXPECT_GE(half, 39.9f);
        EXPECT_LE(half, 50.1f);
    }
    // A random direction with no variation ends, at exactly m.
    const StarSpriteSet::SetDescription exact{"bstar", 2000, 0.0f, 10.0f, 0.0f};
    StarSpriteSet::Entry anywhere;
    // Heading and pitch are left at their defaults, which asks for a random direction, so just the
    // distance can be checked.
    anywhere.spriteCount = 3;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(PlaceStarSprite(exact, anywhere, random, Vector3(), corners));
        const Vector3 mid = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
        EXPECT_NEAR(Vector3Length(mid), 2000.0, 0.5);
    }
    // A set of max distance 0 places nothing.
    const StarSpriteSet::SetDescription none{"cstar", 0, 0.0f, 10.0f, 0.0f};
    EXPECT_FALSE(PlaceStarSprite(none, anywhere, random, Vector3(), corners));
}

TEST(StarSprites, TheSeedFollowsTheSettingsOnly) {
    StarfieldSettings a, b;
    // Equal settings must give equal seeds, or a rebuild would move the sprite stars.
    EXPECT_EQ(StarfieldSeed(a), StarfieldSeed(b));
    b.intensity = 0.5f;
    EXPECT_NE(StarfieldSeed(a), StarfieldSeed(b));
    std::strcpy(b.odf, "other.odf");
    b.intensity = 1.0f;
    EXPECT_NE(StarfieldSeed(a), StarfieldSeed(b));
}

TEST(StarCatalogue, RecordsAreLittleEndianTwentyBytesAndARemainderIsIgnored) {
    // Two whole records and 7 spare bytes make 47; the second record starts at byte 20, so its x
    // is values[5], -4, and its luminosity values[9], 0.25.
    std::vector<uint8_t> bytes(2 * 20 + 7, 0);
    const float values[10] = {1, 2, 3, 0.5f, 9, -4, 5, -6, 1.5f, 0.25f};
    for (int i = 0; i < 10; ++i) LEPutF32(bytes.data() + 4 * i, values[i]);
    const std::vector<StarRecord> r = ParseStarRecords(bytes.data(), bytes.size());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].x, -4.0f);
    EXPECT_EQ(r[1].luminosity, 0.25f);
    // A null pointer gives an empty list even with a size of 100, and 19 bytes are one short of a
    // record.
    EXPECT_TRUE(ParseStarRecords(nullptr, 100).empty());
    EXPECT_TRUE(ParseStarRecords(bytes.data(), 19).empty());
}

TEST(StarCatalogue, RecordsPastAMillionAreIgnoredWithAWarning) {
    // All bytes are zero, which still parses: bad records are filtered later by PlanStarCloud, not
    // by the reader.
    std::vector<uint8_t> bytes((kMaxStarRecords + 3) * kStarRecordBytes, 0);
    LogCapture log;
    const std::vector<StarRecord> r = ParseStarRecords(bytes.data(), bytes.size());
    EXPECT_EQ(r.size(), kMaxStarRecords);
    EXPECT_NE(log.Finish().find("stars.dat"), std::string::npos);
}

// --- the saved settings ---

class SkySettingsFile : public ::testing::TestWithParam<bool> {
protected:
    // The settings are global, so they go back to defaults here. Each release comes after its
    // setter, because setting can load parts that would otherwise stay for the next test.
    void TearDown() override {
        std::filesystem::remove(m_path);
        StarfieldSettings defaults;
        SetStarfieldSettings(defaults);
        ReleaseStarfield();
        SetBackgroundArt(kDefaultBackgroundArt, 1.0f);
        ReleaseBackground();
    }
    std::string m_path = TempPath(GetParam() ? "sky_settings.bin" : "sky_settings.txt");
};

TEST_P(SkySettingsFile, BothBlocksRoundTrip) {
    StarfieldSettings s;
    std::strcpy(s.odf, "starfield_starter.odf");
    s.transform = Matrix34RotationY(0.5f);
    s.transform.SetRow(3, Vector3(10, -20, 30));
    s.intensity = 2.5f;
    s.colour = 0.25f;
    SetStarfieldSettings(s);
    SetBackgroundArt("Nebula_Red", 0.75f);
    {
        // The inner block destroys the writer, which closes the file before the reader opens it.
        FileWriterDisk w(m_path);
        w.SetBinary(GetParam());
        ASSERT_TRUE(WriteBackgroundSettings(w));
        ASSERT_TRUE(WriteStarfieldSettings(w));
    }
    // The live settings are reset first, so the values compared below can come just from the file.
    SetStarfieldSettings(StarfieldSettings{});
    ReleaseBackground();
    FileReader r(m_path);
    r.SetBinary(GetParam());
    r.SetVersion(kSaveCurrentVersion);
    ASSERT_TRUE(ReadBackgroundSettings(r));
    ASSERT_TRUE(ReadStarfieldSettings(r));
    EXPECT_STREQ(GetBackgroundArt(), "nebula_red");
    EXPECT_EQ(GetBackgroundIntensity(), 0.75f);
    const StarfieldSettings& got = GetStarfieldSettings();
    EXPECT_STREQ(got.odf, "starfield_starter.odf");
    EXPECT_TRUE(Matrix34NearlyEqual(got.transform, s.transform));
    EXPECT_EQ(got.intensity, 2.5f);
    EXPECT_EQ(got.colour, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, SkySettingsFile, ::testing::Bool());

// Older files: 2185 and below have no background intensity, 2190 and below
// no star-field intensity and colour; both read as 1.0.
TEST(SkySettingsVersions, OldFilesReadTheMissingValuesAsOne) {
    const std::string path = TempPath("sky_versions");
    // Each limit is tested from both sides: 2185 against 2186 for the background intensity, 2190
    // against 2191 for the two star-field values.
    const struct {
        int32_t version;
        bool backgroundIntensity, starfieldValues;
    } cases[] = {{2185, false, false}, {2186, true, false}, {2190, true, false}, {2191, true, true}};
    for (const auto& c : cases) {
        {
            // The fields are written one by one because WriteBackgroundSettings and
            // WriteStarfieldSettings would write the present layout. Order and lengths must match
            // the readers, which take the fields in sequence.
            FileWriterDisk w(path);
            char art[kBackgroundArtSize] = "mbg_old";
            FileWriteString(w, art, kBackgroundArtSize, "BackgroundArt");
            if (c.backgroundIntensity) FileWriteFloat(w, 0.5f, "BackgroundIntensity");
            char odf[kStarfieldOdfSize] = "vxnone.odf";
            FileWriteString(w, odf, kStarfieldOdfSize, "StarfieldOdf");
            FileWriteMatrix(w, Matrix34Identity, "StarfieldTransform");
            if (c.starfieldValues) {
                FileWriteFloat(w, 3.0f, "StarfieldIntensity");
                FileWriteFloat(w, 0.5f, "StarfieldColor");
            }
        }
        // These values differ from both the file's and 1.0, so a reader that left a missing field
        // untouched would be caught.
        SetBackgroundArt("mbg_before", 0.3f);
        StarfieldSettings before;
        before.intensity = 7.0f;
        before.colour = 7.0f;
        SetStarfieldSettings(before);
        FileReader r(path);
        // The version decides which fields are expected: reading an intensity from a 2185 file
        // would land on the star-field name instead.
        r.SetVersion(c.version);
        ASSERT_TRUE(ReadBackgroundSettings(r)) << c.version;
        ASSERT_TRUE(ReadStarfieldSettings(r)) << c.version;
        EXPECT_EQ(GetBackgroundIntensity(), c.backgroundIntensity ? 0.5f : 1.0f) << c.version;
        EXPECT_EQ(GetStarfieldSettings().intensity, c.starfieldValues ? 3.0f : 1.0f) << c.version;
        EXPECT_EQ(GetStarfieldSettings().colour, c.starfieldValues ? 0.5f : 1.0f) << c.version;
        EXPECT_STREQ(GetBackgroundArt(), "mbg_old");
    }
    std::filesystem::remove(path);
    SetStarfieldSettings(StarfieldSettings{});
    ReleaseStarfield();
    ReleaseBackground();
}

// Our 3022 files were written before anything saved the sky: the defaults stay.
TEST(SkySettingsVersions, TheUnreleasedVersionKeepsTheSettings) {
    const std::string path = TempPath("sky_3022");
    {
        FileWriterDisk w(path);
        FileWriteInt(w, 12345, "SomethingElse");
    }
    SetBackgroundArt("mbg_kept", 0.5f);
    FileReader r(path);
    r.SetVersion(kSaveUnreleasedVersion);
    EXPECT_TRUE(ReadBackgroundSettings(r));
    EXPECT_TRUE(ReadStarfieldSettings(r));
    EXPECT_STREQ(GetBackgroundArt(), "mbg_kept");
    EXPECT_EQ(GetBackgroundIntensity(), 0.5f);
    int32_t next = 0;
    // Neither read may consume anything, so the first integer in the file must still be next.
    EXPECT_TRUE(FileReadInts(r, &next, 4));
    EXPECT_EQ(next, 12345);
    std::filesystem::remove(path);
    ReleaseBackground();
}

TEST(SkySettingsVersions, NonFiniteValuesFailTheLoadAndBadNamesAreRefused) {
    const std::string path = TempPath("sky_bad");
    const float nan = NAN;
    // A non-finite background intensity, star-field intensity, colour or
    // transform fails its block.
    for (int bad = 0; bad < 4; ++bad) {
        {
            FileWriterDisk w(path);
            char art[kBackgroundArtSize] = "mbg_blurple";
            FileWriteString(w, art, kBackgroundArtSize, "BackgroundArt");
            FileWriteFloat(w, bad == 0 ? nan : 1.0f, "BackgroundIntensity");
            char odf[kStarfieldOdfSize] = "vxnone.odf";
            FileWriteString(w, odf, kStarfieldOdfSize, "StarfieldOdf");
            Matrix34 m = Matrix34Identity;
            if (bad == 3) m.m[3][1] = INFINITY;
            FileWriteMatrix(w, m, "StarfieldTransform");
            FileWriteFloat(w, bad == 1 ? nan : 1.0f, "StarfieldIntensity");
            FileWriteFloat(w, bad == 2 ? nan : 1.0f, "StarfieldColor");
        }
        FileReader r(path);
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log;
        const bool background = ReadBackgroundSettings(r);
        // The star block is read just when the background succeeded, since a failed read leaves no
        // known place in the stream; in case 0 it is skipped.
        const bool stars = background && ReadStarfieldSettings(r);
        EXPECT_FALSE(background && stars) << bad;
        EXPECT_NE(log.Finish().find("not finite"), std::string::npos) << bad;
    }
    // Names with a folder, a leading dot or more than 99 characters are
    // refused; the current ones stay and the load goes on.
    const std::string tooLong(99, 'a');
    for (const char* name : {"../escape", "sub/dir", "c:\\x", ".hidden", "a\\b"}) {
        {
            FileWriterDisk w(path);
            char art[kBackgroundArtSize] = {};
            std::strncpy(art, name, sizeof(art) - 1);
            FileWriteString(w, art, kBackgroundArtSize, "BackgroundArt");
            FileWriteFloat(w, 1.0f, "BackgroundIntensity");
            char odf[kStarfieldOdfSize] = {};
            std::strncpy(odf, name, sizeof(odf) - 1);
            FileWriteString(w, odf, kStarfieldOdfSize, "StarfieldOdf");
            FileWriteMatrix(w, Matrix34Identity, "StarfieldTransform");
            FileWriteFloat(w, 1.0f, "StarfieldIntensity");
            FileWriteFloat(w, 1.0f, "StarfieldColor");
        }
        SetBackgroundArt("mbg_current", 1.0f);
        FileReader r(path);
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log;
        // A refused name is not a failed load: both reads return true and go on past the name, so
        // the fields after it stay in step.
        EXPECT_TRUE(ReadBackgroundSettings(r)) << name;
        EXPECT_TRUE(ReadStarfieldSettings(r)) << name;
        EXPECT_NE(log.Finish().find("refused"), std::string::npos) << name;
        EXPECT_STREQ(GetBackgroundArt(), "mbg_current") << name;
        EXPECT_STREQ(GetStarfieldSettings().odf, "vxnone.odf") << name;
    }
    // 99 characters is the longest name accepted; one more, or an empty name, is refused.
    EXPECT_TRUE(IsBareDataName(tooLong.c_str()));
    EXPECT_FALSE(IsBareDataName((tooLong + "b").c_str()));
    EXPECT_FALSE(IsBareDataName(""));
    std::filesystem::remove(path);
    SetStarfieldSettings(StarfieldSettings{});
    ReleaseStarfield();
    ReleaseBackground();
}

// The world blocks are installed by the world's wiring and hold the fields.
TEST(SkySettingsVersions, TheWorldBlocksCarryTheSky) {
    InstallWorldHooks();
    int found = 0;
    for (const WorldBlock& b : GetWorldBlocks()) {
        if (std::strcmp(b.name, "Background") == 0) {
            // Comparing the function pointers ties the tests above to the functions that the world
            // blocks carry.
            EXPECT_EQ(b.save, &WriteBackgroundSettings);
            EXPECT_EQ(b.load, &ReadBackgroundSettings);
            ++found;
        }
        if (std::strcmp(b.name, "Starfield") == 0) {
            EXPECT_EQ(b.save, &WriteStarfieldSettings);
            EXPECT_EQ(b.load, &ReadStarfieldSettings);
            ++found;
        }
    }
    // A missing block would skip the checks in the loop and a doubled one would raise the count to
    // 3, so the count is checked too.
    EXPECT_EQ(found, 2);
    // The quality preset's rebuild reaches the star field's star count.
    ASSERT_NE(g_rebuildStarField, nullptr);
    g_rebuildStarField(1234);
    EXPECT_EQ(GetStarfieldMaxStars(), 1234);
}
