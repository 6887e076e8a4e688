// The specials buttons and the target actions in the running program on the
// starter skirmish, clicked through SDL events as a player clicks them: a
// frigate flown as the focus craft shows its warp button, whose click hands
// it to direct control and asks warp speed of it through the orders; a
// cloaking scout's cloak button cloaks it and becomes the decloak button,
// and cloaked it can't warp: the warp key gets its captain's voice 44;
// with the fleet selected by the select-all key and an enemy craft ahead
// under the highlight, "Attack" of the target actions writes one attack
// order on it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MadeCrafts.h"
#include "MovementCursorLeg.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SpecialsControlMode.h"
#include "command/UIMode.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "scene/Quarn3D_Camera.h"
#include "support/RoundOrders.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/CursorObject.h"
#include "ui/StandardContainer.h"

namespace {

struct SpecialsScript {
    uint32_t window = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    std::string why;  // not empty: the script gave up
    Craft* first = nullptr;
    Craft* frigate = nullptr;
    Craft* scout = nullptr;
    Craft* enemy = nullptr;
    // What the rounds held while watched.
    bool watch = false;
    std::vector<int> warpOrders;  // direct control and impulse orders after the warp click
    std::string warpOrdersAt;     // "update:type" of each
    std::vector<float> speeds;
    int attacks = 0, attacksOnOthers = 0;
    int swappedAt = 0;
    std::vector<int32_t> scoutVoices;  // the voice events the scout reported
    // What the script saw.
    bool warpButton = false, cloakButton = false, decloakShown = false, cloakGone = false, cloaked = false;
    bool highlighted = false, attackShown = false;
    int selected = 0;
};
SpecialsScript* s_script = nullptr;

void PushNow(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

StandardContainer* SpecialButtons() {
    auto* specials = dynamic_cast<SpecialsControlMode*>(FindUIMode("SpecialsControl"));
    return specials ? specials->GetButtons() : nullptr;
}

StandardComponent* SpecialButton(const char* name) {
    StandardContainer* buttons = SpecialButtons();
    return buttons ? buttons->FindChild(name, nullptr) : nullptr;
}

StandardComponent* AttackButton() {
    OverViewImp* screen = GetMainOverview();
    UIMode* root = screen ? screen->GetRootMode() : nullptr;
    auto* menu = root ? dynamic_cast<StandardContainer*>(root->FindChild("TargetActions", nullptr)) : nullptr;
    return menu ? menu->FindChild("Attack", nullptr) : nullptr;
}

Craft* MakeBeside(const char* file, int32_t team, const Craft& near, float side) {
    const Vector3 at = near.GetTransformPosition() + near.GetMatrix().GetRow(0) * side;
    return MakeStarterCraft(file, team, at);
}

void ScoutVoice(Craft& craft, int32_t event) {
    if (s_script && &craft == s_script->scout) s_script->scoutVoices.push_back(event);
}

void ReadOrders(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script || !s_script->watch) return;
    SpecialsScript& s = *s_script;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const auto& o : orders) {
        const int type = o->GetType();
        if (s.phase == 1 &&
            (type == NETORDER_PLAYERDIRECTCONTROL || type == NETORDER_SETIMPULSESPEEDMODIFIER)) {
            s.warpOrders.push_back(type);
            s.warpOrdersAt += " " + std::to_string(s.updates - s.phaseStart) + ":" + std::to_string(type);
        }
    }
    if (s.phase == 1)
        for (const auto* o :
             RoundOrdersOf<NetOrderSetImpulseSpeedModifier>(NETORDER_SETIMPULSESPEEDMODIFIER, orders))
            s.speeds.push_back(o->m_modifier);
    for (const auto* o : RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders)) {
        if (o->GetCommand().what != CMD_ATTACK) continue;
        if (s.enemy && o->GetCommand().who == s.enemy->GetHandle())
            ++s.attacks;
        else
            ++s.attacksOnOthers;
    }
}

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    SpecialsScript& s = *s_script;
    const int since = ++s.updates - s.phaseStart;
    const auto next = [&s] {
        ++s.phase;
        s.phaseStart = s.updates;
    };
    const auto give = [&s](const std::string& why) {
        if (s.why.empty()) s.why = why;
    };
    if (s.updates == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (s.updates > 2500) give("out of updates");
    switch (s.phase) {
        case 0:
            // The game running with a focus craft; a frigate beside it
            // becomes the flown craft.
            if (since < 40 || !GetFocusCraft(false)) break;
            s.first = GetFocusCraft(false);
            s.frigate = MakeBeside("concord_frigate.odf", s.first->GetTeam(), *s.first, 300.0f);
            if (!s.frigate) give("no frigate made");
            if (s.frigate) SetFocusEntity(s.frigate, true);
            next();
            break;
        case 1:
            // The warp button's click.
            if (since == 20) {
                s.warpButton = SpecialButton("SPECIAL_WARP") != nullptr;
                if (!s.warpButton) give("the frigate shows no warp button");
                s.watch = true;
            }
            ClickComponent(PushNow, s.window, SpecialButton("SPECIAL_WARP"), since, 20, s.why);
            if (since == 50) {
                s.watch = false;
                next();
            }
            break;
        case 2:
            // A cloaking scout flown: its cloak button's click.
            if (since == 1) {
                s.scout = MakeBeside("skarn_scout.odf", s.first->GetTeam(), *s.first, -300.0f);
                if (!s.scout) give("no scout made");
                if (s.scout) SetFocusEntity(s.scout, true);
            }
            if (since == 20) {
                s.cloakButton = SpecialButton("SPECIAL_CLOAK") != nullptr;
                if (!s.cloakButton) give("the scout shows no cloak button");
            }
            ClickComponent(PushNow, s.window, SpecialButton("SPECIAL_CLOAK"), since, 20, s.why);
            if (!s.swappedAt && since > 25 && s.scout && s.scout->IsCloaking()) {
                s.cloaked = true;
                s.decloakShown = SpecialButton("SPECIAL_DECLOAK") != nullptr;
                s.cloakGone = SpecialButton("SPECIAL_CLOAK") == nullptr;
                // The swap comes in the update after the craft cloaks.
                if (s.decloakShown && s.cloakGone) s.swappedAt = since;
            }
            // Cloaked, the scout can't warp: the warp key gets the
            // captain's warp-failure line.
            if (s.swappedAt && since == s.swappedAt + 5)
                PushKey(s.window, SDL_SCANCODE_PERIOD, SDLK_PERIOD, true);
            if (s.swappedAt && since == s.swappedAt + 8)
                PushKey(s.window, SDL_SCANCODE_PERIOD, SDLK_PERIOD, false);
            if (s.swappedAt && since == s.swappedAt + 20) next();
            if (since > 400 && !s.swappedAt) {
                give("the scout never cloaked, or its button stayed");
                next();
            }
            break;
        case 3: {
            // The first craft flown again, the fleet selected by the
            // select-all key; an enemy craft ahead of the camera.
            if (since == 1) SetFocusEntity(s.first, true);
            if (since == 10) PushKey(s.window, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
            if (since == 13) PushKey(s.window, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
            if (since == 30) {
                OverViewImp* screen = GetMainOverview();
                s.selected = screen ? screen->GetSelectionCount() : 0;
                const Quarn3D_Camera* camera = GetInterfaceCamera();
                if (!camera) {
                    give("no camera");
                    break;
                }
                const Vector3 ahead =
                    camera->m_cameraMatrix.GetRow(3) + camera->m_cameraMatrix.GetRow(2) * 700.0f;
                s.enemy = MakeStarterCraft("skarn_scout.odf", 2, ahead);
                if (!s.enemy) give("no enemy made");
            }
            if (since > 30 && s.enemy && GetTargetHighlightObject() == s.enemy) {
                const StandardComponent* attack = AttackButton();
                if (attack && attack->IsVisible()) {
                    s.highlighted = s.attackShown = true;
                    s.watch = true;
                    next();
                }
            }
            if (since > 400) give("the enemy ahead never came under the highlight with \"Attack\"");
            break;
        }
        case 4:
            ClickComponent(PushNow, s.window, AttackButton(), since, 2, s.why);
            if (since == 40) {
                s.watch = false;
                next();
            }
            break;
        default:
            g_Program.RequestClose();
            break;
    }
    if (!s.why.empty()) g_Program.RequestClose();
    plat::Sleep(1);
}

class SpecialsProgram : public StarterSkirmishWindowFixture {
protected:
    void RunScript() {
        SpecialsScript script;
        script.window = m_windowId;
        s_script = &script;
        GetCaptainVoiceOutput().reported = &ScoutVoice;
        RunWithStepHooks(&Drive, &ReadOrders);
        GetCaptainVoiceOutput().reported = nullptr;
        s_script = nullptr;
        EXPECT_TRUE(script.why.empty()) << script.why << " (phase " << script.phase << ")";
        EXPECT_TRUE(script.warpButton);
        EXPECT_EQ(script.warpOrders,
                  (std::vector<int>{NETORDER_PLAYERDIRECTCONTROL, NETORDER_SETIMPULSESPEEDMODIFIER}))
            << "the frigate not flown is handed to direct control, then asked for warp speed:"
            << script.warpOrdersAt;
        EXPECT_EQ(script.speeds, std::vector<float>{10.0f});
        EXPECT_TRUE(script.cloakButton);
        EXPECT_TRUE(script.cloaked) << "the cloak button's click cloaked the scout";
        EXPECT_TRUE(script.decloakShown);
        EXPECT_TRUE(script.cloakGone);
        EXPECT_NE(std::find(script.scoutVoices.begin(), script.scoutVoices.end(), 44),
                  script.scoutVoices.end())
            << "the warp key on the cloaked scout: voice 44";
        EXPECT_GE(script.selected, 2) << "the select-all key took the fleet";
        EXPECT_TRUE(script.attackShown);
        EXPECT_EQ(script.attacks, 1) << "one attack order on the enemy under the highlight";
        EXPECT_EQ(script.attacksOnOthers, 0);
    }
};

TEST_F(SpecialsProgram, WarpCloakAndAttackAreClickedThroughTheirButtons) { RunScript(); }

class SpecialsProgram800x600 : public SpecialsProgram {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/kld_mp04_test_map.ias -windowed -res 800 600";
    }
};

TEST_F(SpecialsProgram800x600, TheSameInASmallerWindow) { RunScript(); }

}  // namespace
