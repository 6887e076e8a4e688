// The starter skirmish run by the program's own loop on the software
// rasteriser: every craft gets a craft instance, and a craft the main
// camera looks at from 600 units is drawn and covers pixels of the frame
// that are not there when the craft is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>

#include <SDL.h>
#include <vector>

#include "StillComputer.h"
#include "command/OverView.h"
#include "object/Craft.h"
#include "object/CraftInstance.h"
#include "object/GameObjectServices.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "tactical/AI.h"
#include "ProgramProcessFixture.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Shadow.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "terrain/Shipyard.h"
#include "object/ShipSystem.h"
#include "support/SettledCapture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

struct DrawnScript {
    int calls = 0;
    int crafts = 0;
    int withCraftInstance = 0;
    int looked = 0;  // crafts looked at
    int drawn = 0;   // of those, drawn and covering pixels
    int planets = 0;
    bool done = false;
};
DrawnScript* s_script = nullptr;

std::vector<uint32_t> DrawAndRead(Corvane_Camera& camera, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    Entity::ClearRenderedFlags();
    RenderFrame(camera);
    plat::gfx::GetD3DDevice()->GetPresentedPixels(pixels.data(), uint32_t(w), uint32_t(h));
    for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
    return pixels;
}

// Once the fleets stand (after 60 cycles): each craft in turn seen from 600
// units behind and above it, with and without the craft.
void LookAtEveryCraft() {
    if (!s_script || s_script->done) return;
    // The fleets stand where they start: the computer's side stays (it
    // would be under way, its ships hidden at warp).
    if (++s_script->calls == 2 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (s_script->calls < 2 * 60 || s_script->calls % 2 != 0) return;
    DrawnScript& s = *s_script;
    std::vector<Craft*> crafts;
    // The fleets' ships: a planet is wider than the view from 600 units, the
    // map's light (a hidden class) has no model, the map's farvault portal
    // draws its portal instance through the engine's renderable manager.
    int planets = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsPlanet()) ++planets;
        if (o->IsCraft() && !o->IsPlanet() && !o->GetClass().m_hidden && !o->IsDead() &&
            o->GetType() != GetFarvaultPortalClassId())
            crafts.push_back(static_cast<Craft*>(o));
    }
    if (crafts.empty()) return;
    s.done = true;
    s.planets = planets;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Corvane_Camera* camera = GetMainCamera();
    if (!engine || !engine->m_device || !camera) return;
    const int w = engine->m_device->m_deviceWidth, h = engine->m_device->m_deviceHeight;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    // The starter skirmish's crafts are the computer's: the show-everything
    // switch lets the local team see them.
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    for (Craft* c : crafts) {
        ++s.crafts;
        if (dynamic_cast<CraftInstance*>(c->GetRenderInstance())) ++s.withCraftInstance;
        const Vector3 at = c->GetPosition();
        const Vector3 eye = at + Vector3(0.0f, 250.0f, -545.0f);  // 600 units away
        // A craft beside a moon (the mining sites) may have the moon between
        // it and the eye: only crafts with a clear view are looked at.
        bool hidden = false;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->IsPlanet()) {
                const Vector3 d = at - eye;
                const double len2 = d.LengthSquared();
                const Vector3 pc = o->GetPosition() - eye;
                const double t = std::clamp(
                    (double(pc.x) * d.x + double(pc.y) * d.y + double(pc.z) * d.z) / len2, 0.0, 1.0);
                const Vector3 nearest = eye + d * float(t);
                hidden = hidden || (nearest - o->GetPosition()).Length() < o->GetSphere().radius;
            }
        if (hidden) continue;
        Matrix34 view;
        Matrix34LookDirection(view, eye, at - eye);
        camera->SetTransform(view);
        ++s.looked;
        // Only this craft: the others stay out of both pictures.
        std::vector<uint8_t> saved;
        for (Craft* o : crafts) {
            saved.push_back(o->m_renderDisabled);
            o->m_renderDisabled = o == c ? 0 : 1;
        }
        const std::vector<uint32_t> with = DrawAndRead(*camera, w, h);
        const bool rendered = c->m_rendered != 0;
        c->m_renderDisabled = 1;
        const std::vector<uint32_t> without = DrawAndRead(*camera, w, h);
        for (size_t i = 0; i < crafts.size(); ++i) crafts[i]->m_renderDisabled = saved[i];
        int differing = 0;
        for (size_t i = 0; i < with.size(); ++i) differing += with[i] != without[i];
        if (rendered && differing > 20) ++s.drawn;
    }
    services.showAll = showAll;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    g_Program.RequestClose();
}

class SkirmishDrawnTest : public ProgramProcessFixture {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.ias -quitafterframe:400"; }
};

TEST_F(SkirmishDrawnTest, EveryCraftHasACraftInstanceAndIsDrawnWhereTheCameraLooks) {
    DrawnScript script;
    s_script = &script;
    g_Program.SetFrameHook(&LookAtEveryCraft);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_script = nullptr;
    ASSERT_TRUE(script.done) << "the fleets never stood";
    EXPECT_GT(script.crafts, 1);
    EXPECT_EQ(script.withCraftInstance, script.crafts);
    EXPECT_EQ(script.drawn, script.looked);
    // The map's three planets and two veridium moons were built as the game
    // opened.
    EXPECT_EQ(script.planets, 5);
}

// The shadows' list of the frame: the candidates of the objects the camera
// sees, in the order of their records by depth, each the one filled for
// that object.
struct ShadowScript {
    int calls = 0;
    bool done = false;
    size_t sorted = 0;
    size_t matched = 0;
    size_t candidates = 0;
};
ShadowScript* s_shadow = nullptr;

void CheckShadowCandidates() {
    if (!s_shadow || s_shadow->done || ++s_shadow->calls < 2 * 60 || s_shadow->calls % 2 != 0) return;
    ShadowScript& s = *s_shadow;
    s.done = true;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    // From behind the first craft: its fleet mates stand at other depths.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && !o->IsPlanet() && !o->GetClass().m_hidden) {
            const Vector3 eye = o->GetPosition() + Vector3(0.0f, 3000.0f, -9000.0f);
            Matrix34 view;
            Matrix34LookDirection(view, eye, o->GetPosition() - eye);
            camera->SetTransform(view);
            break;
        }
    UpdateGameCamera(*camera);
    const GameCameraFrame& f = GetGameCameraFrame();
    s.sorted = f.sorted.size();
    s.candidates = f.sortedCandidates.size();
    for (size_t i = 0; i < f.sorted.size() && i < f.sortedCandidates.size(); ++i) {
        const Quarn3D_ShadowCandidate* c = f.sortedCandidates[i];
        const bool inFrame = c >= f.candidates.data() && c < f.candidates.data() + f.candidates.size();
        if (inFrame && c->object == f.sorted[i]->object &&
            c->instance == f.sorted[i]->object->GetRenderInstance())
            ++s.matched;
    }
    ReleaseFrameLists();
    services.showAll = showAll;
    g_Program.RequestClose();
}

TEST_F(SkirmishDrawnTest, TheShadowsTakeTheVisibleObjectsCandidatesInDepthOrder) {
    ShadowScript script;
    s_shadow = &script;
    g_Program.SetFrameHook(&CheckShadowCandidates);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_shadow = nullptr;
    ASSERT_TRUE(script.done) << "the fleets never stood";
    EXPECT_GT(script.sorted, 2u);
    EXPECT_EQ(script.candidates, script.sorted);
    EXPECT_EQ(script.matched, script.sorted);
}

}  // namespace

namespace {

// The overview's friendly-unit list, rebuilt at each of its updates: the
// local team's units in view, in reverse order of the object list.
struct FriendlyScript {
    int calls = 0;
    bool done = false;
    size_t units = 0;
    bool reversed = true;
    bool local = true;
};
FriendlyScript* s_friendly = nullptr;

// The hook runs twice a frame, the second time just before the world is
// drawn. An offscreen window is drawn only once: the hook draws each frame
// itself, so that the next interface update sees what was in view.
void CheckFriendlyUnits() {
    if (!s_friendly || s_friendly->done || ++s_friendly->calls < 2 * 60 || s_friendly->calls % 2 != 0) return;
    FriendlyScript& s = *s_friendly;
    OverViewImp* screen = GetMainOverview();
    Corvane_Camera* camera = GetMainCamera();
    if (!screen || !camera) return;
    const std::vector<GameObject*>& units = screen->GetFriendlyUnits();
    if (units.empty() || s.calls < 2 * 60 + 4) {
        RenderFrame(*camera);
        return;  // nothing of ours seen yet
    }
    s.done = true;
    s.units = units.size();
    std::vector<GameObject*> order;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) order.push_back(o);
    size_t at = order.size();
    for (GameObject* unit : units) {
        s.local = s.local && unit->GetTeam() == GetLocalPlayerTeam();
        size_t found = at;
        for (size_t i = 0; i < at; ++i)
            if (order[i] == unit) found = i;
        if (found == at) s.reversed = false;  // absent, or not before the one listed ahead of it
        at = found == at ? at : found;
    }
    g_Program.RequestClose();
}

// The starter configuration gives the player a fleet.
class FriendlyUnitsTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.ias -quitafterframe:400"; }
};

TEST_F(FriendlyUnitsTest, TheListRunsAgainstTheObjectListAndHoldsOnlyTheLocalTeam) {
    FriendlyScript script;
    s_friendly = &script;
    g_Program.SetFrameHook(&CheckFriendlyUnits);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_friendly = nullptr;
    ASSERT_TRUE(script.done) << "no unit of the local team came into view";
    EXPECT_GE(script.units, 2u) << "the fleet's ships in the opening view";
    EXPECT_TRUE(script.reversed);
    EXPECT_TRUE(script.local);
}

}  // namespace

namespace {

// A repairing yard's "fix" node as the drawn frame leaves it: hidden on a
// fresh yard, shown in the frame after a ship docked, hidden again once
// the bay is empty.
struct RepairLightScript {
    int calls = 0;
    bool done = false;
    bool hasNode = false;
    bool rendered = false;
    bool shownFresh = true, shownDocked = false, shownEmptied = true;
};
RepairLightScript* s_light = nullptr;

bool FixShown(const Shipyard& yard) {
    const Quarn3D_Instance* instance = yard.GetRenderInstance();
    if (!instance) return false;
    for (const Quarn3D_Node* n : instance->GetHiddenComponents())
        if (n->GetName() && strcasecmp(n->GetName(), "fix") == 0) return false;
    return true;
}

void CheckRepairLight() {
    if (!s_light || s_light->done || ++s_light->calls < 2 * 60 || s_light->calls % 2 != 0) return;
    RepairLightScript& s = *s_light;
    s.done = true;
    Corvane_Camera* camera = GetMainCamera();
    Craft* ship = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() > 0 && !c->IsPlanet() && !c->IsStation() && !c->GetClass().m_hidden && !c->IsDead())
            ship = c;
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_shipyard.odf");
    if (!camera || !ship || !c) return;
    Matrix34 at;
    Matrix34LookDirection(at, ship->GetPosition() + Vector3(0.0f, 0.0f, 1500.0f), Vector3(0, 0, 1));
    auto* yard =
        dynamic_cast<Shipyard*>(c->BuildObject(at, ship->GetTeam(), 0, "Bay", false, 0, 0.0f, 2, -1));
    Quarn3D_Database* model =
        yard && yard->GetRenderInstance() ? yard->GetRenderInstance()->GetDatabase() : nullptr;
    if (!model) return;
    s.hasNode = model->FindNodeByType("fix", QUARN3D_NODE_GROUP) != nullptr;
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    Matrix34 view;
    const Vector3 eye = yard->GetPosition() + Vector3(0.0f, 250.0f, -545.0f);
    Matrix34LookDirection(view, eye, yard->GetPosition() - eye);
    camera->SetTransform(view);
    auto draw = [&] {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        s.rendered = s.rendered || yard->m_rendered != 0;
        return FixShown(*yard);
    };
    s.shownFresh = draw();
    yard->SetDockedShip(ship);
    s.shownDocked = draw();
    yard->SetDockedShip(nullptr);
    s.shownEmptied = draw();
    services.showAll = showAll;
    g_Program.RequestClose();
}

TEST_F(SkirmishDrawnTest, ARepairingYardShowsItsFixNodeOnlyWhileAShipIsDocked) {
    RepairLightScript script;
    s_light = &script;
    g_Program.SetFrameHook(&CheckRepairLight);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_light = nullptr;
    ASSERT_TRUE(script.done) << "the game never ran its frames";
    ASSERT_TRUE(script.hasNode) << "the yard's model has its \"fix\" node";
    EXPECT_TRUE(script.rendered) << "the yard was drawn";
    EXPECT_FALSE(script.shownFresh);
    EXPECT_TRUE(script.shownDocked);
    EXPECT_FALSE(script.shownEmptied);
}

}  // namespace

namespace {

// A craft half repaired at a shipyard is drawn with the repair sprite's
// sweep across it; the same craft once the repair ended is drawn without.
struct RepairSpriteScript {
    int calls = 0;
    bool done = false;
    bool marked = false;
    float progress = -1.0f;
    int differing = 0;  // pixels that differ between the two pictures
};
RepairSpriteScript* s_sprite = nullptr;

std::vector<uint32_t> DrawSettled(Corvane_Camera& camera, int w, int h) {
    return CaptureUntilSettled(
        [&] { return DrawAndRead(camera, w, h); },
        [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return a == b; }, 50, 20);
}

void CheckRepairSprite() {
    if (!s_sprite || s_sprite->done || ++s_sprite->calls < 2 * 60 || s_sprite->calls % 2 != 0) return;
    RepairSpriteScript& s = *s_sprite;
    s.done = true;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Corvane_Camera* camera = GetMainCamera();
    std::vector<Craft*> crafts;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && !o->IsPlanet() && !o->GetClass().m_hidden && !o->IsDead())
            crafts.push_back(static_cast<Craft*>(o));
    Craft* ship = nullptr;
    for (Craft* c : crafts)
        if (!c->IsStation() && c->GetTeam() > 0) ship = c;
    if (!engine || !engine->m_device || !camera || !ship) return;
    const int w = engine->m_device->m_deviceWidth, h = engine->m_device->m_deviceHeight;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    std::vector<uint8_t> saved;
    for (Craft* o : crafts) {
        saved.push_back(o->m_renderDisabled);
        o->m_renderDisabled = o == ship ? 0 : 1;
    }
    const Vector3 at = ship->GetPosition();
    const Vector3 eye = at + Vector3(0.0f, 250.0f, -545.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, at - eye);
    camera->SetTransform(view);
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (ShipSystem* sys = ship->GetSystem(i)) sys->m_health = sys->m_maxHealth / 3.0f;
    // Repaired in the bay's small steps until half the missing health is back.
    for (int step = 0; step < 100000 && !ship->RepairAtShipyard(0.01f, nullptr); ++step)
        if (ship->m_repairProgress <= 0.5f) break;
    s.marked = ship->m_repairSprite;
    s.progress = ship->m_repairProgress;
    const std::vector<uint32_t> repairing = DrawSettled(*camera, w, h);
    ship->EndShipyardRepair();
    const std::vector<uint32_t> ended = DrawSettled(*camera, w, h);
    for (size_t i = 0; i < repairing.size() && i < ended.size(); ++i) s.differing += repairing[i] != ended[i];
    for (size_t i = 0; i < crafts.size(); ++i) crafts[i]->m_renderDisabled = saved[i];
    services.showAll = showAll;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    g_Program.RequestClose();
}

TEST_F(SkirmishDrawnTest, AShipHalfRepairedAtAYardIsDrawnWithTheRepairSprite) {
    RepairSpriteScript script;
    s_sprite = &script;
    g_Program.SetFrameHook(&CheckRepairSprite);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_sprite = nullptr;
    ASSERT_TRUE(script.done) << "the game never ran its frames";
    ASSERT_TRUE(script.marked) << "the ship is under repair";
    EXPECT_NEAR(script.progress, 0.5f, 0.05f);
    // Without the sprite the two pictures differ in a few pixels of the sweep.
    EXPECT_GT(script.differing, 1000) << "the repair sprite drew nothing";
}

}  // namespace
