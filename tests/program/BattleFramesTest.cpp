// The starter skirmish drawn each frame, as the command line opens it on the
// software rasteriser: while the fleets stand, the main camera 600 units from
// each fleet's start draws a 512x384 frame that matches its reference, and
// every craft of the fleet covers pixels of it that are not there without
// the crafts. The local team sees its own fleet through its sensors; the
// enemy's, out of sensor range, only with the show-everything switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LConfig.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "platform/PlatGfx.h"
#include "shell/FrontEndGameManager.h"
#include "program/Program.h"
#include "ProgramProcessFixture.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "support/ReferencePicture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;
// The cycle after which the fleets are drawn.
constexpr int kDrawCycle = 1;

struct FleetFrame {
    int32_t team = 0;
    refpicture::Picture picture;
    int crafts = 0;
    int covering = 0;     // crafts whose pixels differ from the frame without crafts
    int drawnUnseen = 0;  // crafts drawn while the local team does not see them
};

struct BattleScript {
    int calls = 0;
    bool done = false;
    int32_t localTeam = -1;
    std::vector<FleetFrame> frames;
};
BattleScript* s_script = nullptr;

refpicture::Picture DrawAndRead(Corvane_Camera& camera) {
    refpicture::Picture p{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
    Entity::ClearRenderedFlags();
    RenderFrame(camera);
    plat::gfx::GetD3DDevice()->GetPresentedPixels(p.pixels.data(), kWidth, kHeight);
    for (uint32_t& c : p.pixels) c &= 0x00FFFFFFu;
    return p;
}

int Differing(const refpicture::Picture& a, const refpicture::Picture& b) {
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

bool ShowEverything() { return true; }

void DrawFleet(BattleScript& s, Corvane_Camera& camera, int32_t team, const std::vector<Craft*>& all) {
    FleetFrame f;
    f.team = team;
    std::vector<Craft*> fleet;
    // The fleet: the team's ships, its starbase behind the start left out.
    for (Craft* c : all)
        if (c->GetTeam() == team && !c->IsStation()) fleet.push_back(c);
    f.crafts = int(fleet.size());
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(team, start);
    // From the side of the fleet's first place (300 units along +z), looking
    // at the middle of its three places: every craft is near enough to be drawn.
    const Vector3 eye = start + Vector3(0.0f, 250.0f, 545.0f);  // 600 units away
    const Vector3 middle = start + Vector3(0.0f, 0.0f, 100.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, middle - eye);
    camera.SetTransform(view);

    std::vector<uint8_t> saved;
    for (Craft* c : all) saved.push_back(c->m_renderDisabled);
    for (Craft* c : all) c->m_renderDisabled = 1;
    const refpicture::Picture empty = DrawAndRead(camera);
    for (Craft* c : all) c->m_renderDisabled = 0;
    f.picture = DrawAndRead(camera);
    for (Craft* c : fleet)
        if (c->m_rendered && !c->IsVisibleToLocalTeam()) ++f.drawnUnseen;
    for (Craft* c : fleet) {
        for (Craft* o : all) o->m_renderDisabled = o == c ? 0 : 1;
        const refpicture::Picture alone = DrawAndRead(camera);
        if (c->m_rendered && Differing(alone, empty) > 20) ++f.covering;
    }
    for (size_t i = 0; i < all.size(); ++i) all[i]->m_renderDisabled = saved[i];
    s.frames.push_back(std::move(f));
}

// After the first cycle, while the fleets stand at their starts (the
// computer's first targeting sends its fleet out in the second): the local
// fleet as its team sees it, then the enemy's with
// the show-everything switch (and once without it, where nothing of it is drawn).
void DrawTheFleets() {
    if (!s_script || s_script->done || ++s_script->calls < 2 * kDrawCycle || s_script->calls % 2 != 0) return;
    BattleScript& s = *s_script;
    s.done = true;
    std::vector<Craft*> crafts;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && !o->IsDead()) crafts.push_back(static_cast<Craft*>(o));
    Corvane_Camera* camera = GetMainCamera();
    if (crafts.empty() || !camera) return;
    s.localTeam = GetLocalPlayerTeam();
    const int32_t enemy = s.localTeam == 1 ? 2 : 1;
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    DrawFleet(s, *camera, s.localTeam, crafts);
    DrawFleet(s, *camera, enemy, crafts);  // unseen: drawn as empty space
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = &ShowEverything;
    DrawFleet(s, *camera, enemy, crafts);
    services.showAll = showAll;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    g_Program.RequestClose();
}

class BattleFramesTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 512 384 -quitafterframe:400";
    }
};

TEST_F(BattleFramesTest, EachFleetIsDrawnAsItsReferenceFrameShows) {
    BattleScript script;
    s_script = &script;
    g_Program.SetFrameHook(&DrawTheFleets);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_script = nullptr;
    ASSERT_TRUE(script.done) << "the fleets never stood";
    ASSERT_EQ(script.frames.size(), 3u);
    const FleetFrame& own = script.frames[0];
    const FleetFrame& unseen = script.frames[1];
    const FleetFrame& enemy = script.frames[2];
    EXPECT_GT(own.crafts, 0) << "the player's fleet was bought";
    EXPECT_GT(enemy.crafts, 0);
    EXPECT_EQ(own.covering, own.crafts) << "the local team sees its own fleet";
    EXPECT_EQ(own.drawnUnseen, 0);
    EXPECT_EQ(unseen.covering, 0) << "an enemy out of sensor range is not drawn";
    EXPECT_EQ(enemy.covering, enemy.crafts);
    const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    for (const FleetFrame* f : {&own, &enemy}) {
        SCOPED_TRACE(f->team);
        ASSERT_EQ(f->picture.pixels.size(), size_t(kWidth) * kHeight);
        refpicture::ExpectLikeReference(f->picture, dir + "battle_fleet" + std::to_string(f->team) + ".tga");
    }
}

}  // namespace
