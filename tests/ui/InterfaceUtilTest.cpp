/*
 * Checks the small helpers the interface is built on, each with fixed inputs and hand-worked
 * results. The XML readers are given a destination that already holds values, which shows what a
 * partial element overwrites and what it leaves. The stick and angle arithmetic is checked at its
 * limits, and the element factory with names that differ only in case. The tests are independent
 * of each other, except that the cursor test works on the shared framework state and so resets it
 * first.
 */
#include "ui/InterfaceUtil.h"

#include <gtest/gtest.h>

#include <cmath>

#include "UITestSupport.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Color.h"

namespace {

TEST(XmlValueReaders, MissingAttributesKeepTheDestination) {
    // Channels are written as 0 to 255 and stored as 0 to 1, so g="255" becomes 1.0, while the
    // absent r and b keep 0.5.
    auto colour = ParseXml("<Color g=\"255\"/>");
    Quarn3D_Color c(0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(ReadXmlColor(colour->FirstChildElement(), c));
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 0.5f);

    // The attribute is in degrees and the vector in radians: 90 becomes 1.5707964. The absent x
    // and z keep their radian values within a small tolerance.
    auto angles = ParseXml("<A y=\"90\"/>");
    Vector3 a(0.25f, 0.0f, -0.5f);
    ASSERT_TRUE(ReadXmlAngles(angles->FirstChildElement(), a));
    EXPECT_FLOAT_EQ(a.y, 1.5707964f);
    EXPECT_NEAR(a.x, 0.25f, 1e-6f);
    EXPECT_NEAR(a.z, -0.5f, 1e-6f);

    // Absent and unreadable differ: the missing y keeps 9, but h="junk" is present and overwrites
    // the old height with 0.
    auto rect = ParseXml("<R x=\"1.5\" h=\"junk\"/>");
    Rect2f r(9, 9, 9, 9);
    ASSERT_TRUE(ReadXmlRect(rect->FirstChildElement(), r));
    EXPECT_FLOAT_EQ(r.x, 1.5f);
    EXPECT_FLOAT_EQ(r.y, 9.0f);
    EXPECT_FLOAT_EQ(r.height, 0.0f);  // not a number reads 0

    auto range = ParseXml("<Range max=\"3\"/>");
    Vector2 span(1, 2);
    ASSERT_TRUE(ReadXmlRange(range->FirstChildElement(), span));
    EXPECT_FLOAT_EQ(span.x, 1.0f);
    EXPECT_FLOAT_EQ(span.y, 3.0f);
    Vector2 p(4, 5);
    auto point = ParseXml("<P y=\"-2\"/>");
    ASSERT_TRUE(ReadXmlPoint(point->FirstChildElement(), p));
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.y, -2.0f);

    // A null element is reported by the return value, so callers can pass the result of a failed
    // child lookup straight in.
    EXPECT_FALSE(ReadXmlRect(nullptr, r));
    EXPECT_FALSE(ReadXmlColor(nullptr, c));
    EXPECT_FALSE(ReadXmlPoint(nullptr, p));
    EXPECT_FALSE(ReadXmlAngles(nullptr, a));
    EXPECT_FALSE(ReadXmlVector3(nullptr, a));
    EXPECT_FALSE(ReadXmlRange(nullptr, span));
}

TEST(PadArithmetic, DeadZoneWrapAndDistance) {
    const struct {
        float in, out;
    } zones[] = {{0.2f, 0.0f}, {0.6f, 0.5f}, {-1.0f, -1.0f}, {0.1f, 0.0f}, {-0.6f, -0.5f}};
    // What lies beyond the zone is stretched back to the full range: (0.6 - 0.2) / (1 - 0.2) =
    // 0.5, with the sign kept. An input of exactly 0.2 still reads 0.
    for (const auto& z : zones) {
        Vector2 v(z.in, 0.0f);
        ApplyDeadZone(v, 0.2f);
        EXPECT_NEAR(v.x, z.out, 1e-6f) << z.in;
    }
    EXPECT_TRUE(IsWithinDeadZone(Vector2(0.1f, -0.1f), 0.2f));
    EXPECT_FALSE(IsWithinDeadZone(Vector2(0.1f, 0.2f), 0.2f));
    // One full turn is taken off: 7 - 6.2832 = 0.7168. The lower limit -pi belongs to the range
    // and is returned unchanged.
    EXPECT_NEAR(WrapAngle(7.0f), 0.7168f, 1e-4f);
    const float pi = 3.14159265358979323846f;
    EXPECT_FLOAT_EQ(WrapAngle(-pi), -pi);
    // The point is 3 past the right edge and 4 past the bottom one, so the distance is sqrt(9 +
    // 16) = 5. A point on the edge counts as inside, at distance 0.
    EXPECT_FLOAT_EQ(DistancePointToRect(Vector2(13, 14), Rect2f(0, 0, 10, 10)), 5.0f);
    EXPECT_FLOAT_EQ(DistancePointToRect(Vector2(10, 10), Rect2f(0, 0, 10, 10)), 0.0f);
    EXPECT_FLOAT_EQ(DistancePointToRect(Vector2(5, -3), Rect2f(0, 0, 10, 10)), 3.0f);
    EXPECT_EQ(ParseStickName("left"), 0);
    EXPECT_EQ(ParseStickName("right"), 1);
    EXPECT_EQ(ParseStickName("Left"), -1);
    Vector2 none(3, 3);
    // Index 7 is neither of the two stick indices above; the output is zeroed rather than left at
    // its old 3.
    ReadStick(none, 7, 0.2f);
    EXPECT_FLOAT_EQ(none.x, 0.0f);
}

TEST(ElementFactory, KnownNamesOnlyAndExactly) {
    StandardContainer parent(nullptr);
    StandardComponent* made = CreateComponentByElementName("StandardContainer", &parent);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<StandardContainer*>(made), nullptr);
    EXPECT_EQ(made->GetParent(), &parent);
    // The test owns what the factory returned and frees it while `parent` is still alive.
    delete made;
    EXPECT_EQ(CreateComponentByElementName("standardButton", &parent), nullptr);
    EXPECT_EQ(CreateComponentByElementName("standardContainer", &parent), nullptr);
    EXPECT_EQ(CreateComponentByElementName(nullptr, &parent), nullptr);
}

TEST(CentreCursor, SavesThePreviousPosition) {
    ResetUIState();
    GetUIFrameworkState().cursorX = 3;
    GetUIFrameworkState().cursorY = 4;
    CentreCursor();
    EXPECT_EQ(GetUIFrameworkState().cursorX, 512);
    EXPECT_EQ(GetUIFrameworkState().cursorY, 384);
    EXPECT_EQ(GetUIFrameworkState().previousCursorX, 3);
    EXPECT_EQ(GetUIFrameworkState().previousCursorY, 4);
}

}  // namespace
