// The HUD's targeting items drawn by the running program on llvmpipe at
// 1024 x 768 and 800 x 600: the starter skirmish at cycle 160 from the
// player's fleet's reference camera, an enemy cruiser held in view as the
// focus craft's target (the enemy list, the target's details, its tracker
// with the readiness bars), the battle view's labels on (F3) with the
// repair icons under them, and the craft display opened on a selected ship
// as the cinematic view opens it, against committed references.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/OverView.h"
#include "command/TargetingMode.h"
#include "command/GamePlayMode.h"
#include "command/UIMode.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "platform/PlatGfx.h"
#include "shell/FrontEndGameManager.h"
#include "program/Program.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "support/ReferencePicture.h"
#include "terrain/Producer.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "hud/CraftDisplay.h"
#include "tactical/AI.h"
#include "EconomyCrafts.h"
#include "FixedFrames.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"
#include "net/AiCmdInfo.h"

namespace {

// Stages a fixed targeting scene in the running skirmish and compares one drawn frame with a
// reference picture at two window sizes. At the stage frame the hook picks an enemy and a friendly
// ship, targets the one and selects the other, then holds camera and enemy in place on every call
// until the capture frame. There it draws the picture, notes which targeting items are shown and
// asks the program to close. The twenty frames between let the interface follow the new target and
// selection before it is drawn.
constexpr int kStage = 140, kCycle = 160;

struct Script {
    int width = 0, height = 0, calls = 0;
    bool done = false;
    refpicture::Picture picture;
    Craft* enemy = nullptr;
    Craft* ship = nullptr;
    // Owned by the script: the hook frees it after the capture, or the test does if the run ends
    // earlier.
    CraftDisplay* display = nullptr;
    bool targeted = false, detailsShown = false, trackerShown = false;
    int listShown = 0;
};
Script* s_script = nullptr;

// The enemy 420 ahead of the camera, a little left of the centre.
void HoldEnemy(Script& s) {
    // Row 2 of the camera matrix points ahead and row 0 to the right, so subtracting 60 along row
    // 0 moves the enemy left, about 8 degrees off the centre at a distance of 420.
    Corvane_Camera* camera = GetMainCamera();
    if (!camera || !s.enemy || s.enemy->IsDying()) return;
    const Matrix34& m = camera->m_cameraMatrix;
    // Starts from the craft's own matrix and replaces only the position row, so its heading is
    // kept.
    Matrix34 at = s.enemy->GetMatrix();
    at.SetRow(3, camera->GetPosition() + m.GetRow(2) * 420.0f - m.GetRow(0) * 60.0f);
    s.enemy->SetTransform(at);
    // Without this the craft would drift away from its place between two calls.
    s.enemy->m_velocity = Vector3(0.0f, 0.0f, 0.0f);
}

bool LabelsOn() { return true; }

void Stage() {
    if (!s_script || s_script->done) return;
    Script& s = *s_script;
    ++s.calls;
    const int frame = (s.calls + 1) / 2;
    const bool beforeInterface = s.calls % 2 == 1;
    if (frame == 1 && beforeInterface && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (frame < kStage || !GetMainCamera() || !GetMainOverview()) return;
    // Repeated on every call from the stage frame on, so nothing that moves the camera in between
    // can change the picture.
    PlaceCameraOverFleetStart(GetLocalPlayerTeam());
    if (frame == kStage && beforeInterface) {
        Craft* focus = GetFocusCraft(false);
        // For the enemy, the first suitable craft is only a fallback: a cruiser replaces whatever
        // was chosen before, so the last cruiser in the list wins. For the friendly ship, the
        // first one that is not the focus craft is kept.
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsDying() || c->IsStation() || c->IsPlanet() || IsEconomyCraft(*c) ||
                c->GetClass().m_hidden)
                continue;
            if (c->GetTeam() != GetLocalPlayerTeam() && c->GetTeam() != 0 &&
                (!s.enemy || c->GetClass().m_baseName.find("cruiser") != std::string::npos))
                s.enemy = c;
            if (c->GetTeam() == GetLocalPlayerTeam() && c != focus && !s.ship) s.ship = c;
        }
        // Without all three the scene is not staged, and the targeted check fails later.
        if (!s.enemy || !s.ship || !focus) return;
        HoldEnemy(s);
        SetFocusTarget(s.enemy->GetHandle());
        GetMainOverview()->Select(s.ship, 0, true, true);
        // The cinematic view's way: the display made on the ship.
        s.display = new CraftDisplay(s.ship);
        return;
    }
    HoldEnemy(s);
    // The call before the drawing is used, so the interface has already been updated for this
    // frame.
    if (frame == kCycle && !beforeInterface && s.enemy) {
        // A frame rate readout would differ from run to run and spoil the comparison.
        FRAMERATE_DISPLAY = 0;
        // The hook is swapped only around the capture and then put back, so the labels are forced
        // on for this picture alone.
        auto saved = GetGameCameraHooks().labelsOn;
        GetGameCameraHooks().labelsOn = &LabelsOn;
        s.picture = CaptureWorldFrame(s.width, s.height);
        GetGameCameraHooks().labelsOn = saved;
        Craft* focus = GetFocusCraft(false);
        // Asks the game for the focus craft's target instead of relying on the order having been
        // given.
        s.targeted = focus && GetFocusCraftTarget(focus) == s.enemy;
        UIMode* root = GetMainOverview()->GetRootMode();
        if (StandardComponent* d = root->FindChild("EnemyDetails", nullptr))
            s.detailsShown = d->IsShownInTree();
        if (StandardComponent* t = root->FindChild("EnemyTarget", nullptr))
            s.trackerShown = t->IsShownInTree();
        if (auto* list = dynamic_cast<StandardContainer*>(root->FindChild("EnemyList", nullptr)))
            for (int i = 0; i < list->GetChildCount(); ++i)
                if (list->GetChild(i)->IsShownInTree()) ++s.listShown;
        // Freed while the program is still running. Setting the pointer to null makes the delete
        // after the run do nothing.
        delete s.display;
        s.display = nullptr;
        s.done = true;
        g_Program.RequestClose();
    }
}

class HudTargetingPictureTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        cfg_baseSensorRange = 12000.0f;
    }
    void RunAndCompare(int width, int height, const char* reference) {
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
        Script script;
        script.width = width;
        script.height = height;
        s_script = &script;
        // Fixed frames: the cruiser's order (its label) is the same at the
        // picture's frame in every run, whatever the machine's speed.
        FixedFrameScope frames(33);
        g_Program.SetFrameHook(&Stage);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        s_script = nullptr;
        delete script.display;
        ASSERT_TRUE(script.done) << "cycle " << kCycle << " was never drawn";
        EXPECT_TRUE(script.targeted) << "the order made the cruiser the focus craft's target";
        EXPECT_TRUE(script.detailsShown) << "the target's details";
        EXPECT_TRUE(script.trackerShown) << "the target's tracker with its readiness bars";
        EXPECT_GE(script.listShown, 1) << "the enemy list";
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

// Changes only the window size; the sensor range and the whole run come from the base fixture.
class HudTargetingPicture800x600Test : public HudTargetingPictureTest {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 800 600 -quitafterframe:400";
    }
};

TEST_F(HudTargetingPictureTest, ATargetedCruiserLabelsWithRepairIconsAndTheCraftDisplay) {
    RunAndCompare(1024, 768, "hud_targeting.tga");
}

// Has its own reference, because the interface is laid out again for the smaller window and the
// larger picture would not match.
TEST_F(HudTargetingPicture800x600Test, TheSameScaledToAnOtherWindow) {
    RunAndCompare(800, 600, "hud_targeting_800x600.tga");
}

}  // namespace
