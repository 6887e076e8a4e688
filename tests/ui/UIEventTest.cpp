/*
 * Checks how an event carries typed parameters and how its memory is pooled. An event is built
 * from a message id or from a parsed element. Setters write values as text on the event's own XML
 * element or its children, and getters parse them back; one that finds nothing returns false and
 * leaves the caller's variable as it was. The pool tests compare the number of events in use with
 * the number at their start, so they do not depend on it being zero.
 */
#include "ui/UIEvent.h"

#include <gtest/gtest.h>

#include <thread>

#include "UITestSupport.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Color.h"

namespace {

TEST(UIEvent, GettersWithoutParametersLeaveTheDefault) {
    UIEvent e(GetMessageId("MODE_SET_ACTIVE"));
    int i = 7;
    float f = 2.5f;
    bool b = true;
    LStr s("keep");
    Rect2f r(1, 2, 3, 4);
    EXPECT_FALSE(e.GetInt(i, "val"));
    EXPECT_FALSE(e.GetFloat(f, "val"));
    EXPECT_FALSE(e.GetBool(b, "val"));
    EXPECT_FALSE(e.GetString(s, "val"));
    EXPECT_FALSE(e.GetRect(r, ""));
    EXPECT_EQ(i, 7);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_TRUE(b);
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_FLOAT_EQ(r.x, 1.0f);
}

TEST(UIEvent, ValFallsBackOnTheText) {
    auto doc = ParseXml("<MODE_SET_ACTIVE>1</MODE_SET_ACTIVE>");
    UIEvent e(doc->FirstChildElement());
    EXPECT_EQ(e.GetType(), GetMessageId("MODE_SET_ACTIVE"));
    int v = 0, object = -3;
    EXPECT_TRUE(e.GetInt(v, "val"));
    EXPECT_EQ(v, 1);
    // The text stands in for val but not for object, which keeps its -3.
    EXPECT_FALSE(e.GetInt(object, "object"));
    EXPECT_EQ(object, -3);

    auto toggle = ParseXml("<MODE_SET_ACTIVE>toggle</MODE_SET_ACTIVE>");
    UIEvent t(toggle->FirstChildElement());
    bool flag = false;
    EXPECT_TRUE(t.GetBool(flag, "val"));
    EXPECT_FALSE(flag);  // left for the caller to flip
    flag = true;
    EXPECT_TRUE(t.GetBool(flag, "val"));
    EXPECT_TRUE(flag);
}

TEST(UIEvent, BoolAttributesReadAsTheXmlReaderDoes) {
    const struct {
        const char* text;
        bool expect;
    } cases[] = {{"TRUE", true}, {"0", false}, {"2", true}, {"False", false}};
    for (const auto& c : cases) {
        UIEvent e(GetMessageId("UI_SET_VISIBLE"));
        e.SetString(c.text, "val");
        // Starts as the opposite of the expected value, so a getter that writes nothing fails the
        // check.
        bool out = !c.expect;
        EXPECT_TRUE(e.GetBool(out, "val"));
        EXPECT_EQ(out, c.expect) << c.text;
    }
}

TEST(UIEvent, SettersWriteLocaleFreeAndReplace) {
    UIEvent e(GetMessageId("AI_COMMAND"), "gotoPos");
    e.SetFloat(1.5f, "speed");
    e.SetFloat(2.25f, "speed");
    e.SetInt(-4, "n");
    e.SetBool(true, "warp");
    EXPECT_STREQ(e.GetParameters()->GetName(), "AI_COMMAND");
    // The second write replaced the first, and the text has six decimals after a point.
    EXPECT_STREQ(e.GetParameters()->GetAttribute("speed", ""), "2.250000");
    float speed = 0;
    int n = 0;
    bool warp = false;
    LStr val;
    EXPECT_TRUE(e.GetFloat(speed, "speed"));
    EXPECT_TRUE(e.GetInt(n, "n"));
    EXPECT_TRUE(e.GetBool(warp, "warp"));
    EXPECT_TRUE(e.GetString(val, "val"));
    EXPECT_FLOAT_EQ(speed, 2.25f);
    EXPECT_EQ(n, -4);
    EXPECT_TRUE(warp);
    EXPECT_STREQ(val.c_str(), "gotoPos");
}

TEST(UIEvent, Vec3ChildrenAndGroups) {
    UIEvent e(GetMessageId("AI_COMMAND"));
    e.SetVec3(Vector3(1, 2, 3), "pos");
    e.SetVec3(Vector3(4, 5, 6), "pos");
    // An empty name puts x, y and z on the event's own element. The two earlier calls each
    // appended a pos child, and the getter takes the first, 1, 2, 3.
    e.SetVec3(Vector3(7, 8, 9), "");
    int children = 0;
    for (const LXMLElement* c = e.GetParameters()->FirstChildElement(); c; c = c->NextSiblingElement())
        ++children;
    EXPECT_EQ(children, 2);
    Vector3 v;
    ASSERT_TRUE(e.GetVec3(v, "pos"));
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    ASSERT_TRUE(e.GetVec3(v, ""));
    EXPECT_FLOAT_EQ(v.y, 8.0f);
    EXPECT_FALSE(e.GetVec3(v, "missing"));

    Quarn3D_Color c(0.5f, 0.5f, 0.5f);
    // Of the colour's attributes g alone is present: 255 / 255 = 1, while r keeps the caller's
    // 0.5.
    e.SetInt(255, "g");
    ASSERT_TRUE(e.GetColor(c, ""));
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
}

TEST(UIEvent, EmptyElementNameHasNoType) {
    LXMLElement unnamed("");
    unnamed.SetAttribute("val", "1");
    UIEvent e(&unnamed);
    EXPECT_FALSE(e.GetType().IsValid());
    RecordingContainer root;
    EXPECT_FALSE(root.HandleEvent(&e));
    UIEvent none(nullptr);
    EXPECT_EQ(none.GetParameters(), nullptr);
}

TEST(UIEventPool, ReleasedCellIsReusedAndCounted) {
    const int32_t before = UIEventsInUse();
    UIEvent* a = new UIEvent(GetMessageId("UI_TRIGGER"));
    EXPECT_EQ(UIEventsInUse(), before + 1);
    void* cell = a;
    delete a;
    // The pool hands out the cell released last, so b lands at a's old address. The saved pointer
    // is compared and not read through.
    UIEvent* b = new UIEvent();
    EXPECT_EQ(static_cast<void*>(b), cell);
    EXPECT_FALSE(ReleaseUIEventPool());  // one still alive
    delete b;
    EXPECT_EQ(UIEventsInUse(), before);
}

TEST(UIEventPool, TwoThreadsShareThePool) {
    const int32_t before = UIEventsInUse();
    // Ids are made on the main thread; the loaders only build events.
    const MessageId type = GetMessageId("UI_TRIGGER");
    auto work = [type] {
        for (int i = 0; i < 2000; ++i) {
            UIEvent* e = new UIEvent(type);
            delete e;
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    // Read after both joins: 4000 events made and deleted must balance, or the count lost an
    // update between the threads.
    EXPECT_EQ(UIEventsInUse(), before);
}

}  // namespace
