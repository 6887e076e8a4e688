/*
 * Checks how a region's numbers and modes resolve to a rectangle inside a parent of a given size,
 * how the modes are read from layout text, and how rectangles contain, overlap and intersect.
 * Reading resets an absent mode to its default but keeps an absent number, so a region can be read
 * over an earlier one.
 */
#include "ui/UIRegion.h"

#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "ui/InterfaceUtil.h"

namespace {

struct RegionCase {
    float x;
    int xMode;
    float width;
    int widthMode;
    float expectX, expectWidth;
};

TEST(UIRegion, ResolvesEveryModeAgainstTheParent) {
    // Width modes such as max and center name a right edge, from which the resolved x is
    // subtracted. Row one: x is 800 - 10 = 790 and the edge is 790 too, so the width is 0. Row
    // three: 340 to 460 gives 120. Row five: an edge at 80 minus 600 gives -520.
    const RegionCase cases[] = {
        {10, UIREGION_MAX, 10, UIREGION_MAX, 790, 0},
        {50, UIREGION_MIN_PCT, 100, UIREGION_LEN, 400, 100},
        {-60, UIREGION_CENTER, 60, UIREGION_CENTER, 340, 120},
        {10, UIREGION_LEN, 30, UIREGION_LEN, 0, 30},  // "len" is no position
        {25, UIREGION_MAX_PCT, 10, UIREGION_MIN_PCT, 600, -520},
        {10, UIREGION_CENTER_PCT, 20, UIREGION_CENTER_PCT, 480, 80},
        {5, 9, 5, 9, 0, 0},  // outside the table
    };
    for (const RegionCase& c : cases) {
        UIRegion r(c.x, 7.0f, c.width, 9.0f);
        r.xMode = c.xMode;
        r.widthMode = c.widthMode;
        const Rect2f out = r.Resolve(800.0f, 600.0f);
        EXPECT_FLOAT_EQ(out.x, c.expectX) << c.x << " mode " << c.xMode;
        EXPECT_FLOAT_EQ(out.width, c.expectWidth) << c.width << " mode " << c.widthMode;
        EXPECT_FLOAT_EQ(out.y, 7.0f);
        EXPECT_FLOAT_EQ(out.height, 9.0f);
    }
}

TEST(UIRegion, ReaderNamesAreCaseSensitiveAndAbsentModesReset) {
    auto doc = ParseXml("<Region x=\"4\" xDef=\"Center\" uDef=\"max\" u=\"3\"/>");
    UIRegion r;
    ASSERT_TRUE(ReadXmlRegion(doc->FirstChildElement(), r));
    EXPECT_EQ(r.xMode, UIREGION_MIN);
    EXPECT_EQ(r.widthMode, UIREGION_MAX);
    EXPECT_FLOAT_EQ(r.x, 4.0f);
    EXPECT_FLOAT_EQ(r.width, 3.0f);

    auto plain = ParseXml("<Region y=\"2\"/>");
    ASSERT_TRUE(ReadXmlRegion(plain->FirstChildElement(), r));
    EXPECT_EQ(r.widthMode, UIREGION_LEN);  // absent "uDef" resets
    EXPECT_FLOAT_EQ(r.x, 4.0f);            // absent "x" keeps
    EXPECT_FLOAT_EQ(r.y, 2.0f);
    EXPECT_FALSE(ReadXmlRegion(nullptr, r));
}

TEST(Rect2f, ContainsEdgesOverlapsAndIntersects) {
    const Rect2f r(10, 10, 20, 10);
    EXPECT_TRUE(r.Contains(Vector2(30, 20)));
    EXPECT_TRUE(r.Contains(Vector2(10, 10)));
    EXPECT_FALSE(r.Contains(Vector2(30.01f, 20)));
    EXPECT_FLOAT_EQ(r.GetCenter().x, 20.0f);
    EXPECT_FLOAT_EQ(r.GetCenter().y, 15.0f);
    EXPECT_TRUE(r.Overlaps(Rect2f(30, 20, 5, 5)));  // touching corner
    EXPECT_FALSE(r.Overlaps(Rect2f(31, 20, 5, 5)));
    Rect2f out(1, 2, 3, 4);
    EXPECT_FALSE(r.Intersect(out, Rect2f(40, 0, 5, 5)));
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    // r covers 10 to 30 by 10 to 20 and the other 25 to 75 by 0 to 15, so they share 25 to 30 by
    // 10 to 15.
    ASSERT_TRUE(r.Intersect(out, Rect2f(25, 0, 50, 15)));
    EXPECT_FLOAT_EQ(out.x, 25.0f);
    EXPECT_FLOAT_EQ(out.y, 10.0f);
    EXPECT_FLOAT_EQ(out.width, 5.0f);
    EXPECT_FLOAT_EQ(out.height, 5.0f);
}

}  // namespace
