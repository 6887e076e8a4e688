// The cursor sets' choice of a resolution variant, the configuration's
// layout records, and the circles of a wire sphere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceResources.h"

namespace {

// Plays the set of resources on disk: `present` holds the names that exist, and `tried` keeps each
// name asked for, in order, so a test can check the search order as well as its result.
struct Variants {
    std::set<std::string> present;
    std::vector<std::string> tried;
};
// Matches the callback shape ChooseCursorVariant takes, so `context` must point to a Variants. The
// name is logged before the answer is worked out, so misses are recorded too.
bool Exists(const char* name, void* context) {
    auto* v = static_cast<Variants*>(context);
    v->tried.push_back(name);
    return v->present.count(name) != 0;
}

}  // namespace

TEST(CursorVariants, TheScreenRowIsTriedFirstThenEachLowerOne) {
    struct Case {
        int width, height;
        std::set<std::string> present;
        const char* chosen;  // null: none
        int reportedWidth, reportedHeight;
        const char* firstTried;
    } const cases[] = {
        {1280, 1024, {"arrow_1024x768", "arrow_800x600"}, "arrow_1024x768", 1024, 768, "arrow_1280x1024"},
        {1920, 1080, {"arrow_800x600"}, "arrow_800x600", 800, 600, "arrow_1600x1200"},
        {1600, 1200, {"arrow_1600x1200"}, "arrow_1600x1200", 1600, 1200, "arrow_1600x1200"},
        {800, 600, {"arrow_1024x768"}, nullptr, 0, 0, "arrow_800x600"},  // nothing at or below the screen
        {1024, 768, {}, nullptr, 0, 0, "arrow_1024x768"},
    };
    for (const Case& c : cases) {
        Variants v{c.present, {}};
        std::string chosen;
        int w = 0, h = 0;
        // For 1920x1080 the first name asked is arrow_1600x1200, a row that does not match the
        // screen exactly; the search then goes down until arrow_800x600 is found, and the size
        // reported is 800 by 600, not the screen's.
        const bool found = ChooseCursorVariant("arrow", c.width, c.height, &Exists, &v, chosen, &w, &h);
        EXPECT_EQ(found, c.chosen != nullptr) << c.width << "x" << c.height;
        if (c.chosen) {
            EXPECT_EQ(chosen, c.chosen);
            EXPECT_EQ(w, c.reportedWidth);
            EXPECT_EQ(h, c.reportedHeight);
        }
        // Calling front() on an empty vector is undefined, so the test must stop here if nothing
        // was asked.
        ASSERT_FALSE(v.tried.empty());
        EXPECT_EQ(v.tried.front(), c.firstTried);
    }
}

TEST(CursorVariants, WithoutAConfigurationTheLookupsGiveTheirDefaults) {
    SetCurrentInterfaceConfiguration(nullptr);
    EXPECT_EQ(GetInterfaceRect("x", Rect2f(1, 2, 3, 4)).width, 3.0f);
    EXPECT_EQ(GetInterfaceVector("x", Vector3(5, 6, 7)).z, 7.0f);
    InterfaceLayoutRecord record;
    EXPECT_FALSE(GetInterfaceLayoutRecord("energyTriangle", record));
}

TEST(WireSphere, RingsSpreadAcrossTheSphereAndOneRingIsTheCentreCircle) {
    float offsets[8], radii[8];
    EXPECT_EQ(WireSphereRings(2.0f, 0, offsets, radii, 8), 0);
    EXPECT_EQ(WireSphereRings(2.0f, -3, offsets, radii, 8), 0);
    // The arrays start uninitialised and are read only up to the returned count, so a wrong count
    // has to end the test.
    ASSERT_EQ(WireSphereRings(2.0f, 1, offsets, radii, 8), 1);
    EXPECT_FLOAT_EQ(offsets[0], 0.0f);
    EXPECT_FLOAT_EQ(radii[0], 2.0f);
    // Radius 2 with three rings gives offsets -2, 0 and 2; a ring's radius is sqrt(4 - offset *
    // offset), hence 0 at the poles and 2 in the middle.
    ASSERT_EQ(WireSphereRings(2.0f, 3, offsets, radii, 8), 3);
    EXPECT_FLOAT_EQ(offsets[0], -2.0f);
    EXPECT_FLOAT_EQ(radii[0], 0.0f);  // a point: drawn as a marker
    EXPECT_FLOAT_EQ(offsets[1], 0.0f);
    EXPECT_FLOAT_EQ(radii[1], 2.0f);
    EXPECT_FLOAT_EQ(offsets[2], 2.0f);
}
