// A game of the lobby list in its slot: the summary line (texts from the
// lobby never read as formats, out-of-range numbers clamped), the status
// icons a draw shows, the icons' columns and the pad's choice.
#include "ui/StandardGameSelectionSlot.h"

#include <gtest/gtest.h>

#include <string>

#include "UITestSupport.h"

namespace {

// The baseline that the cases alter: an open CTF game with 3 of 6 players and a ping of 120, which
// falls in the green range. Each case changes only the fields it is about, so the rest of the
// expected text or icons stays the same.
GameListEntry Entry() {
    GameListEntry e;
    e.name.Set("Friday");
    e.map.Set("Twin Rings");
    e.players = 3;
    e.maxPlayers = 6;
    e.ping = 120;
    e.gameType = 1;
    return e;
}

// A plain counter, because the slot takes a function pointer and Choose cannot carry state of its
// own. It is shared, so a test resets it before pressing.
int g_chosen = 0;
void Choose(StandardGameSelectionSlot*) { ++g_chosen; }

TEST(GameSelectionSlot, TheSummaryShowsTheLobbyTextsAsWrittenAndClampsItsNumbers) {
    StandardContainer root(nullptr);
    const struct {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to this
        // function pointer type.
        void (*change)(GameListEntry&);
        const char* label;
    } cases[] = {
        {"open game, no transport: no ping", [](GameListEntry&) {}, "Friday  (3/6)  \"Twin Rings\"  (CTF)"},
        {"two players of type 0", [](GameListEntry& e) { e.maxPlayers = 2, e.players = 2, e.gameType = 0; },
         "Friday  (2/2)  \"Twin Rings\"  (Teams)"},
        {"a format in the name", [](GameListEntry& e) { e.name.Set("%n%s"); },
         "%n%s  (3/6)  \"Twin Rings\"  (CTF)"},
        {"a game type outside the table", [](GameListEntry& e) { e.gameType = 57; },
         "Friday  (3/6)  \"Twin Rings\"  ()"},
        {"negative type", [](GameListEntry& e) { e.gameType = -1; }, "Friday  (3/6)  \"Twin Rings\"  ()"},
        {"counts beyond the limits", [](GameListEntry& e) { e.players = 4000, e.maxPlayers = -3; },
         "Friday  (8/1)  \"Twin Rings\"  (CTF)"},
    };
    // Each case gets a new slot, so nothing from the previous entry can carry over into the label.
    // In the last case the two counts are clamped separately, 4000 to 8 and -3 to 1, which is why
    // "(8/1)" may show more players than places.
    for (const auto& c : cases) {
        StandardGameSelectionSlot slot(&root, nullptr, 0);
        GameListEntry e = Entry();
        c.change(e);
        slot.SetEntry(e);
        EXPECT_EQ(slot.GetLabel(), c.label) << c.name;
    }
    StandardGameSelectionSlot slot(&root, nullptr, 0);
    GameListEntry e = Entry();
    e.map.Set(std::string(200, 'm').c_str());
    e.ping = 1 << 30;
    slot.SetEntry(e);
    // The 200-character map name is cut to 63 characters, and a ping of 1 << 30 (1073741824) is
    // held at 99999.
    EXPECT_EQ(slot.GetEntry().map.GetLength(), 63);
    EXPECT_EQ(slot.GetEntry().ping, 99999);
}

TEST(GameSelectionSlot, IconsFollowTheGamesStateWithOnePingIcon) {
    StandardContainer root(nullptr);
    using S = StandardGameSelectionSlot;
    const struct {
        const char* name;
        void (*change)(GameListEntry&);
        // One bit per icon, compared as a whole, so an icon too many fails the test just as a
        // missing one does. The cases fix the ping limits: green to 499, yellow from 500 to 999,
        // red from 1000. Among the states, launched hides closed, closed hides password, and saved
        // hides head to head, while voice and observers show side by side.
        uint32_t shown;
    } cases[] = {
        {"ping 499", [](GameListEntry& e) { e.ping = 499; }, 1u << S::kGreen},
        {"ping 500", [](GameListEntry& e) { e.ping = 500; }, 1u << S::kYellow},
        {"ping 999", [](GameListEntry& e) { e.ping = 999; }, 1u << S::kYellow},
        {"ping 1000", [](GameListEntry& e) { e.ping = 1000; }, 1u << S::kRed},
        {"launched over closed and password",
         [](GameListEntry& e) { e.launched = e.closed = e.password = true; },
         1u << S::kLaunched | 1u << S::kGreen},
        {"closed over password", [](GameListEntry& e) { e.closed = e.password = true; },
         1u << S::kClosed | 1u << S::kGreen},
        {"voice and observers", [](GameListEntry& e) { e.voice = e.observer = true; },
         1u << S::kVoice | 1u << S::kObserver | 1u << S::kGreen},
        {"head to head", [](GameListEntry& e) { e.maxPlayers = 2, e.gameType = 0; },
         1u << S::kHead2Head | 1u << S::kGreen},
        {"a saved head to head shows saved",
         [](GameListEntry& e) { e.maxPlayers = 2, e.gameType = 0, e.saved = true; },
         1u << S::kSaved | 1u << S::kGreen},
    };
    for (const auto& c : cases) {
        S slot(&root, nullptr, 0);
        GameListEntry e = Entry();
        c.change(e);
        slot.SetEntry(e);
        // Asked without a Draw, so the set of icons follows from the entry alone and does not need
        // the sprites to exist.
        EXPECT_EQ(slot.ShownIcons(), c.shown) << c.name;
    }
}

TEST(GameSelectionSlot, ALaunchedGameDrawsRedTextAndADrawBeforeTheIconsMakesThem) {
    StandardContainer root(nullptr);
    StandardGameSelectionSlot slot(&root, Choose, 0);
    slot.SetRegion(Rect2f(100.0f, 50.0f, 600.0f, 40.0f));
    GameListEntry e = Entry();
    e.launched = e.closed = true;
    slot.SetEntry(e);
    EXPECT_EQ(slot.GetLabel(), "Friday  (3/6)  \"Twin Rings\"  (CTF)") << "launched: no ping";
    // Setting an entry makes no sprites. The first Draw creates them, so code that reads an icon
    // before then gets null.
    ASSERT_EQ(slot.GetIcon(StandardGameSelectionSlot::kLaunched), nullptr);
    slot.Draw();
    ASSERT_NE(slot.GetIcon(StandardGameSelectionSlot::kLaunched), nullptr);
    EXPECT_FLOAT_EQ(slot.GetCurrentState().textColor.r, 1.0f);
    EXPECT_FLOAT_EQ(slot.GetCurrentState().textColor.g, 0.0f);
    // d = 100 + 600 - 10 = 690, y = 40 / 2 - 16 + 50 = 54.
    const struct {
        int icon;
        float x;
    } columns[] = {{StandardGameSelectionSlot::kClosed, 690.0f},
                   {StandardGameSelectionSlot::kRed, 650.0f},
                   {StandardGameSelectionSlot::kVoice, 610.0f},
                   {StandardGameSelectionSlot::kLadder, 570.0f},
                   {StandardGameSelectionSlot::kObserver, 530.0f}};
    // Each column lies 40 further left, from 690 down to 530. Most of these icons are not shown
    // for this game: launched hides closed, and a ping of 120 is green rather than red. They still
    // exist and have their places, so Draw creates and positions more than it shows.
    for (const auto& c : columns) {
        StandardSprite* icon = slot.GetIcon(c.icon);
        EXPECT_FLOAT_EQ(icon->GetRegion().x, c.x) << StandardGameSelectionSlot::IconName(c.icon);
        EXPECT_FLOAT_EQ(icon->GetRegion().y, 54.0f);
        EXPECT_STREQ(icon->GetName(), StandardGameSelectionSlot::IconName(c.icon));
    }
    g_chosen = 0;
    // The pad's press reaches the same callback that was given to the constructor, and calls it
    // once.
    slot.ControllerPress(0);
    EXPECT_EQ(g_chosen, 1);
}

}  // namespace
