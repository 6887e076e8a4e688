// The map and starfield dialogs on their own, undrawn: their fields played
// as the player's typing and clicks would, and what the working state or the
// star-field settings hold afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/EditorFields.h"
#include "editor/MapDialog.h"
#include "editor/StarfieldDialog.h"
#include "platform/PlatEditorDialog.h"
#include "world/Starfield.h"

namespace {

// Drives the map and starfield dialogs through typed texts and clicks and compares the state they
// fill. Map tests start from this state, where the first slots are players, the rest are empty and
// the box is 20000 by 16000, so a kept size is easy to tell from a typed one. The slots count from
// 1, and the start locations are counted after the types are set. Starfield tests go from texts to
// settings and back, and the text readers for numbers and known locations are also called
// directly.
MapDialogState StateWithPlayers(int players) {
    MapDialogState s;
    for (int i = 1; i <= 8; ++i) s.copy.GetSlot(i)->m_type.Set(i <= players ? "player" : "");
    s.copy.CountStartLocations();
    s.width = 20000.0f;
    s.height = 16000.0f;
    return s;
}

}  // namespace

TEST(MapDialog, StartLocationFieldsStoreWhatTheSlotTakes) {
    MapDialogState s = StateWithPlayers(5);
    // The dialog works on s itself: the slot clicks below change s.copy without a call to
    // ReadMapDialog, so s has to outlive d.
    plat::EditorDialog d = MakeMapDialog(s);
    EXPECT_EQ(d.GetText(kMdSlotGroup), "Start Location 1 Info");
    EXPECT_EQ(d.GetText(kMdSlRace), "race-unspecified");

    // Slot 3 made empty among players 1 to 5: two consecutive from slot 1.
    d.Click(SlotButton(3));
    EXPECT_EQ(d.GetText(kMdSlotGroup), "Start Location 3 Info");
    d.Type(kMdSlType, "empty");
    d.Type(kMdSlTeam, "Team 9 Forced");  // matches none of the nine choices
    // Moving to another slot's button is what the test relies on to store the fields typed for
    // slot 3; the checks on the slot come after it.
    d.Click(SlotButton(4));
    EXPECT_EQ(s.copy.GetStartLocations(), 2);
    EXPECT_EQ(s.copy.GetSlot(3)->m_type.c_str(), std::string(""));
    // -1 stands for no forced team. It is shown as "SP / MP Choosable" when slot 3 is selected
    // again below.
    EXPECT_EQ(s.copy.GetSlot(3)->m_lockedTeam, -1);

    d.Type(kMdSlTeam, "Team 3 Forced");
    d.Type(kMdSlRace, "race-unspecified");
    d.Click(SlotButton(3));
    // The locked team counts from 0 while the choice's text counts from 1, so "Team 3 Forced" is
    // stored as 2.
    EXPECT_EQ(s.copy.GetSlot(4)->m_lockedTeam, 2);
    EXPECT_TRUE(s.copy.GetSlot(4)->m_lockedRace.IsEmpty());
    // Shown back: an empty type shows "empty".
    EXPECT_EQ(d.GetText(kMdSlType), "empty");
    EXPECT_EQ(d.GetText(kMdSlTeam), "SP / MP Choosable");
}

TEST(MapDialog, GameTypeIsTheSumOfTheCheckedBoxes) {
    MapDialogState s = StateWithPlayers(2);
    plat::EditorDialog d = MakeMapDialog(s);
    d.Click(kMdDeathMatch);
    d.Click(kMdEscort);
    // The game type boxes reach the mask through this read; the values of the two checked boxes
    // add up to 10.
    ReadMapDialog(d, s);
    EXPECT_EQ(s.copy.m_gameTypeMask, 10);
}

TEST(MapDialog, ASizeThatIsNoPositiveNumberKeepsTheBox) {
    struct Row {
        const char* name;
        const char* width;
        const char* height;
        float wantWidth, wantHeight;
    } rows[] = {
        {"numbers are taken", "12000", "9000.5", 12000.0f, 9000.5f},
        {"zero keeps", "0", "-5", 20000.0f, 16000.0f},
        {"letters keep", "wide", "nan", 20000.0f, 16000.0f},
        {"infinity keeps", "inf", "1e40", 20000.0f, 16000.0f},
    };
    // Each row gets a new state, so 20000 by 16000 is the size to fall back on every time. "1e40"
    // is a valid number but lies beyond the range of a float, which ends near 3.4e38, so it counts
    // as infinite.
    for (const Row& r : rows) {
        MapDialogState s = StateWithPlayers(2);
        plat::EditorDialog d = MakeMapDialog(s);
        d.Type(kMdWidth, r.width);
        d.Type(kMdHeight, r.height);
        ReadMapDialog(d, s);
        EXPECT_EQ(s.width, r.wantWidth) << r.name;
        EXPECT_EQ(s.height, r.wantHeight) << r.name;
    }
}

TEST(MapDialog, NumberFieldsReadZeroWhenTheyDoNotStartWithANumber) {
    EXPECT_EQ(ReadFieldNumber("12.5abc"), 12.5);
    EXPECT_EQ(ReadFieldNumber("abc"), 0.0);
    EXPECT_EQ(ReadFieldNumber("  -3"), -3.0);
    EXPECT_EQ(ReadFieldNumber(std::string(70, ' ') + "5"), 0.0);  // beyond the 64 characters read
    float v[3] = {1.0f, 2.0f, 3.0f};
    // The list reader returns how many numbers it found and leaves the remaining elements alone:
    // two are read, so v[2] keeps its 3.
    EXPECT_EQ(ReadNumberList("10,20", v, 3), 2);
    EXPECT_EQ(v[0], 10.0f);
    EXPECT_EQ(v[1], 20.0f);
    EXPECT_EQ(v[2], 3.0f);
}

TEST(StarfieldDialog, RightAscensionAndDeclinationPlaceTheOriginAndShowBack) {
    plat::EditorDialog d = MakeStarfieldDialog();
    d.SetText(kSfRaHours, "6");
    d.SetText(kSfRaMinutes, "30");
    d.SetText(kSfDecDegrees, "-10");
    d.SetText(kSfDecMinutes, "30");
    d.SetText(kSfLightYears, "100");
    StarfieldSettings s;
    ReadStarfieldFields(d, true, s);
    const Vector3 o = s.transform.GetRow(3);
    // 6 h 30 min is 97.5 degrees and -10 degrees 30 minutes is -10.5, as the minutes take the sign
    // of the degrees. With distance 100, y = 100 * sin(-10.5) = -18.22, x = 100 * cos(-10.5) *
    // cos(97.5) = -12.83 and z = 100 * cos(-10.5) * sin(97.5) = 97.48.
    EXPECT_NEAR(o.x, -12.83f, 0.01f);
    EXPECT_NEAR(o.y, -18.22f, 0.01f);
    EXPECT_NEAR(o.z, 97.48f, 0.01f);

    plat::EditorDialog shown = MakeStarfieldDialog();
    ShowStarfieldFields(shown, s);
    EXPECT_EQ(shown.GetText(kSfRaHours), "6");
    // The minutes have been through sines and cosines in float, so they come back close to 30 and
    // are compared with a tolerance.
    EXPECT_NEAR(ReadFieldNumber(shown.GetText(kSfRaMinutes)), 30.0, 0.01);
    EXPECT_EQ(shown.GetText(kSfDecDegrees), "-10");
    EXPECT_NEAR(ReadFieldNumber(shown.GetText(kSfDecMinutes)), 30.0, 0.01);
    EXPECT_NEAR(ReadFieldNumber(shown.GetText(kSfLightYears)), 100.0, 0.001);
}

TEST(StarfieldDialog, AnOriginAtDistanceZeroShowsDeclinationZero) {
    StarfieldSettings s;
    s.transform.SetRow(3, Vector3(0.0f, 0.0f, 0.0f));
    plat::EditorDialog d = MakeStarfieldDialog();
    ShowStarfieldFields(d, s);
    // At distance 0 the direction is undefined, and dividing the height by the distance would be 0
    // / 0, which is NaN; the field has to show a plain 0.
    EXPECT_EQ(d.GetText(kSfDecDegrees), "0");
    EXPECT_EQ(d.GetText(kSfDirPitch), "0");
    EXPECT_EQ(d.GetText(kSfLightYears), "0");
}

TEST(StarfieldDialog, KnownLocationLines) {
    const std::string text =
        "\"Home\" 6 30 -10 30 100\r\n"
        "/ a comment between two locations\n"
        "\"Far Reach\" 12 0 45 0 2000\n"
        "\"" +
        std::string(1100, 'x') +
        "\" 1 2 3 4 5\n"  // over 1023 characters: skipped
        "\"Rim\" 1 2 3 4 5\n"
        "\n"
        "\"After the end\" 1 2 3 4 5\n";
    const std::vector<KnownLocation> l = ParseKnownLocations(text);
    // Five quoted lines give three records: the overlong one is skipped and reading goes on, while
    // the blank line ends the list before "After the end".
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].name, "Home");
    // The distance is kept as text, and the carriage return that ends this line is not part of it.
    EXPECT_EQ(l[0].distance, "100");
    EXPECT_EQ(l[1].name, "Far Reach");
    EXPECT_EQ(l[2].name, "Rim");
    // A line lacking a number ends the list and gives no record.
    EXPECT_EQ(ParseKnownLocations("\"A\" 1 2 3 4 5\n\"B\" 1 2 3\n\"C\" 1 2 3 4 5\n").size(), 1u);
}
