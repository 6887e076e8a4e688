// A skarn scout's cloak as the program draws it on the software rasteriser,
// 512 x 384, on fixed frames: the player's own scout and an enemy one side
// by side, both in the sensors of a concord scout of the player's. Before
// the cloak both are drawn; halfway through its ten seconds both fade; once
// cloaked the enemy's is gone from the player's view. Each frame against a
// committed reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "MadeCrafts.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "net/AiCmdInfo.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "support/ReferencePicture.h"
#include "tactical/AI.h"
#include "weapons/CloakingDevice.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;
// Frames of 33 ms: the cloak's ten seconds are about 303 of them.
constexpr int kCloakFrame = 10, kHalfwayFrame = kCloakFrame + 150, kLastFrame = kCloakFrame + 340;

struct Script {
    int frames = 0;
    bool done = false;
    EntityHandle own = 0, enemy = 0, seer = 0;
    bool enemySeenBefore = false, ownCloaked = false, enemyCloaked = false, enemyHidden = false;
    int32_t halfwayStates[2] = {-1, -1};
    refpicture::Picture visible, halfway, cloaked, empty;
    // Ahead of the player's fleet, where nothing else stands.
    Vector3 scene;
};
Script* s_script = nullptr;

Craft* Live(EntityHandle h) {
    GameObject* o = HandleToLiveCraft(h);
    return o ? static_cast<Craft*>(o) : nullptr;
}

CloakingDevice* CloakOf(Craft& c) {
    if (WeaponSystem* ws = c.GetWeaponSystem())
        for (Weapon* w : ws->GetWeapons())
            if (auto* d = dynamic_cast<CloakingDevice*>(w)) return d;
    return nullptr;
}

void Aim(Corvane_Camera& camera, const Vector3& scene) {
    const Vector3 offset(0.0f, 70.0f, -110.0f);
    Matrix34 view;
    Matrix34LookDirection(view, scene + offset, Vector3(0, 0, 0) - offset);
    camera.SetTransform(view);
}

bool SeenByPlayer(const Craft& c) { return (c.isVisible & (1u << 1)) != 0; }

void Frames() {
    Script& s = *s_script;
    if (s.done || ++s.frames % 2) return;
    const int frame = s.frames / 2;
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (frame == 2) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == 1 && !c->IsDying() && !c->IsStation()) {
                s.scene = c->GetPosition() + Vector3(0.0f, 0.0f, 2500.0f);
                break;
            }
        const Vector3 kScene = s.scene;
        Craft* own = MakeStarterCraft("skarn_scout.odf", 1, kScene + Vector3(-35.0f, 0.0f, 0.0f),
                                      Vector3(1.0f, 0.0f, 0.3f));
        Craft* enemy = MakeStarterCraft("skarn_scout.odf", 2, kScene + Vector3(35.0f, 0.0f, 0.0f),
                                        Vector3(-1.0f, 0.0f, 0.3f));
        Craft* seer = MakeStarterCraft("concord_scout.odf", 1, kScene + Vector3(0.0f, 0.0f, -700.0f),
                                       Vector3(0.0f, 0.0f, 1.0f));
        if (!own || !enemy || !seer) {
            s.done = true;
            g_Program.RequestClose();
            return;
        }
        // The scene is the cloak's: nobody fires at anybody.
        enemy->invalidAsTargetFlags |= own->GetTeamMask();
        own->invalidAsTargetFlags |= enemy->GetTeamMask();
        seer->invalidAsTargetFlags |= enemy->GetTeamMask();
        for (Craft* c : {own, enemy, seer}) {
            c->m_velocity = Vector3Zero;
            c->SetCommand(AiCmdInfo(CMD_STOP));
        }
        s.own = own->GetHandle();
        s.enemy = enemy->GetHandle();
        s.seer = seer->GetHandle();
    }
    Corvane_Camera* camera = GetMainCamera();
    Craft* own = Live(s.own);
    Craft* enemy = Live(s.enemy);
    if (!camera || frame < 3) return;
    if (frame == kLastFrame + 3) {
        Aim(*camera, s.scene);
        s.empty = CaptureQuietWorldFrame(kWidth, kHeight);
        s.done = true;
        g_Program.RequestClose();
        return;
    }
    if (frame > kLastFrame) return;
    if (!own || !enemy) {
        s.done = true;
        g_Program.RequestClose();
        return;
    }
    Aim(*camera, s.scene);
    if (frame == kCloakFrame - 1) {
        s.enemySeenBefore = SeenByPlayer(*enemy);
        s.visible = CaptureQuietWorldFrame(kWidth, kHeight);
    }
    // The palette's order for each: the cloak's special attack, on.
    if (frame == kCloakFrame)
        for (Craft* c : {own, enemy})
            if (CloakingDevice* cloak = CloakOf(*c))
                c->SetCommand(
                    AiCmdInfo(CMD_SPECIAL_ATTACK, nullptr, nullptr, cloak->GetClass(), true, nullptr, true));
    if (frame == kHalfwayFrame) {
        s.halfwayStates[0] = own->GetCloakState();
        s.halfwayStates[1] = enemy->GetCloakState();
        s.halfway = CaptureQuietWorldFrame(kWidth, kHeight);
    }
    if (frame == kLastFrame) {
        s.ownCloaked = own->IsFullyCloaked();
        s.enemyCloaked = enemy->IsFullyCloaked();
        s.enemyHidden = !SeenByPlayer(*enemy);
        s.cloaked = CaptureQuietWorldFrame(kWidth, kHeight);
        // The same view without the two: what the cloaked frame leaves out.
        own->Remove();
        enemy->Remove();
    }
}

class CloakPictureTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 512 384 -quitafterframe:2000";
    }
};

TEST_F(CloakPictureTest, AScoutSeenBeforeAndMidCloakIsGoneForTheEnemyOnceCloaked) {
    Script script;
    s_script = &script;
    const bool pacing = TransportLocal::IsFramePacing();
    const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
    TransportLocal::SetFramePacing(false);
    TransportLocal::SetFixedFrameMs(33);
    g_Program.SetFrameHook(&Frames);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    TransportLocal::SetFramePacing(pacing);
    TransportLocal::SetFixedFrameMs(fixedMs);
    s_script = nullptr;

    ASSERT_TRUE(script.done && script.cloaked.width == kWidth) << "the scene was never drawn through";
    EXPECT_TRUE(script.enemySeenBefore) << "the player sees the enemy scout before it cloaks";
    EXPECT_EQ(script.halfwayStates[0], CloakingDevice::CLOAKING) << "halfway, its own scout is cloaking";
    EXPECT_EQ(script.halfwayStates[1], CloakingDevice::CLOAKING) << "and so is the enemy's";
    EXPECT_TRUE(script.ownCloaked);
    EXPECT_TRUE(script.enemyCloaked);
    EXPECT_TRUE(script.enemyHidden) << "cloaked, the enemy scout leaves the player's detection";
    // Against the same view without them: the enemy's half of the scene is
    // the empty sky. (The own cloaked scout is drawn only in the glow pass,
    // which this frame has not: its half matches as well.)
    ASSERT_EQ(script.empty.width, kWidth);
    const auto changed = [&](int x0, int x1) {
        int n = 0;
        for (int y = 120; y < 250; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t a = script.cloaked.At(x, y), b = script.empty.At(x, y);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) {
                        ++n;
                        break;
                    }
            }
        return n;
    };
    EXPECT_EQ(changed(kWidth / 2, kWidth), 0) << "the enemy's scout is not drawn";
    const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    refpicture::ExpectLikeReference(script.visible, dir + "cloak_visible.tga");
    refpicture::ExpectLikeReference(script.halfway, dir + "cloak_halfway.tga");
    refpicture::ExpectLikeReference(script.cloaked, dir + "cloak_cloaked.tga");
}

}  // namespace
