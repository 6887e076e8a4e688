// The starter skirmish with a capture under way: a cruiser of team 1 takes
// up orbit round the terran planet, and a game saved with the capture half
// done, loaded in text and in binary, goes on with the uninterrupted game's
// checksums every cycle and the same capture timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/InstantAction.h"
#include "program/SaveGame.h"
#include "StarterGameFixture.h"
#include "TwoPlaceCycle.h"
#include "weapons/WeaponsWiring.h"
#include "terrain/Planet.h"

namespace {

constexpr int kCycles = 360;
constexpr int kSaveAfter = 300;
// The planets have run their first capture step (timers start at 0).
constexpr int kOrbitAt = 5;
constexpr int32_t kCycleMs = 33;

struct CaptureRun {
    std::vector<uint32_t> checksums;
    float timerAtSave = 0.0f;
    float timerAtEnd = 0.0f;
};

class PlanetCaptureSaveTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_capture_");
        // The weapons' wiring saves the ordnance (the freighters' mining
        // beams) with the game.
        if (!HasFatalFailure()) InstallWeaponHooks();
    }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }
    static Planet* Terran() {
        for (Planet* p : Planet::GetPlanetList())
            if (p->GetPlanetClass().m_planetRadius == 700.0f) return p;
        return nullptr;
    }
    // The first cruiser of team 1 is put beside the planet and told to dock,
    // which takes it into orbit.
    static void SendIntoOrbit() {
        Planet* planet = Terran();
        ASSERT_NE(planet, nullptr);
        Craft* ship = nullptr;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == 1 && !c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) &&
                c->HasAiProcess()) {
                ship = c;
                break;
            }
        ASSERT_NE(ship, nullptr);
        Matrix34 at = ship->GetMatrix();
        const float r = ship->GetSphere().radius + planet->GetSphere().radius + 700.0f;
        at.SetRow(3, planet->GetTransformPosition() + Vector3(r + 50.0f, 0.0f, 0.0f));
        ship->SetTransform(at);
        ship->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
    }
    void Run(int first, int last, CaptureRun& run, bool save) {
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == kOrbitAt) {
                SendIntoOrbit();
                if (HasFatalFailure()) return;
            }
            PlayTwoPlaceCycle(cycle, kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAfter && save) {
                run.timerAtSave = Terran()->GetCaptureTimer(1);
                ASSERT_NO_FATAL_FAILURE(SaveTextAndBinary(SavePath(true), SavePath(false), "capture"));
            }
        }
        run.timerAtEnd = Terran()->GetCaptureTimer(1);
    }
    std::string SavePath(bool text) const {
        return (m_dir / (text ? "capture_text.sav" : "capture.sav")).string();
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
};

TEST_F(PlanetCaptureSaveTest, AGameSavedWithACaptureHalfDoneGoesOnAsTheUninterruptedGame) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    ASSERT_EQ(Planet::GetPlanetList().size(), 5u) << "three planets and the two veridium moons";
    CaptureRun whole;
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    // Orbiting: the timer runs down from the capture time, far from done.
    EXPECT_LT(whole.timerAtSave, cfg_planetCaptureTime);
    EXPECT_GT(whole.timerAtSave, 0.0f);
    EXPECT_LT(whole.timerAtEnd, whole.timerAtSave);
    EXPECT_EQ(Terran()->GetTeam(), 0);
    CloseGame();

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        ASSERT_NE(Terran(), nullptr);
        EXPECT_FLOAT_EQ(Terran()->GetCaptureTimer(1), whole.timerAtSave);
        CaptureRun after;
        Run(kSaveAfter + 1, kCycles, after, false);
        ASSERT_FALSE(HasFatalFailure());
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, kSaveAfter);
        EXPECT_FLOAT_EQ(after.timerAtEnd, whole.timerAtEnd);
        CloseGame();
    }
}

}  // namespace
