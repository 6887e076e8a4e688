// The starter skirmish as the command line opens it, drawn on the software
// rasteriser and compared with committed references: a cruiser of the
// player's fleet destroyed and blowing up (the blast's fire, the wave that
// lights a neighbour's shields, the hull broken into burning pieces), and
// the fleet with its labels shown by F3 (names in words, the state line
// beside the selection bracket).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "StillComputer.h"
#include "tactical/AI.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "ProgramProcessFixture.h"
#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "platform/PlatGfx.h"
#include "net/TransportLocal.h"
#include "object/EntityPointerManager.h"
#include "program/Program.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "support/SdlEvents.h"
#include "support/ReferencePicture.h"
#include "world/Explosion.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;

// The frame is drawn a few times first, so that the textures its sprites
// ask for have loaded (they load on a worker and bind on a later frame).
refpicture::Picture DrawAndRead(Corvane_Camera& camera) {
    refpicture::Picture p{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
    for (int i = 0; i < 4; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Entity::ClearRenderedFlags();
    RenderFrame(camera);
    plat::gfx::GetD3DDevice()->GetPresentedPixels(p.pixels.data(), kWidth, kHeight);
    for (uint32_t& c : p.pixels) c &= 0x00FFFFFFu;
    return p;
}

// The local fleet's ships, in the craft list's order.
std::vector<Craft*> LocalFleet() {
    std::vector<Craft*> out;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == GetLocalPlayerTeam() && !c->IsPlanet() && !c->GetClass().m_hidden && !c->IsDead())
            out.push_back(c);
    return out;
}

struct Script {
    int frames = 0;
    int phase = 0;
    int at = 0;
    uint32_t window = 0;
    const char* victimName = "CRUISER";  // a part of the victim's unit name
    EntityHandle victim = 0;
    Vector3 victimAt;
    int explosions = 0;
    int chunks = 0;
    bool labelsOn = false;
    int labels = 0;
    refpicture::Picture picture;
    bool done = false;
};
Script* s_script = nullptr;

void Look(Corvane_Camera& camera, const Vector3& at, const Vector3& offset) {
    Matrix34 view;
    Matrix34LookDirection(view, at + offset, Vector3(0, 0, 0) - offset);
    camera.SetTransform(view);
}

// Once the fleets stand: the local side's first cruiser (or the craft the
// script names) is destroyed; 3 s of dying and 1 s after its end the camera
// looks at where it was.
void DyingCraft() {
    Script& s = *s_script;
    if (s.done || ++s.frames % 2) return;
    const int frame = s.frames / 2;
    // The scene is the fleets where they start: the computer's side stays.
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    if (s.phase == 0 && frame >= 60) {
        Craft* victim = nullptr;
        for (Craft* c : LocalFleet())
            if (!victim && std::strstr(c->GetClass().m_unitName, s.victimName)) victim = c;
        if (!victim) return;
        s.victim = victim->GetHandle();
        s.victimAt = victim->GetTransformPosition();
        victim->ShipDestroyed(0);
        s.phase = 1;
        s.at = frame;
    } else if (s.phase == 1 && frame >= s.at + 91 + 30) {
        s.explosions = int(ExplosionList().size());
        if (Quarn3D_ChunkManager* chunks = Quarn3D_GetChunkManager()) s.chunks = chunks->LiveCount();
        const int framerate = FRAMERATE_DISPLAY;
        FRAMERATE_DISPLAY = 0;
        plat::gfx::GetD3DDevice()->SetPresentCapture(true);
        Look(*camera, s.victimAt, Vector3(0.0f, 150.0f, -320.0f));
        s.picture = DrawAndRead(*camera);
        plat::gfx::GetD3DDevice()->SetPresentCapture(false);
        FRAMERATE_DISPLAY = framerate;
        s.done = true;
        g_Program.RequestClose();
    }
}

// Once the fleets stand: F3 pressed and let go; a frame later the camera
// looks down at the middle of the fleet.
void Labels() {
    Script& s = *s_script;
    if (s.done || ++s.frames % 2) return;
    const int frame = s.frames / 2;
    // The scene is the fleets where they start: the computer's side stays.
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    if (frame == 60) PushKey(s.window, SDL_SCANCODE_F3, SDLK_F3, true);
    if (frame == 63) PushKey(s.window, SDL_SCANCODE_F3, SDLK_F3, false);
    if (frame < 70) return;
    s.labelsOn = GameCameraLabelsOn();
    std::vector<Craft*> fleet = LocalFleet();
    if (fleet.empty()) return;
    // The middle of the fleet's cruisers.
    Vector3 middle(0.0f, 0.0f, 0.0f);
    int cruisers = 0;
    for (Craft* c : fleet)
        if (std::strstr(c->GetClass().m_unitName, "CRUISER")) {
            middle = middle + c->GetTransformPosition();
            ++cruisers;
        }
    if (cruisers == 0) return;
    middle = middle * (1.0f / float(cruisers));
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    Look(*camera, middle, Vector3(0.0f, 300.0f, 560.0f));
    s.picture = DrawAndRead(*camera);
    s.labels = GetLabelRectCount();
    // The cameras live as long as the process: the labels go off again for
    // the programs opened after this one.
    if (GameCamera* current = GetGameCameraManager().GetCurrent();
        current && current->IsShipDescriptionShown())
        current->ToggleShipDescription();
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    s.done = true;
    g_Program.RequestClose();
}

class BattlePicturesTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 512 384 -quitafterframe:800";
    }
    void Play(Script& script, Program::FrameHook hook) {
        s_script = &script;
        // As -headless plays: frames of 33 ms, unpaced (the same frames every run).
        const bool pacing = TransportLocal::IsFramePacing();
        const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(33);
        g_Program.SetFrameHook(hook);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        TransportLocal::SetFramePacing(pacing);
        TransportLocal::SetFixedFrameMs(fixedMs);
        s_script = nullptr;
    }
    std::string Reference(const char* name) const {
        return std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + name;
    }
};

TEST_F(BattlePicturesTest, ACruiserBlowsUpWithItsBlastItsWaveAndItsPieces) {
    Script script;
    Play(script, &DyingCraft);
    ASSERT_TRUE(script.done) << "the fleets never stood";
    EXPECT_EQ(HandleToGameObject(script.victim), nullptr) << "the destroyed cruiser is gone";
    EXPECT_GT(script.explosions, 0) << "its death blast";
    EXPECT_GT(script.chunks, 0) << "its pieces";
    refpicture::ExpectLikeReference(script.picture, Reference("craft_dying.tga"));
}

// A mining station leaves its pieces too (its chunks are cut with the ships').
TEST_F(BattlePicturesTest, AMiningStationBlowsUpIntoItsPieces) {
    Script script;
    script.victimName = "MINING";
    Play(script, &DyingCraft);
    ASSERT_TRUE(script.done) << "no mining station of the player's";
    EXPECT_EQ(HandleToGameObject(script.victim), nullptr) << "the destroyed station is gone";
    EXPECT_GT(script.explosions, 0) << "its death blast";
    // Without its cut chunks the hull would fly off whole, as one piece.
    EXPECT_GE(script.chunks, 4) << "its pieces";
}

TEST_F(BattlePicturesTest, F3ShowsEachShipsLabelBesideItsBracket) {
    Script script;
    script.window = FocusGameWindow();
    ASSERT_NE(script.window, 0u);
    Play(script, &Labels);
    ASSERT_TRUE(script.done) << "the fleets never stood";
    EXPECT_TRUE(script.labelsOn) << "F3 switched the labels on";
    EXPECT_GT(script.labels, 0) << "labels placed";
    // The names the labels show are words, not string keys.
    ASSERT_NE(GetGameObjectServices().localize, nullptr);
    for (const char* key : {"UNIT_CONCORD_CRUISER", "UNIT_SKARN_CRUISER", "UNIT_PLANET_MOON"})
        EXPECT_STRNE(GetGameObjectServices().localize(key), key);
    refpicture::ExpectLikeReference(script.picture, Reference("ship_labels.tga"));
}

}  // namespace
