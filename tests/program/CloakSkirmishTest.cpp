// The ship devices in the starter skirmish run by the program's own loop,
// keys pushed through SDL: a computer skarn scout sent on a long move (as
// its AI sends it) cloaks and drops out of the player's detection although
// a concord scout flies beside it, until the player selects the concord
// scout and switches its cloak detector on with the palette's hotkey; the
// same scout's long-range sensor goes on and off by its hotkey.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "MadeCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "weapons/CloakingDevice.h"
#include "weapons/ShipDevices.h"

namespace {

struct CloakScript {
    static constexpr int kDone = 99;
    uint32_t windowId = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    int32_t local = 1, enemy = 2;
    EntityHandle ghost = 0, seer = 0;
    int goOrders = 0;
    // What the test saw.
    bool seenBefore = false, cloaked = false, hiddenWhileCloaked = true, detectorOn = false,
         seenAgain = false, sensorOn = false, sensorOff = false, widened = false;
    float rangeBefore = 0.0f;

    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 9000) phase = kDone;
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
};
CloakScript* s_script = nullptr;

Craft* CraftOf(EntityHandle h) {
    GameObject* o = HandleToLiveCraft(h);
    return o ? static_cast<Craft*>(o) : nullptr;
}

// A craft of the class on the team: the first of the fleets, else one made
// beside the point.
Craft* FindOrBuild(const char* file, int32_t team, const Vector3& at) {
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == team && !c->IsDying() && std::strcmp(c->GetOdfName(), file) == 0) return c;
    return MakeStarterCraft(file, team, at);
}

template <class T>
T* DeviceOf(Craft& c) {
    if (WeaponSystem* ws = c.GetWeaponSystem())
        for (Weapon* w : ws->GetWeapons())
            if (auto* d = dynamic_cast<T*>(w)) return d;
    return nullptr;
}

bool SeenBy(const Craft& c, int32_t team) { return (c.isVisible & (1u << team)) != 0; }

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    CloakScript& s = *s_script;
    const int since = s.Step();
    Craft* ghost = CraftOf(s.ghost);
    Craft* seer = CraftOf(s.seer);
    // The concord scout keeps beside the skarn one, well inside its sensors.
    if (ghost && seer && s.phase >= 1 && s.phase < CloakScript::kDone)
        seer->SetPosition(ghost->GetPosition() + Vector3(400.0f, 0.0f, 0.0f));
    switch (s.phase) {
        case 0: {
            if (s.updates < 20) break;
            if (AI* ai = GetGlobalAI()) ai->DisableTeamAI(2);
            s.local = GetLocalPlayerTeam();
            s.enemy = s.local == 1 ? 2 : 1;
            Craft* any = nullptr;
            for (Craft* c : Craft::GetCraftList())
                if (c->GetTeam() == s.local && !c->IsDying() && !c->IsStation()) any = c;
            const Vector3 near = any ? any->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
            Craft* g = FindOrBuild("skarn_scout.odf", s.enemy, near + Vector3(0.0f, 0.0f, 800.0f));
            Craft* w = FindOrBuild("concord_scout.odf", s.local, near + Vector3(400.0f, 0.0f, 800.0f));
            if (!g || !w) {
                s.phase = CloakScript::kDone;
                break;
            }
            g->SetPosition(near + Vector3(0.0f, 0.0f, 800.0f));
            s.ghost = g->GetHandle();
            s.seer = w->GetHandle();
            s.Next();
            break;
        }
        case 1:
            // Seen by the player before it cloaks; then sent far (the AI's
            // road: the command given straight to the craft) until its
            // lockstep draw cloaks it.
            if (since == 10 && ghost) s.seenBefore = SeenBy(*ghost, s.local);
            if (since >= 10 && since % 20 == 10 && ghost && !ghost->IsCloaking() && s.goOrders < 30) {
                ++s.goOrders;
                const Vector3 far =
                    ghost->GetPosition() + Vector3(s.goOrders % 2 ? 3000.0f : -3000.0f, 0.0f, 0.0f);
                ghost->SetCommand(AiCmdInfo(CMD_GO, far, 0, false));
            }
            if (ghost && ghost->IsCloaking()) s.Next();
            if (s.goOrders >= 30 && since > 700) s.phase = CloakScript::kDone;
            break;
        case 2:
            if (ghost && ghost->IsFullyCloaked()) {
                s.cloaked = true;
                s.Next();
            } else if (since > 3000) {
                s.phase = CloakScript::kDone;
            }
            break;
        case 3:
            // Cloaked beside the player's scout, it stays unseen until the
            // detector's key.
            if (ghost && since > 5 && since < 70 && SeenBy(*ghost, s.local)) s.hiddenWhileCloaked = false;
            if (since == 60) {
                if (OverViewImp* screen = GetMainOverview()) {
                    SetFocusEntity(seer, false);
                    screen->SetSelectionHandles(&s.seer, 1);
                }
            }
            if (since == 70) PushKey(s.windowId, SDL_SCANCODE_COMMA, SDLK_COMMA, true);
            if (since == 74) PushKey(s.windowId, SDL_SCANCODE_COMMA, SDLK_COMMA, false);
            if (since > 74 && seer)
                if (DetectCloak* d = DeviceOf<DetectCloak>(*seer); d && d->m_on) {
                    s.detectorOn = true;
                    s.Next();
                }
            if (since > 600) s.phase = CloakScript::kDone;
            break;
        case 4:
            if (ghost && ghost->IsFullyCloaked() && SeenBy(*ghost, s.local)) {
                s.seenAgain = true;
                s.Next();
            }
            if (since > 300) s.phase = CloakScript::kDone;
            break;
        case 5: {
            // The long-range sensor: on by its hotkey, the sensors reach
            // three times as far; the hotkey again switches it off.
            auto* sensors = seer ? dynamic_cast<SensorSystem*>(seer->GetSystem(SYSTEM_SENSORS)) : nullptr;
            LongRangeSensor* lrs = seer ? DeviceOf<LongRangeSensor>(*seer) : nullptr;
            if (!sensors || !lrs) {
                s.phase = CloakScript::kDone;
                break;
            }
            if (since == 5) s.rangeBefore = sensors->GetRange();
            if (since == 10) PushKey(s.windowId, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true);
            if (since == 14) PushKey(s.windowId, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false);
            if (since > 14 && !s.sensorOn && lrs->m_on && seer->m_longRangeSensorOn) {
                s.sensorOn = true;
                s.widened = sensors->GetRange() > s.rangeBefore * 2.9f;
                s.phaseStart = s.updates - 100;
            }
            if (s.sensorOn && since == 130) PushKey(s.windowId, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true);
            if (s.sensorOn && since == 134) PushKey(s.windowId, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false);
            if (s.sensorOn && since > 134 && !lrs->m_on && !seer->m_longRangeSensorOn) {
                s.sensorOff = true;
                s.phase = CloakScript::kDone;
            }
            if (since > 600) s.phase = CloakScript::kDone;
            break;
        }
        default:
            break;
    }
    if (s.phase == CloakScript::kDone) g_Program.RequestClose();
    plat::Sleep(1);
}

class CloakSkirmish : public StarterSkirmishWindowFixture {};

TEST_F(CloakSkirmish, ACloakedScoutLeavesDetectionUntilTheDetectorIsSwitchedOnFromThePalette) {
    CloakScript script;
    script.windowId = m_windowId;
    s_script = &script;
    RunWithStepHooks(&Drive, nullptr);
    s_script = nullptr;
    ASSERT_NE(script.ghost, 0u) << "a skarn scout and a concord scout";
    EXPECT_TRUE(script.seenBefore) << "the player sees the scout before it cloaks";
    ASSERT_TRUE(script.cloaked) << "the scout cloaked on one of " << script.goOrders << " long moves";
    EXPECT_TRUE(script.hiddenWhileCloaked) << "cloaked, the player's sensors lose it";
    ASSERT_TRUE(script.detectorOn) << "the palette's hotkey switched the detector on";
    EXPECT_TRUE(script.seenAgain) << "the detecting sensors see the cloaked scout";
    EXPECT_TRUE(script.sensorOn) << "the long-range sensor's hotkey switched it on";
    EXPECT_TRUE(script.widened) << "its sensors reach three times as far";
    EXPECT_TRUE(script.sensorOff) << "its hotkey again switched it off";
}

}  // namespace
