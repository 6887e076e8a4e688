// The object edit display's fields and "Path Options" on their own,
// undrawn: texts typed as the player would, what reaches the object or the
// path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/EditorFields.h"
#include "editor/ObjectDialogs.h"
#include "editor/ObjectEditDisplay.h"
#include "net/AiPath.h"
#include "platform/PlatEditorDialog.h"
#include "rules/Terramap.h"

namespace {

// Checks that typed texts reach an object or a path only as far as they are valid. The object
// tests format these opening values into texts, replace some of them and read them back with the
// opening values as the fallback. The path tests type into a dialog whose state holds the edits
// until they are applied, so the path itself changes on OK and not before. The values here are
// nonzero where a fallback is tested, so a kept value cannot be mistaken for a zeroed one.
ObjectEditValues Opened() {
    ObjectEditValues v;
    v.label = "cruiser_1";
    v.position = Vector3(100.0f, 200.0f, 300.0f);
    v.yaw = 10.0f;
    v.team = 2;
    v.perceivedTeam = 2;
    v.color = Vector3(1.0f, 0.5f, 0.0f);
    return v;
}

}  // namespace

TEST(ObjectEditFields, TheColourShowsInBytesAndReadsBackDividedBy255) {
    const ObjectEditValues v = Opened();
    const ObjectEditTexts t = FormatObjectEdit(v);
    // 0.5 * 255 is 127.5 and the fraction is cut, not rounded, giving 127. Reading back gives 127
    // / 255 = 0.498, so an untouched colour can come back slightly darker.
    EXPECT_EQ(t[kOeColor], "255,127,0");
    EXPECT_EQ(t[kOePos], "100.00,200.00,300.00");
    const ObjectEditValues back = ReadObjectEdit(v, t);
    EXPECT_FLOAT_EQ(back.color.x, 1.0f);
    EXPECT_NEAR(back.color.y, 0.498f, 0.0005f);
    EXPECT_FLOAT_EQ(back.color.z, 0.0f);
}

TEST(ObjectEditFields, WhatAFieldDoesNotGiveKeepsTheOpeningValue) {
    struct Row {
        const char* name;
        int field;
        const char* text;
    } rows[] = {
        {"two numbers keep z", kOePos, "10,20"},
        {"letters keep the team", kOeTeam, "blue"},
        {"team 9 keeps the team", kOeTeam, "9"},
        {"a colour over 255 keeps that component", kOeColor, "300,0,0"},
        {"not finite keeps x", kOePos, "nan,20,30"},
    };
    for (const Row& r : rows) {
        const ObjectEditValues v = Opened();
        ObjectEditTexts t = FormatObjectEdit(v);
        // The other texts stay as formatted, so whatever differs after the read comes from this
        // one field.
        t[static_cast<size_t>(r.field)] = r.text;
        const ObjectEditValues back = ReadObjectEdit(v, t);
        SCOPED_TRACE(r.name);
        switch (r.field) {
            case kOePos:
                if (std::string(r.text) == "10,20") {
                    EXPECT_EQ(back.position.x, 10.0f);
                    EXPECT_EQ(back.position.y, 20.0f);
                    EXPECT_EQ(back.position.z, 300.0f);
                } else {
                    // A NaN would spread through every later calculation with the position, so x
                    // falls back to its opening 100.
                    EXPECT_EQ(back.position.x, 100.0f);
                }
                break;
            case kOeTeam:
                EXPECT_EQ(back.team, 2);
                break;
            case kOeColor:
                EXPECT_EQ(back.color.x, 1.0f);
                // The opening green is 0.5, so 0 here shows that the components after the refused
                // 300 are still taken from the text.
                EXPECT_EQ(back.color.y, 0.0f);
                break;
        }
    }
}

TEST(ObjectEditFields, LabelAndNameAreCutTo23Characters) {
    ObjectEditValues v = Opened();
    ObjectEditTexts t = FormatObjectEdit(v);
    t[kOeLabel] = std::string(40, 'a');
    t[kOeName] = std::string(30, 'b');
    const ObjectEditValues back = ReadObjectEdit(v, t);
    EXPECT_EQ(back.label, std::string(23, 'a'));
    EXPECT_EQ(back.name, std::string(23, 'b'));
}

namespace {

// Each test gets its own path of five points at x = 1000, 2000, 3000, 4000 and 5000, all with z =
// 500, so point i has x = 1000 * (i + 1). The fixture owns the path and deletes it afterwards.
struct PathFixture : ::testing::Test {
    void SetUp() override {
        // The map's extent has to be set first because the dialog checks typed coordinates against
        // it: 25000 lies outside, 7000 inside.
        GetTerramap().Set(0.0f, -5000.0f, 0.0f, 20000.0f, 5000.0f, 20000.0f);
        path = new AiPath("edited_path");
        for (int i = 0; i < 5; ++i) path->AppendPoint(Vector3(1000.0f * float(i + 1), 0.0f, 500.0f));
        path->pathType = AiPath::TYPE_PLAIN;
    }
    void TearDown() override { delete path; }
    AiPath* path = nullptr;
};

}  // namespace

TEST_F(PathFixture, PathOptionsStagesPointsAndAppliesThemOnOk) {
    PathOptionsState s;
    PreparePathOptions(s, *path, 2);
    plat::EditorDialog d = MakePathOptionsDialog(s);
    // Points are numbered from 0, so the last of the five is 4.
    EXPECT_EQ(d.GetText(kPoLastPoint), "4");
    EXPECT_TRUE(d.IsChecked(kPoOneWay));
    EXPECT_EQ(ReadFieldNumber(d.GetText(kPoX)), 3000.0);
    d.Type(kPoPoint, "5");  // past the last point: nothing changes
    EXPECT_EQ(s.point, 2);
    EXPECT_EQ(ReadFieldNumber(d.GetText(kPoX)), 3000.0);
    // Selecting another point loads its coordinates into the fields, so what is typed next belongs
    // to point 1.
    d.Type(kPoPoint, "1");
    EXPECT_EQ(ReadFieldNumber(d.GetText(kPoX)), 2000.0);
    d.Type(kPoX, "25000");  // past the map's edge: not stored
    d.Type(kPoZ, "7000");
    EXPECT_EQ(path->GetPoint(1).z, 500.0f) << "typed coordinates wait for OK";
    d.Click(kPoLooping);
    d.Type(kPoName, "patrol_west");
    d.Click(plat::EditorDialog::kOk);
    ASSERT_TRUE(d.IsEnded());
    // The result tells whether the dialog ended with OK; after Cancel the same call returns false
    // and leaves the path alone.
    ASSERT_TRUE(ApplyPathOptions(s, *path));
    // Each coordinate is judged by itself: the refused 25000 leaves x at 2000 while the z typed
    // for the same point is applied.
    EXPECT_EQ(path->GetPoint(1).x, 2000.0f);
    EXPECT_EQ(path->GetPoint(1).z, 7000.0f);
    EXPECT_EQ(path->pathType, AiPath::TYPE_PATROLLED);
    EXPECT_STREQ(path->GetLabel(), "patrol_west");
}

TEST_F(PathFixture, PathOptionsCancelledChangesNothing) {
    PathOptionsState s;
    PreparePathOptions(s, *path, 0);
    plat::EditorDialog d = MakePathOptionsDialog(s);
    d.Type(kPoX, "4321");
    d.Click(kPoLooping);
    d.Click(plat::EditorDialog::kCancel);
    EXPECT_FALSE(ApplyPathOptions(s, *path));
    EXPECT_EQ(path->GetPoint(0).x, 1000.0f);
    EXPECT_EQ(path->pathType, AiPath::TYPE_PLAIN);
}
