// The objectives panel and the mission message in the running program on
// the starter data, through the real input road. The skirmish session
// (a team battle) loads its objectives file as its interface loads; the
// HUD bar's Objectives button opens the panel and its Close button shuts
// it. On the starter map opened as a mission, a message shown as a script
// shows it stops the game cycles until its okay button is clicked. Both
// panels are compared with references at 1024 x 768 and 800 x 600.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "PresentedFrame.h"
#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "ProgramProcessFixture.h"
#include "command/UIMode.h"
#include "core/LXML.h"
#include "hud/MessageDisplay.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Entity.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/GameStats.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Carries one run's settings in and its findings out. A test fills in the size and picks a driver
// with message or awards, Run hands the record to the hooks, and the Check functions or the test
// body read it once the program has closed. The hooks count frames and cycles here, and the
// drivers act at fixed frame numbers, so moving one step may mean moving those after it. Many
// numbers start at -1, a value the checks don't expect, so a step that was skipped shows up.
struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    bool message = false;  // the mission run: the message; else the panel
    int frames = 0, cycles = 0;
    bool singlePlayer = false;
    int gameType = -1;
    std::string fileAtLoad;
    size_t primaryAtLoad = 0;
    bool shownByButton = false, modeActive = false, pausedWhileShown = true;
    bool hiddenByClose = false, modeInactive = false;
    bool messageShown = false, hiddenByOkay = false;
    std::string title, body;
    int cyclesBefore = 0, cyclesWhileShown = -1, cyclesAtOkay = 0, cyclesAfter = -1;
    bool takePicture = false;
    refpicture::Picture picture;
    bool done = false;
    // The award run: the given points of the first two teams' records after
    // each completion.
    bool awards = false;
    // The index is the difficulty, 0 to 3, in the order the loop in DriveAwards pushes them.
    std::vector<float> awardByDifficulty;
    float fivePointsAtEasy = -1.0f, again = -1.0f, afterReopen = -1.0f;
    float firstTeam = -1.0f, secondTeam = -1.0f;
    bool secondTeamHuman = false;
    // The same panel through the mission scripts' slots.
    bool slotLoaded = false, slotFolderRefused = false, secondaryHidden = false, hintHidden = false;
    float slotAward = -1.0f;
    // What the script slots returned, kept apart from the hidden flags because the return value is
    // not the new visibility.
    int32_t hintPastTheList = -1, hintState = -1, secondaryVisible = -1;
};
// The hooks are plain functions, so they reach the running test's record through this pointer. Run
// sets it before installing them.
Script* s_script = nullptr;

// A left click at interface point (x, y) spread over frames at .. at + 6.
void Click(float x, float y, int at) {
    // Must be called on every frame, outside any frame check: one call handles just the current
    // frame's share of the click, judged from s.frames and at.
    const Script& s = *s_script;
    PushInterfaceClick(s.window, s.width, s.height, SDL_BUTTON_LEFT, x, y, s.frames, at);
}

// A mode that isn't found reads as inactive. The check for an active mode at frame 24 is what
// gives the later inactive reading its meaning.
bool ModeActive() {
    UIMode* mode = FindUIMode("ObjectivesMode");
    return mode && mode->IsActive();
}

// The first click covers frames 10 to 16 and is judged at 24; the second covers 30 to 36 and is
// judged at 44. The gaps give the interface time to react.
void DrivePanel(Script& s) {
    ObjectivesDisplay& panel = GetObjectivesDisplay();
    Click(404.0f, 742.0f, 10);  // the HUD bar's Objectives button
    if (s.frames == 24) {
        s.shownByButton = panel.IsVisible();
        s.modeActive = ModeActive();
        s.pausedWhileShown = g_Program.IsInterfacePaused();
        // Picture takes the shot between frames, so the request has to come well before the Close
        // click begins at frame 30.
        s.takePicture = true;
    }
    Click(512.0f, 618.0f, 30);  // the panel's Close button
    if (s.frames == 44) {
        s.hiddenByClose = !panel.IsVisible();
        s.modeInactive = !ModeActive();
        s.done = true;
        g_Program.RequestClose();
    }
}

// Frames 20 to 60 measure the standstill, the click runs from 62 to 68, and frames 80 to 110
// measure the world going on. The measured spans stay clear of the click, so cycles that resume
// during it count for neither.
void DriveMessage(Script& s) {
    MessageDisplay& message = GetMessageDisplay();
    if (s.frames == 20) {
        // Read before the message is shown, so a cycle that slips in after the call still counts
        // against the expected 0.
        s.cyclesBefore = s.cycles;
        GetScriptTable().ShowMessageFile("starter_message.txt");
        s.messageShown = message.IsVisible();
        // A missing title or body becomes an empty text, which fails the comparison in
        // CheckMessage instead of crashing the run.
        s.title = message.GetTitle() ? message.GetTitle()->GetText() : "";
        s.body = message.GetBody() ? message.GetBody()->GetText() : "";
    }
    if (s.frames == 26) s.takePicture = true;
    if (s.frames == 60) s.cyclesWhileShown = s.cycles - s.cyclesBefore;
    Click(512.0f, 490.0f, 62);  // the okay button
    if (s.frames == 80) {
        s.hiddenByOkay = !message.IsVisible();
        // The second count starts here and not at the click, once the message has had time to
        // close. Over the 30 frames up to 110 more than 10 cycles are expected, a loose bound
        // rather than an exact rate.
        s.cyclesAtOkay = s.cycles;
    }
    if (s.frames == 110) {
        s.cyclesAfter = s.cycles - s.cyclesAtOkay;
        s.done = true;
        g_Program.RequestClose();
    }
}

// Teams count from 1 and records from 0, so team 2 reads record 1. Callers subtract two readings:
// a record missing from both gives 0, and one missing from a single reading gives a difference far
// from any expected award.
float GivenPoints(int32_t team) {
    const GameStats* stats = GetGameStats();
    const GameStatRecord* r = stats ? stats->GetRecord(team - 1) : nullptr;
    return r ? r->givenPoints : -1000.0f;
}

// An objective without points, completed at each difficulty; one of 5
// points at difficulty 1; completed twice; reopened and completed again;
// then with the computer's seat made a human one, one completion for both.
void DriveAwards(Script& s) {
    // The whole sequence runs inside one hook call, so no other frame's points can fall between a
    // reading and the one it is compared with.
    if (s.frames != 5) return;
    ObjectivesDisplay& panel = GetObjectivesDisplay();
    // The steps below overwrite the profile's difficulty; it is put back before the program is
    // asked to close.
    const int32_t saved = g_pUserProfile->m_game.difficulty;
    const int32_t team = GetLocalPlayerTeam();
    // Loads a fresh list and completes its first entry, returning what the local team gained.
    // Reading the list anew gives an open objective 0, so an earlier completion doesn't block this
    // award. It leaves the difficulty and the completed objective in place, and the steps after it
    // build on both.
    auto complete = [&](const char* xml, int32_t difficulty) {
        g_pUserProfile->m_game.difficulty = difficulty;
        LXMLDocument document;
        document.Parse(xml);
        panel.SetObjectivesFile("awards.xml", 1);
        panel.ReadObjectivesXml(document.FirstChildElement());
        const float before = GivenPoints(team);
        panel.SetObjectiveComplete(0, true, true);
        return GivenPoints(team) - before;
    };
    const char* plain = "<M><Objectives><Primary><O visible=\"1\">goal</O></Primary></Objectives></M>";
    for (int32_t d = 0; d <= 3; ++d) s.awardByDifficulty.push_back(complete(plain, d));
    s.fivePointsAtEasy = complete(
        "<M><Objectives><Primary><O visible=\"1\" points=\"5\">goal</O></Primary></Objectives></M>", 1);
    // The call above left difficulty 1 behind. At 0 the factor is 1, so the 5-point objective
    // gives 5 when completed again; at 1 it would give 6.
    g_pUserProfile->m_game.difficulty = 0;
    float before = GivenPoints(team);
    // Objective 0 is already complete from the 5-point call, so this is the second completion and
    // should add nothing.
    panel.SetObjectiveComplete(0, true, true);
    s.again = GivenPoints(team) - before;
    panel.SetObjectiveComplete(0, false, true);
    // Read again after the reopening, so the difference holds just the new completion and not
    // whatever reopening itself may do to the points.
    before = GivenPoints(team);
    panel.SetObjectiveComplete(0, true, true);
    s.afterReopen = GivenPoints(team) - before;

    GameSetup* setup = Transport::GetWorldTransport()->GetGameSetup();
    const int32_t other = setup->FindSlotOfTeam(2);
    // Changes the live setup, so the award that follows sees two human teams. A negative slot
    // means team 2 has no seat; secondTeamHuman then stays false and the test stops there.
    if (other >= 0) setup->SetSlotTypeRaw(other, SetupSlotType::Human);
    s.secondTeamHuman = other >= 0 && setup->IsHumanSlot(other);
    // Teams 1 and 2 are read directly because complete reports the local team alone; its return
    // value is dropped below.
    const float first0 = GivenPoints(1), second0 = GivenPoints(2);
    complete(plain, 0);
    s.firstTeam = GivenPoints(1) - first0;
    s.secondTeam = GivenPoints(2) - second0;

    const PalScriptTable& script = GetScriptTable();
    script.LoadObjectives("VXP_ESCORT_Objectives.xml");
    s.slotLoaded = panel.GetObjectivesFile() == "VXP_ESCORT_Objectives.xml" && panel.GetFileFormat() == 1 &&
                   panel.GetPrimaryObjectives().size() == 1;
    // The refusal shows in the file name staying as the load before left it, so the two loads must
    // keep this order.
    script.LoadObjectives("objectives/VXP_ESCORT_Objectives.xml");
    s.slotFolderRefused = panel.GetObjectivesFile() == "VXP_ESCORT_Objectives.xml";
    before = GivenPoints(team);
    // The difficulty is still 0 from the last complete call, which is why the expected award is
    // the plain 100.
    script.SetPrimaryObjectiveDone(0, 1);
    s.slotAward = GivenPoints(team) - before;
    // Hides the entry, yet 1 is expected back: the result tells how the call went, not the new
    // state. Likewise SetHintState is expected to give 1 for hint 0 and 2 for index 5, which is
    // past the list.
    s.secondaryVisible = script.SetSecondaryObjectiveVisible(0, 0);
    // Indexing here and for the hint below relies on the escort file holding at least one
    // secondary objective and one hint.
    s.secondaryHidden = !panel.GetSecondaryObjectives()[0].visible;
    s.hintPastTheList = script.SetHintState(5, 1);
    s.hintState = script.SetHintState(0, 0);
    s.hintHidden = !panel.GetHints()[0].visible;
    g_pUserProfile->m_game.difficulty = saved;
    s.done = true;
    g_Program.RequestClose();
}

void Step(const char* step, void*) {
    // The program may still run steps after RequestClose; done keeps them from touching the
    // results.
    if (!s_script || s_script->done) return;
    Script& s = *s_script;
    // Counting one named step, and just while a game is open, makes frame 1 the first frame of the
    // game however long loading took.
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !g_Program.IsGameOpen()) return;
    ++s.frames;
    if (s.frames == 1) {
        // Comes ahead of the drivers, whose earliest action is at frame 5.
        if (AI* ai = GetGlobalAI()) ai->DisableTeamAI(2);
        const Transport* transport = Transport::GetWorldTransport();
        s.singlePlayer = transport && transport->IsSinglePlayerMission();
        s.gameType = transport && transport->GetGameSetup() ? transport->GetGameSetup()->GetGameType() : -1;
        // Taken on the first frame because DriveAwards later replaces both the file name and the
        // list.
        s.fileAtLoad = GetObjectivesDisplay().GetObjectivesFile();
        s.primaryAtLoad = GetObjectivesDisplay().GetPrimaryObjectives().size();
    }
    if (s.awards)
        DriveAwards(s);
    else if (s.message)
        DriveMessage(s);
    else
        DrivePanel(s);
}

// Counts even before the game opens, which does no harm since the drivers use differences of this
// number.
void CountCycles(const char* step, double, void*) {
    if (s_script && std::strcmp(step, "GameClockAdvance") == 0) ++s_script->cycles;
}

// Between frames: the frame drawn again with the panels, read back.
void Picture() {
    Script& s = *s_script;
    if (!s.takePicture) return;
    // Cleared before the camera check, so a request leads to one attempt and is not retried on
    // later frames.
    s.takePicture = false;
    if (!GetMainCamera()) return;
    s.picture = CaptureSettledWorldFrame(s.width, s.height, 3, 30);
}

class ObjectivesSkirmish : public StarterProgramFixture {
protected:
    void Run(Script& script) {
        script.window = FocusGameWindow();
        // A failed assertion leaves just this function, before any hook is installed. The test
        // body goes on, and its own assertion on done then stops it.
        ASSERT_NE(script.window, 0u);
        s_script = &script;
        // Stays in force until Run returns, so it covers the whole program loop.
        const FixedFrameScope frames(33);
        Program::SetStepHook(&Step, nullptr);
        Program::SetStepValueHook(&CountCycles, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        // The hooks come off before the pointer is cleared, because Picture uses s_script without
        // testing it. The record is a local of the test and must not be reached afterwards.
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        s_script = nullptr;
    }
    void CheckPanel(Script& s, const char* suffix) {
        // Checked first, since the other fields mean little if the driver never got to its last
        // frame.
        ASSERT_TRUE(s.done) << "the script ran to its end";
        EXPECT_FALSE(s.singlePlayer) << "the skirmish session";
        EXPECT_EQ(s.gameType, GAMETYPE_TEAMS);
        EXPECT_EQ(s.fileAtLoad, "VXP_DEATHMATCH_Objectives.xml")
            << "a team battle's objectives, loaded with the interface";
        EXPECT_EQ(s.primaryAtLoad, 1u);
        EXPECT_TRUE(s.shownByButton) << "the Objectives button opens the panel";
        EXPECT_TRUE(s.modeActive);
        EXPECT_FALSE(s.pausedWhileShown) << "a skirmish keeps running under the panel";
        EXPECT_TRUE(s.hiddenByClose) << "Close shuts it";
        EXPECT_TRUE(s.modeInactive);
        ASSERT_EQ(s.picture.width, s.width);
        s_script = &s;
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        // The rectangle is in interface units, like the click points, so one set of numbers serves
        // both window sizes. It is centred at 162 + 700 / 2 = 512, which at 800 pixels wide falls
        // at 512 x 800 / 1024 = 400.
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, Rect2f(162, 84, 700, 560)),
                                        dir + "objectives_panel_" + suffix + ".tga");
        s_script = nullptr;
    }
    void CheckMessage(Script& s, const char* suffix) {
        ASSERT_TRUE(s.done) << "the script ran to its end";
        EXPECT_TRUE(s.singlePlayer) << "the map opened as a mission";
        EXPECT_TRUE(s.messageShown);
        EXPECT_EQ(s.title, "Incoming transmission");
        // Position 0 means the body begins with this word, not merely that it contains it.
        EXPECT_EQ(s.body.find("Commander,"), 0u);
        EXPECT_NE(s.body.find("\nHold the moons"), std::string::npos) << "the body keeps its line break";
        EXPECT_EQ(s.cyclesWhileShown, 0) << "the world stands still while the message shows";
        EXPECT_TRUE(s.hiddenByOkay) << "the okay click closes it";
        EXPECT_GT(s.cyclesAfter, 10) << "and the world goes on";
        ASSERT_EQ(s.picture.width, s.width);
        s_script = &s;
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        // Reaches down to 164 + 360 = 524, so the okay button at y 490 is part of the compared
        // picture.
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, Rect2f(212, 164, 600, 360)),
                                        dir + "mission_message_" + suffix + ".tga");
        s_script = nullptr;
    }
};

// The size after -res must match the width and height the test puts in its Script, because clicks
// and pictures are scaled by those.
class ObjectivesSkirmish1024 : public ObjectivesSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};
class ObjectivesSkirmish800 : public ObjectivesSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};
// Differs from the skirmish classes in the file's ending: .sol opens the map as a single-player
// mission, .ias opens the team battle.
class MissionMessage1024 : public ObjectivesSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.sol";
    }
};
class MissionMessage800 : public ObjectivesSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.sol";
    }
};

TEST_F(ObjectivesSkirmish1024, TheObjectivesButtonOpensTheTeamBattlesPanelAndCloseShutsIt) {
    Script s;
    s.width = 1024, s.height = 768;
    Run(s);
    CheckPanel(s, "1024");
}

TEST_F(ObjectivesSkirmish800, TheSamePanelScaledToAnOtherWindow) {
    Script s;
    s.width = 800, s.height = 600;
    Run(s);
    CheckPanel(s, "800");
}

TEST_F(MissionMessage1024, AMessageStopsTheCyclesUntilItsOkayButtonIsClicked) {
    Script s;
    s.width = 1024, s.height = 768;
    // Set before Run, as Step looks at it on each counted frame to choose the driver.
    s.message = true;
    Run(s);
    CheckMessage(s, "1024");
}

TEST_F(MissionMessage800, TheSameMessageScaledToAnOtherWindow) {
    Script s;
    s.width = 800, s.height = 600;
    s.message = true;
    Run(s);
    CheckMessage(s, "800");
}

}  // namespace

namespace {

TEST_F(ObjectivesSkirmish1024, CompletionAwardsByDifficultyOnceAndEveryHumanTeamAlike) {
    Script s;
    s.width = 1024, s.height = 768;
    // Takes precedence over message in Step. This run takes no picture, so its results are checked
    // here and not by CheckPanel.
    s.awards = true;
    Run(s);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.awardByDifficulty, (std::vector<float>{100.0f, 120.0f, 80.0f, 80.0f}))
        << "no points: 100 at normal, x 1.2 easy, x 0.8 hard and hardest";
    EXPECT_EQ(s.fivePointsAtEasy, 6.0f) << "5 x 1.2 + 0.5, truncated";
    EXPECT_EQ(s.again, 0.0f) << "completing twice awards once";
    EXPECT_EQ(s.afterReopen, 5.0f) << "reopened and completed: its 5 points again";
    ASSERT_TRUE(s.secondTeamHuman);
    EXPECT_EQ(s.firstTeam, 100.0f);
    EXPECT_EQ(s.secondTeam, s.firstTeam) << "every human team gets the award, on every machine alike";
    // A mission script's slots reach the same panel.
    EXPECT_TRUE(s.slotLoaded) << "the escort's file, structured, one primary objective";
    EXPECT_TRUE(s.slotFolderRefused) << "a name with a folder loads nothing";
    EXPECT_EQ(s.slotAward, 100.0f) << "the primary objective done by its slot";
    EXPECT_EQ(s.secondaryVisible, 1);
    EXPECT_TRUE(s.secondaryHidden);
    EXPECT_EQ(s.hintPastTheList, 2) << "a hint past the list";
    EXPECT_EQ(s.hintState, 1);
    EXPECT_TRUE(s.hintHidden);
}

}  // namespace
