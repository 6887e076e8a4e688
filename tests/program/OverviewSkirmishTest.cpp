// The main screen in the starter skirmish, headless: the displays load for
// the game, the screen hosts controls.xml's root mode, the paused notice
// follows the game's pause, and the focus craft goes only to the local
// team's crafts with its orders in the round being built.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StarterGameFixture.h"
#include "support/SavedText.h"
#include "mission/ScriptUtils.h"
#include "net/SaveGameFile.h"
#include "object/ControlInterface.h"
#include "program/SaveGame.h"
#include "services/UserProfile.h"
#include "command/GameObjectFilter.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "program/InstantAction.h"
#include "program/ProgramWiring.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "../ui/UITestSupport.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/LController.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"

namespace {

// Opens the starter game for each test, then drives the live program through its main screen and
// checks what comes out: component names, round bytes, transport state and saved files. Orders are
// watched by making a local round current, so whatever the screen sends lands where the test can
// read or execute it. The screen, the configuration switches and the profile pointer are globals
// shared with the program, which is why tests put back names, triggers and settings. Tests that
// close the game must open it again before they go on to use its world.
class OverviewSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_overviewskirmish_");
        // A fatal assertion inside EnterSkirmish returns only from that function, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp failed, so a skirmish that was never entered
        // must not be left.
        if (!m_entered) return;
        LeaveSkirmish();
    }
    // Takes the first match in list order. With false it accepts a craft of whichever other team
    // comes first, not of one chosen enemy. The result is null when nothing matches, so callers
    // assert on it before use.
    static Craft* FirstCraft(bool local) {
        for (Craft* c : Craft::GetCraftList())
            if ((c->GetTeam() == GetLocalPlayerTeam()) == local && !c->IsDying() && !c->IsPlanet() &&
                !c->IsStation() && !IsEconomyCraft(*c))
                return c;
        return nullptr;
    }
};

TEST_F(OverviewSkirmish, TheScreenHostsTheActiveModeTreeAndShowsThePause) {
    OverViewImp* overview = GetMainOverview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(GetDisplayManagerHooks().overviewScreen(), overview);
    UIMode* root = overview->GetRootMode();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "ControlsRoot");
    EXPECT_TRUE(root->IsActive());
    for (const char* name : {"DirectControlMode", "ObjectivesMode", "ScriptInterfaceMode"})
        EXPECT_NE(FindUIMode(name), nullptr) << name;
    StandardComponent* paused = root->FindChild("PausedGame", nullptr);
    ASSERT_NE(paused, nullptr);
    EXPECT_FALSE(paused->IsVisible());

    Transport* transport = Transport::GetWorldTransport();
    ASSERT_NE(transport, nullptr);
    CreateMainCamera(true);
    // Pausing comes first, so the second pass both tests the way back and leaves the transport
    // running for the rest of the test.
    for (const char* wanted : {"true", "false"}) {
        SCOPED_TRACE(wanted);
        RoundBuffer round;
        round.Begin(0, 0, 0, 0);
        // The event's order goes into the current round, so this one must be current while the
        // event is handled. The transport's state is checked only after Execute has applied the
        // round.
        RoundBuffer::SetCurrent(&round);
        UIEvent pause(GetMessageId("MODE_PAUSE"));
        pause.SetString(wanted, "val");
        root->HandleEvent(&pause);
        // Cleared before the round goes out of scope at the end of the pass, or the global pointer
        // would outlive it.
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(*transport, 0);
        EXPECT_EQ(transport->IsPaused(), std::strcmp(wanted, "true") == 0);
        // The frame's display pass updates the screen.
        RoundBuffer frameRound;
        frameRound.Begin(0, 0, 0, 0);
        g_Program.Frame(33, frameRound);
        // The frame ran with a local round as well, so the current one is cleared again before
        // frameRound is destroyed.
        RoundBuffer::SetCurrent(nullptr);
        EXPECT_EQ(paused->IsVisible(), transport->IsPaused());
    }
    DestroyMainCamera();

    // The pause menu's abort asks the skirmish's confirmation.
    overview->AddEvent("ConfirmSkirmishAbort", new UIEvent(GetMessageId("UI_SET_NAME"), "Confirming"));
    UIEvent abort(GetMessageId("SYSTEM_GAME_ABORT"));
    EXPECT_TRUE(overview->HandleEvent(&abort));
    EXPECT_STREQ(overview->GetName(), "Confirming");
    overview->ClearTrigger("ConfirmSkirmishAbort");
    overview->SetName("OverviewImp");
}

// The objectives opening stops the rumble and, with cfg_FullSave, fires the
// developers' save-and-load; the screen loaded for a game shows the cursor
// again, and its unload stops the rumble too.
TEST_F(OverviewSkirmish, TheObjectivesAndTheScreensLoadAndUnloadPutTheRumbleAndCursorBack) {
    OverViewImp* overview = GetMainOverview();
    ASSERT_NE(overview, nullptr);
    ControllerEnableRumble(true);
    // Kept for the restore after the loop. Only EXPECT checks stand between the two, so a failed
    // check cannot skip the restore.
    const int fullSave = cfg_FullSave;
    for (const int on : {0, 1}) {
        SCOPED_TRACE(on);
        cfg_FullSave = on;
        ControllerSetRumble(0.5f, 0.75f);
        // The name is the probe for the trigger, so each pass starts from the plain one: with 0 it
        // must stay, with 1 it must become "Saving".
        overview->SetName("OverviewImp");
        overview->AddEvent("DeveloperSaveLoad", new UIEvent(GetMessageId("UI_SET_NAME"), "Saving"));
        UIEvent show(GetMessageId("SYSTEM_SHOW_OBJECTIVES"));
        EXPECT_TRUE(overview->HandleEvent(&show));
        // Both start at 1, so a zero afterwards must have been written by ControllerGetRumble and
        // is not just a leftover initial value.
        float low = 1.0f, high = 1.0f;
        ControllerGetRumble(&low, &high);
        EXPECT_EQ(low, 0.0f);
        EXPECT_EQ(high, 0.0f);
        EXPECT_STREQ(overview->GetName(), on ? "Saving" : "OverviewImp");
        overview->ClearTrigger("DeveloperSaveLoad");
    }
    cfg_FullSave = fullSave;
    overview->SetName("OverviewImp");
    // Hidden on purpose, so that a visible cursor afterwards is the work of LoadContents.
    GetCursorInterface().SetCursorHidden(true);
    overview->LoadContents();
    EXPECT_FALSE(GetCursorInterface().IsCursorHidden());
    ControllerSetRumble(0.5f, 0.75f);
    overview->Unload();
    float low = 1.0f;
    ControllerGetRumble(&low, nullptr);
    EXPECT_EQ(low, 0.0f);
    // Loaded again so that teardown meets the screen in the loaded state the test began with.
    overview->LoadContents();
}

TEST_F(OverviewSkirmish, TheFocusGoesOnlyToTheLocalTeamsCrafts) {
    Craft* mine = FirstCraft(true);
    Craft* theirs = FirstCraft(false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(GetFocusCraft(false), nullptr) << "the game opens without a focus";

    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    SetFocusEntity(theirs, true);
    EXPECT_EQ(GetFocusCraft(false), nullptr) << "an enemy craft is refused";
    // Ten bytes is the round with no order in it: the refused craft adds nothing.
    EXPECT_EQ(round.GetLength(), 10);

    SetFocusEntity(mine, true);
    EXPECT_EQ(GetFocusCraft(false), mine);
    EXPECT_EQ(GetScannerServices().focusCraft(), mine);
    // 22 is the 10 bytes from before plus two orders of 6 bytes: a type byte, a 4-byte handle and
    // an on/off byte. The off order is sent even though no craft had the focus.
    ASSERT_EQ(round.GetLength(), 22) << "the old focus's off order, then the new one's on order";
    // Past the first 10 bytes, the off order takes bytes 0 to 5 and the on order 6 to 11, so its
    // type is at 6, its handle at 7 and its switch at 11.
    const uint8_t* order = round.GetBytes() + 10;
    EXPECT_EQ(order[0], 16);
    EXPECT_EQ(order[5], 0);
    EXPECT_EQ(order[6], 16);
    uint32_t handle = 0;
    // Copied because the handle starts at an odd offset, where reading it through a uint32_t
    // pointer could be misaligned.
    std::memcpy(&handle, order + 7, 4);
    EXPECT_EQ(handle, mine->GetHandle());
    EXPECT_EQ(order[11], 1);

    SetFocusEntity(mine, true);
    EXPECT_TRUE(WasRefocused());
    EXPECT_EQ(round.GetLength(), 22) << "re-focusing sends nothing";
    RoundBuffer::SetCurrent(nullptr);

    // A dying focus is still the focus, but the world's hooks see none.
    mine->SetDying(true);
    EXPECT_EQ(GetFocusCraft(false), mine);
    EXPECT_EQ(GetScannerServices().focusCraft(), nullptr);
    mine->SetDying(false);

    EXPECT_TRUE(GetGameCameraHooks().isStrategicMapView != nullptr);
    g_Program.GameClose();
    EXPECT_EQ(GetFocusCraft(false), nullptr) << "closing the game forgets the focus";
    ReleaseGameState();
    // Opened again because the test closed the game itself, and teardown expects to leave an open
    // skirmish.
    ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
}

TEST_F(OverviewSkirmish, TheFilterIncludesThenExcludes) {
    Craft* mine = FirstCraft(true);
    Craft* theirs = FirstCraft(false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    theirs->isVisible = 0;  // not seen by the local team
    // Asked from the type tree, so the base type case does not depend on a spelled-out name.
    const std::string base = GetGameObjectTypeNode()->GetName();
    struct Case {
        const char* name;
        std::string xml;
        bool focus;
        bool acceptsMine, acceptsTheirs;
    };
    // Include groups are alternatives: one match is enough, and a filter without groups takes
    // everything. Exclude then removes from what was included: the enemy craft passes the Enemy
    // group, but with isVisible at 0 it matches CanUserSee false and is refused. Range is measured
    // from the focus craft, so without one even 1e9 accepts nothing. The lowercase include is not
    // recognised as a group, which leaves an empty filter that accepts both crafts.
    const Case cases[] = {
        {"no groups", "<F/>", false, true, true},
        {"an empty include group", "<F><Include/></F>", false, false, false},
        {"enemies or neutrals",
         "<F><Include><Team>Enemy</Team></Include><Include><Team>Neutral</Team></Include></F>", false, false,
         true},
        {"but not the unseen",
         "<F><Include><Team>Enemy</Team></Include><Include><Team>Neutral</Team></Include>"
         "<Exclude><CanUserSee>false</CanUserSee></Exclude></F>",
         false, false, false},
        {"range without a focus", "<F><Include><Range>1e9</Range></Include></F>", false, false, false},
        {"range with a focus", "<F><Include><Range>1e9</Range></Include></F>", true, true, true},
        {"range within the focus's own radius", "<F><Include><Range>0.0001</Range></Include></F>", true,
         false, false},
        {"skarn without a focus", "<F><Include><IsSkarn/></Include></F>", false, false, false},
        {"a base type takes every derived type",
         "<F><Include><ClassType>" + base + "</ClassType></Include></F>", false, true, true},
        {"names are compared with case", "<F><include><Team>Enemy</Team></include></F>", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the focus set by an earlier case; otherwise the cases that need no focus would run
        // with one.
        ResetInterfaceState();
        if (c.focus) SetFocusEntity(mine, false);
        auto document = ParseXml(c.xml.c_str());
        GameObjectFilter filter;
        filter.ReadXml(document->FirstChildElement());
        // Null is accepted whatever the groups say, even by the empty include group that refuses
        // both crafts.
        EXPECT_TRUE(filter.Accepts(nullptr));
        EXPECT_EQ(filter.Accepts(mine), c.acceptsMine);
        EXPECT_EQ(filter.Accepts(theirs), c.acceptsTheirs);
    }
    ResetInterfaceState();
}

}  // namespace

namespace {

// The script switches as an earlier game might leave them.
void SpoilScriptState() {
    g_missionAllowWarp = true;
    g_scriptElapsedTime = 0.0f;
    g_waitForEnterKey = false;
    g_pUserProfile->m_game.difficulty = 0;
    GetMainOverview()->GetCraftGroup(3).members.clear();
    GetMainOverview()->SetCursorHeight(0.0f);
}

}  // namespace

TEST_F(OverviewSkirmish, TheGroupsAndTheScriptStateComeBackFromASavedGameAndAMapResetsThem) {
    UserProfile profile;
    UserProfile* const kept = g_pUserProfile;
    g_pUserProfile = &profile;
    // Puts the profile pointer back on every way out, a failed ASSERT included. It is declared
    // after profile and so destroyed first, which means the global never points to a dead object.
    struct Restore {
        UserProfile* kept;
        ~Restore() { g_pUserProfile = kept; }
    } restore{kept};
    OverViewImp* overview = GetMainOverview();
    ASSERT_NE(overview, nullptr);
    Craft* own = FirstCraft(true);
    ASSERT_NE(own, nullptr);
    const EntityHandle handle = own->GetHandle();
    // The group holds handles, not pointers, so the same value can be compared after the game has
    // been closed and loaded again.
    overview->GetCraftGroup(3).members = {handle};
    overview->SetCursorHeight(125.0f);
    g_missionAllowWarp = false;
    g_scriptElapsedTime = 42.5f;
    g_waitForEnterKey = true;
    g_pUserProfile->m_game.difficulty = 3;  // missions are told 2

    const std::string text = (m_dir / "scriptutils_text.sav").string();
    const std::string binary = (m_dir / "scriptutils_binary.sav").string();
    cfg_LoadSaveText = 1;
    ASSERT_EQ(SaveGame(text.c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    // Stays 0 for the loads below, so the text save has to open without the switch that wrote it.
    cfg_LoadSaveText = 0;
    ASSERT_EQ(SaveGame(binary.c_str(), "binary", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    g_Program.GameClose();

    for (const std::string& path : {text, binary}) {
        SCOPED_TRACE(path);
        // Repeated before each load, or the binary save could pass on values the text save had
        // left behind.
        SpoilScriptState();
        ASSERT_TRUE(g_Program.GameOpen(path.c_str(), nullptr, Program::kLoadFlagsGame));
        ASSERT_EQ(overview->GetCraftGroup(3).members.size(), 1u);
        EXPECT_EQ(overview->GetCraftGroup(3).members[0], handle);
        EXPECT_FLOAT_EQ(overview->GetCursorHeight(), 125.0f);
        EXPECT_FALSE(g_missionAllowWarp);
        EXPECT_FLOAT_EQ(g_scriptElapsedTime, 42.5f);
        EXPECT_TRUE(g_waitForEnterKey);
        // Set to 3 before saving and spoiled to 0 since, so 2 can only come from the load.
        EXPECT_EQ(g_pUserProfile->m_game.difficulty, 2);
        g_Program.GameClose();
    }

    // A map holds no block: the switches start over.
    g_missionAllowWarp = false;
    g_waitForEnterKey = true;
    g_scriptElapsedTime = 9.0f;
    ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    EXPECT_TRUE(g_missionAllowWarp);
    EXPECT_FALSE(g_waitForEnterKey);
    EXPECT_FLOAT_EQ(g_scriptElapsedTime, 0.0f);
}

TEST_F(OverviewSkirmish, AScriptBlockWithAnImpossibleDifficultyOrClockFailsTheLoad) {
    const std::string path = (m_dir / "scriptutils_bad.sav").string();
    // Saved as text so that single values can be replaced by key.
    cfg_LoadSaveText = 1;
    ASSERT_EQ(SaveGame(path.c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    cfg_LoadSaveText = 0;
    g_Program.GameClose();
    const std::string saved = ReadWholeFile(path);
    // The difficulties lie on either side of the accepted range, and the clock is negative.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"difficultySetting", "7"}, {"difficultySetting", "-1"}, {"ElapsedTime", "-5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts from the good save each time, so that one bad value alone must fail the load.
        std::string spoiled = saved;
        // If the key were not found the file would stay good, so the replacement itself is
        // asserted.
        ASSERT_TRUE(ReplaceSavedValue(spoiled, c.key, c.value));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before GameOpen reads it.
        std::ofstream(path, std::ios::binary) << spoiled;
        EXPECT_FALSE(g_Program.GameOpen(path.c_str(), nullptr, Program::kLoadFlagsGame));
        g_Program.GameClose();
    }
}

namespace {

// Kept outside the test because the callback that fills it captures nothing.
std::vector<std::pair<EntityHandle, int32_t>> g_voices;

}  // namespace

TEST_F(OverviewSkirmish, ACaptainVoiceEventSpeaksThroughTheFocusCraftsCaptain) {
    Craft* own = FirstCraft(true);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->GetCaptain(), nullptr);
    UIMode* root = GetMainOverview()->GetRootMode();
    ASSERT_NE(root, nullptr);
    g_voices.clear();
    GetCaptainVoiceOutput().reported = [](Craft& craft, int32_t event) {
        g_voices.push_back({craft.GetHandle(), event});
    };
    // Builds the event from its XML form and returns whether the mode tree handled it, which is
    // separate from whether somebody spoke.
    auto send = [&](const std::string& xml) {
        auto document = ParseXml(xml.c_str());
        UIEvent event(document->FirstChildElement());
        return root->HandleEvent(&event);
    };
    const std::string named = VoiceEventName(5);
    EXPECT_TRUE(send("<UI_PLAY_CAPTAIN_VO val=\"" + named + "\"/>"));
    EXPECT_TRUE(g_voices.empty()) << "no focus craft, nobody speaks";
    SetFocusEntity(own, true);
    EXPECT_TRUE(send("<UI_PLAY_CAPTAIN_VO val=\"" + named + "\"/>"));
    // An unknown name still counts as handled and is spoken as event 0, while an element without
    // val is not handled at all.
    EXPECT_TRUE(send("<UI_PLAY_CAPTAIN_VO val=\"NoSuchVoiceEvent\"/>"));
    EXPECT_FALSE(send("<UI_PLAY_CAPTAIN_VO/>"));
    // Four sends leave two records: the first had no focus craft and the last had no val.
    EXPECT_EQ(g_voices,
              (std::vector<std::pair<EntityHandle, int32_t>>{{own->GetHandle(), 5}, {own->GetHandle(), 0}}));
    // The callback is global, so it is removed before other tests run.
    ResetCaptainVoiceOutput();
}
