// The editor on the starter map: the real program opened with "-edit" (and
// the map-edit extension), SDL mouse and key events pushed into its frames.
// A ship dragged moves on the horizontal plane, with Control up and down; a
// right drag turns it; Control C and Control V build a copy; Alt and a click
// start "path_0" and clicks add its points. The game saved then and opened
// again holds the moved ship, the copy and the path.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "MapEditMarker.h"
#include "ProgramProcessFixture.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "net/AiPath.h"
#include "net/Replay.h"
#include "net/SaveGameFile.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Terramap.h"
#include "world/GameCamera.h"
#include "scene/Quarn3D_Camera.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"
#include "support/SdlEvents.h"
#include "net/AiCmdInfo.h"
#include "ui/CursorObject.h"
#include "ui/InputControls.h"
#include "ui/UIFramework.h"
#include "ui/DisplayInterface.h"
#include "rules/Team.h"

namespace {

struct EditScript {
    uint32_t window = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    bool editorMode = false, parabolicFirst = false, tacticalAfter = false;
    EntityHandle ship = 0;
    std::string shipClass;
    Vector3 start, afterDrag, afterLift;
    Vector3 forwardBefore, forwardAfter;
    int classCountBefore = 0, classCountAfter = 0;
    EntityHandle copy = 0;
    Vector3 copyAt;
    int pathPoints = -1;
    std::vector<Vector3> path;
    std::vector<Vector3> pathAfterDrag;
    Vector3 anchorAfterDrag;
    int gap[2] = {0, 0};  // a pixel between the path's first two points
    std::string savePath;
    int saved = -1;
    int screen[2] = {0, 0};  // the ship's window pixels at a phase's start
    static constexpr int kDone = 99;

    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 4000) phase = kDone;
        return since;
    }
    void Next() {
        // The camera switch runs between the opening and the ship's placing.
        phase = phase == 0 ? 10 : phase + 1;
        phaseStart = updates;
    }
};
EditScript* s_edit = nullptr;
struct TableScript;
TableScript* s_tables = nullptr;
struct RecordScript;
RecordScript* s_record = nullptr;
struct NetworkScript;
NetworkScript* s_network = nullptr;

Craft* ShipOf(EntityHandle h) { return dynamic_cast<Craft*>(HandleToLiveGameObject(h)); }

int CountOfClass(const std::string& odf) {
    int n = 0;
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDead() && c->GetOdfName() && odf == c->GetOdfName()) ++n;
    return n;
}

bool ProjectShip(const Craft& c, int out[2]) {
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return false;
    const Vector2 p = camera->ProjectToScreen(c.GetPosition());
    out[0] = int(std::lround(p.x));
    out[1] = int(std::lround(p.y));
    return true;
}

// A left or right press at (x, y), a move in two steps by (dx, dy), the
// release: over the updates from `at` on.
void Drag(const EditScript& s, int since, int at, uint8_t button, int dx, int dy) {
    const int x = s.screen[0], y = s.screen[1];
    if (since == at) PushMotion(s.window, x, y);
    if (since == at + 3) PushMouseButton(s.window, button, true, x, y);
    if (since == at + 6) PushMotion(s.window, x + dx / 2, y + dy / 2);
    if (since == at + 9) PushMotion(s.window, x + dx, y + dy);
    if (since == at + 12) PushMouseButton(s.window, button, false, x + dx, y + dy);
}

void Click(uint32_t window, int since, int at, int x, int y) {
    if (since == at) PushMotion(window, x, y);
    if (since == at + 3) PushMouseButton(window, SDL_BUTTON_LEFT, true, x, y);
    if (since == at + 5) PushMouseButton(window, SDL_BUTTON_LEFT, false, x, y);
}

void Chord(uint32_t window, int since, int at, SDL_Scancode key, SDL_Keycode sym) {
    if (since == at) PushKey(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
    if (since == at + 2) PushKey(window, key, sym, true, KMOD_LCTRL);
    if (since == at + 4) PushKey(window, key, sym, false, KMOD_LCTRL);
    if (since == at + 6) PushKey(window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
}

void DriveEdit(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_edit) return;
    EditScript& s = *s_edit;
    const int since = s.Step();
    OverViewImp* screen = GetMainOverview();
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    Craft* ship = ShipOf(s.ship);
    switch (s.phase) {
        case 0:
            // Control T: the tactical camera, which looks across the map
            // (the editor's parabolic one looks straight down).
            if (s.updates < 30 || !screen || !camera) break;
            s.editorMode = g_Program.IsEditorMode();
            if (!s.editorMode) {
                s.phase = EditScript::kDone;
                break;
            }
            s.parabolicFirst = g_cameraKind == CAMERA_KIND_PARABOLIC;
            s.Next();
            break;
        case 10:
            Chord(s.window, since, 1, SDL_SCANCODE_T, SDLK_t);
            if (since == 12) s.phase = 1, s.phaseStart = s.updates;
            break;
        case 1: {
            s.tacticalAfter = g_cameraKind == CAMERA_KIND_TACTICAL;
            // A fleet ship of team 1 in front of the camera, inside the map.
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                    c->GetClass().m_hidden || c->GetTeam() != 1)
                    continue;
                s.ship = c->GetHandle();
                s.shipClass = c->GetOdfName();
                break;
            }
            ship = ShipOf(s.ship);
            if (!ship) {
                s.phase = EditScript::kDone;
                break;
            }
            // A clear place near the middle of the playable area, the
            // camera looking at it.
            const Terramap& map = GetTerramap();
            const Vector3 middle((map.playMinX + map.playMaxX) * 0.5f, (map.playMinY + map.playMaxY) * 0.5f,
                                 (map.playMinZ + map.playMaxZ) * 0.5f);
            Vector3 clear = middle;
            for (int k = 0; k < 25; ++k) {
                const Vector3 at =
                    middle + Vector3(float(k % 5 - 2) * 900.0f, 0.0f, float(k / 5 - 2) * 900.0f);
                bool alone = true;
                for (GameObject* o = GameObject::GetFirst(); o && alone; o = o->GetNextObject())
                    alone = o == ship || o->IsDead() ||
                            Vector3DistanceSquared(o->GetPosition(), at) >
                                double(1200.0f + o->GetRadius()) * (1200.0f + o->GetRadius());
                if (alone) {
                    clear = at;
                    break;
                }
            }
            ship->SetPosition(clear);
            if (GameCamera* game = GetGameCameraManager().GetCurrent())
                game->LookAtPoint(ship->GetPosition());
            s.start = ship->GetPosition();
            s.forwardBefore = ship->GetMatrix().GetRow(2);
            s.classCountBefore = CountOfClass(s.shipClass);
            s.Next();
            break;
        }
        case 2:  // dragged to the right: the horizontal plane
            if (since == 2 && ship) ProjectShip(*ship, s.screen);
            if (since == 2) s.start = ship ? ship->GetPosition() : Vector3();
            Drag(s, since, 4, SDL_BUTTON_LEFT, 80, 0);
            if (since == 24) {
                if (ship) s.afterDrag = ship->GetPosition();
                s.Next();
            }
            break;
        case 3:  // with Control, dragged up: the vertical plane
            if (since == 2 && ship) ProjectShip(*ship, s.screen);
            if (since == 3) PushKey(s.window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
            Drag(s, since, 6, SDL_BUTTON_LEFT, 0, -80);
            if (since == 22) PushKey(s.window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
            if (since == 28) {
                if (ship) s.afterLift = ship->GetPosition();
                s.Next();
            }
            break;
        case 4:  // a right drag turns it
            if (since == 2 && ship) ProjectShip(*ship, s.screen);
            Drag(s, since, 4, SDL_BUTTON_RIGHT, 60, 0);
            if (since == 24) {
                if (ship) s.forwardAfter = ship->GetMatrix().GetRow(2);
                s.Next();
            }
            break;
        case 5:  // copied, then pasted away from it
            Chord(s.window, since, 3, SDL_SCANCODE_C, SDLK_c);
            if (since == 12) PushMotion(s.window, s.screen[0] - 160, s.screen[1] + 40);
            Chord(s.window, since, 16, SDL_SCANCODE_V, SDLK_v);
            if (since == 30) {
                s.classCountAfter = CountOfClass(s.shipClass);
                if (screen->GetSelectionCount() == 1 && screen->GetSelectionHandles()[0] != s.ship)
                    s.copy = screen->GetSelectionHandles()[0];
                if (Craft* copy = ShipOf(s.copy)) s.copyAt = copy->GetPosition();
                s.Next();
            }
            break;
        case 6: {  // Alt and a click start a path; two clicks add points
            const int y = s.screen[1] + 200 > 700 ? 700 : s.screen[1] + 200;
            if (since == 2) PushKey(s.window, SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_LALT);
            Click(s.window, since, 4, 120, y);
            if (since == 12) PushKey(s.window, SDL_SCANCODE_LALT, SDLK_LALT, false, 0);
            Click(s.window, since, 16, 260, y);
            Click(s.window, since, 26, 400, y);
            if (since == 40) {
                if (const AiPath* path = AiPath::Find("path_0")) {
                    s.pathPoints = path->GetPointCount();
                    s.path = path->GetPoints();
                }
                s.Next();
            }
            break;
        }
        case 7: {  // a right click off the points ends the waypoint path; point 0 dragged down
            AiPath* path = AiPath::Find("path_0");
            if (!path || path->GetPointCount() < 2 || !camera) {
                s.phase = EditScript::kDone;
                break;
            }
            if (since == 2) {
                const Vector2 first = camera->ProjectToScreen(path->GetPoint(0));
                const Vector2 gap = camera->ProjectToScreen((path->GetPoint(0) + path->GetPoint(1)) * 0.5f);
                s.screen[0] = int(std::lround(first.x)), s.screen[1] = int(std::lround(first.y));
                s.gap[0] = int(std::lround(gap.x)), s.gap[1] = int(std::lround(gap.y));
            }
            if (since == 4) PushMotion(s.window, s.gap[0], s.gap[1]);
            if (since == 7) PushMouseButton(s.window, SDL_BUTTON_RIGHT, true, s.gap[0], s.gap[1]);
            if (since == 9) PushMouseButton(s.window, SDL_BUTTON_RIGHT, false, s.gap[0], s.gap[1]);
            Drag(s, since, 14, SDL_BUTTON_LEFT, 0, 60);
            if (since == 34) {
                s.pathAfterDrag = path->GetPoints();
                s.anchorAfterDrag = path->GetAnchor();
                s.Next();
            }
            break;
        }
        case 8: {
            // A hidden path beside it (no key hides one): saved hidden.
            AiPath* hidden = new AiPath("hidden_0");
            hidden->AppendPoint(s.start + Vector3(0.0f, 0.0f, 600.0f));
            hidden->SetVisible(false);
            s.saved = SaveGame(s.savePath.c_str(), "", 2);
            s.phase = EditScript::kDone;
            break;
        }
        default:
            break;
    }
    if (s.phase == EditScript::kDone) g_Program.RequestClose();
    plat::Sleep(2);
}

// The reopened game: what its first updates find.
struct OpenedScript {
    int updates = 0;
    bool shipThere = false, copyThere = false;
    Vector3 shipAt, copyAt;
    int pathPoints = -1;
    std::vector<Vector3> path;
    Vector3 anchor;
    bool hiddenThere = false, hiddenShown = true, pathShown = false;
    EntityHandle ship = 0, copy = 0;
};
OpenedScript* s_opened = nullptr;

void ReadOpened(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_opened) return;
    OpenedScript& s = *s_opened;
    if (++s.updates == 3) {
        if (Craft* ship = ShipOf(s.ship)) s.shipThere = true, s.shipAt = ship->GetPosition();
        if (Craft* copy = ShipOf(s.copy)) s.copyThere = true, s.copyAt = copy->GetPosition();
        if (const AiPath* path = AiPath::Find("path_0")) {
            s.pathPoints = path->GetPointCount();
            s.path = path->GetPoints();
            s.anchor = path->GetAnchor();
            s.pathShown = path->IsVisible();
        }
        if (const AiPath* hidden = AiPath::Find("hidden_0"))
            s.hiddenThere = true, s.hiddenShown = hidden->IsVisible();
        g_Program.RequestClose();
    }
}

class WorldEditProgram : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        if (HasFatalFailure()) return;
        ReadMarkers(true);
    }
    void AfterClose() override {
        ReadMarkers(false);
        StarterProgramFixture::AfterClose();
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        s_edit = nullptr;
        s_tables = nullptr;
        s_record = nullptr;
        s_opened = nullptr;
        s_network = nullptr;
        StarterProgramFixture::TearDown();
    }
    void ReadMarkers(bool marker) { ReadMapEditMarker(m_config, marker); }
    void Reopen(const std::string& commandLine) {
        CloseProgram();
        m_commandLine = commandLine;
        OpenProgram();
    }

    std::string m_commandLine = "-nointro -edit sol/kld_mp04_test_map.ias";
};

float Horizontal(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
float Distance(const Vector3& a, const Vector3& b) { return float(std::sqrt(Vector3DistanceSquared(a, b))); }

TEST_F(WorldEditProgram, DragTurnCopyAndPathSurviveASaveAndItsOpening) {
    EditScript script;
    script.window = FocusGameWindow();
    ASSERT_NE(script.window, 0u);
    script.savePath = (m_config / "edited.sav").string();
    s_edit = &script;
    Program::SetStepValueHook(&DriveEdit, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_edit = nullptr;

    ASSERT_TRUE(script.editorMode) << "-edit with the map-edit extension opens the editor";
    EXPECT_TRUE(script.parabolicFirst) << "the editor opens on the parabolic camera";
    EXPECT_TRUE(script.tacticalAfter) << "Control T switches to the tactical camera";
    ASSERT_NE(script.ship, 0u);
    // Horizontal: the height stays, the ship goes across.
    EXPECT_NEAR(script.afterDrag.y, script.start.y, 0.5f);
    EXPECT_GT(Horizontal(script.afterDrag, script.start), 20.0f);
    // Control: the vertical plane, up as the mouse went up.
    EXPECT_GT(script.afterLift.y, script.afterDrag.y + 20.0f);
    EXPECT_LT(Horizontal(script.afterLift, script.afterDrag),
              0.1f * (script.afterLift.y - script.afterDrag.y));
    // The right drag turned it about its own position.
    const Vector3& a = script.forwardBefore;
    const Vector3& b = script.forwardAfter;
    EXPECT_LT(a.x * b.x + a.y * b.y + a.z * b.z, 0.999f) << "the ship's heading did not change";
    // The copy: one more of its class, selected, away from the original.
    EXPECT_EQ(script.classCountAfter, script.classCountBefore + 1);
    ASSERT_NE(script.copy, 0u);
    EXPECT_GT(Horizontal(script.copyAt, script.afterLift) + std::fabs(script.copyAt.y - script.afterLift.y),
              20.0f);
    // Alt and a click started path_0; the two clicks added a point each.
    ASSERT_EQ(script.pathPoints, 3);
    EXPECT_GT(Horizontal(script.path[1], script.path[0]), 10.0f);
    EXPECT_GT(Horizontal(script.path[2], script.path[1]), 10.0f);
    // Point 0 dragged: it moved on its plane and took the anchor along; the
    // right click before ended the waypoint path, so no loop closed.
    ASSERT_EQ(script.pathAfterDrag.size(), 3u);
    EXPECT_GT(Horizontal(script.pathAfterDrag[0], script.path[0]), 10.0f);
    EXPECT_NEAR(script.pathAfterDrag[0].y, script.path[0].y, 0.5f);
    EXPECT_LT(Distance(script.anchorAfterDrag, script.pathAfterDrag[0]), 0.01f);
    EXPECT_LT(Distance(script.pathAfterDrag[1], script.path[1]), 0.01f);
    ASSERT_EQ(script.saved, 0);

    // Opened again (in play), the game holds what the editor made.
    OpenedScript opened;
    opened.ship = script.ship;
    opened.copy = script.copy;
    Reopen("-nointro " + script.savePath);
    ASSERT_FALSE(HasFatalFailure());
    s_opened = &opened;
    Program::SetStepValueHook(&ReadOpened, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    ASSERT_TRUE(opened.shipThere);
    EXPECT_LT(Horizontal(opened.shipAt, script.afterLift) + std::fabs(opened.shipAt.y - script.afterLift.y),
              5.0f);
    ASSERT_TRUE(opened.copyThere);
    EXPECT_LT(Horizontal(opened.copyAt, script.copyAt), 5.0f);
    EXPECT_EQ(opened.pathPoints, 3);
    ASSERT_EQ(opened.path.size(), 3u);
    EXPECT_LT(Distance(opened.path[0], script.pathAfterDrag[0]), 0.5f);
    EXPECT_LT(Distance(opened.anchor, opened.path[0]), 0.01f) << "the anchor is saved with the path";
    EXPECT_TRUE(opened.pathShown);
    EXPECT_TRUE(opened.hiddenThere);
    EXPECT_FALSE(opened.hiddenShown) << "a hidden path stays hidden in the saved game";
}

}  // namespace

namespace {

// The editor's keys and clicks on the starter map's objects, run by the
// screen's own steps with the controls' values set as the key map sets
// them, in one interface update of the editor.
struct TableScript {
    int updates = 0;
    bool ran = false;
    std::vector<std::string> failures;
    void Expect(bool ok, const std::string& rule) {
        if (!ok) failures.push_back(rule);
    }
};
Vector3 Origin(const GameObject& o) { return o.GetMatrix().GetRow(3); }

// The control's value for one run of the editor keys.
void WithControl(OverViewImp& screen, const char* name, void (*run)(OverViewImp&)) {
    int32_t* value = ControlsGetPointer(name);
    *value = 1;
    run(screen);
    *value = 0;
}
void Keys(OverViewImp& screen) { screen.RunEditorKeys(); }

int LiveCount(const std::string& odf) { return CountOfClass(odf); }

void RunTables(TableScript& t) {
    OverViewImp& screen = *GetMainOverview();
    OverViewSelectionState& sel = screen.SelectionState();
    std::vector<Craft*> ships;
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDying() && !c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) &&
            !c->GetClass().m_hidden && c->GetTeam() == 1)
            ships.push_back(c);
    t.Expect(ships.size() >= 2, "two fleet ships of team 1");
    if (ships.size() < 2) return;
    Craft& a = *ships[0];
    Craft& b = *ships[1];
    const std::string odf = a.GetOdfName();

    // Raise and lower: the whole selection, 50 a press.
    screen.ClearSelection();
    screen.EditorSelectAdd(&a);
    screen.EditorSelectAdd(&b);
    const Vector3 a0 = Origin(a), b0 = Origin(b);
    WithControl(screen, "raise_object", Keys);
    t.Expect(
        std::fabs(Origin(a).y - (a0.y + 50.0f)) < 0.01f && std::fabs(Origin(b).y - (b0.y + 50.0f)) < 0.01f,
        "raise: every selected object 50 up");
    WithControl(screen, "lower_object", Keys);
    WithControl(screen, "lower_object", Keys);
    t.Expect(std::fabs(Origin(a).y - (a0.y - 50.0f)) < 0.01f, "lower: 50 down a press");
    WithControl(screen, "raise_object", Keys);

    // A cut pasted twice moves the same objects; nothing is built.
    const int before = LiveCount(odf);
    WithControl(screen, "cut", Keys);
    const Vector3 centroid = (a.GetPosition() + b.GetPosition()) * 0.5f;
    sel.cursorWorldPoint = centroid + Vector3(300.0f, 0.0f, 0.0f);
    WithControl(screen, "paste", Keys);
    const Vector3 a1 = Origin(a);
    sel.cursorWorldPoint = centroid + Vector3(300.0f, 0.0f, 400.0f);
    WithControl(screen, "paste", Keys);
    t.Expect(LiveCount(odf) == before, "a cut pasted builds nothing");
    t.Expect(std::fabs(Origin(a).x - (a0.x + 300.0f)) < 0.5f &&
                 std::fabs(Origin(a).z - (a0.z + 400.0f)) < 0.5f && std::fabs(a1.z - a0.z) < 0.5f,
             "a cut pasted twice moves the same objects by the cursor each time");
    t.Expect(screen.GetSelectionCount() == 2 && screen.IsHandleSelected(a.GetHandle()) &&
                 screen.IsHandleSelected(b.GetHandle()),
             "the pasted cut is the selection");

    // Not a number under the cursor: nothing moves.
    const Vector3 a2 = Origin(a);
    sel.cursorWorldPoint = Vector3(std::nanf(""), 0.0f, 0.0f);
    WithControl(screen, "paste", Keys);
    t.Expect(Origin(a).x == a2.x && Origin(a).y == a2.y && Origin(a).z == a2.z,
             "a cursor point that is not a number moves nothing");

    // A copy builds new objects at each paste.
    screen.ClearSelection();
    screen.EditorSelectAdd(&a);
    WithControl(screen, "copy", Keys);
    sel.cursorWorldPoint = a.GetPosition() + Vector3(0.0f, 0.0f, -500.0f);
    WithControl(screen, "paste", Keys);
    const EntityHandle copy1 = screen.GetSelectionCount() == 1 ? screen.GetSelectionHandles()[0] : 0;
    sel.cursorWorldPoint = a.GetPosition() + Vector3(0.0f, 0.0f, -900.0f);
    WithControl(screen, "paste", Keys);
    const EntityHandle copy2 = screen.GetSelectionCount() == 1 ? screen.GetSelectionHandles()[0] : 0;
    t.Expect(LiveCount(odf) == before + 2, "a copy pasted twice builds two objects");
    t.Expect(copy1 && copy2 && copy1 != copy2 && copy1 != a.GetHandle(), "each paste selects its new object");

    // Past 2000 copies the paste still builds them, but selects no more.
    {
        OverViewEditState& edit = screen.EditState();
        const std::vector<EntityHandle> kept = edit.clipboard;
        const Vector3 keptCentroid = edit.clipboardCentroid;
        edit.clipboard.assign(2001, a.GetHandle());
        edit.clipboardCentroid = a.GetPosition();
        const int count0 = LiveCount(odf);
        sel.cursorWorldPoint = a.GetPosition() + Vector3(0.0f, 0.0f, 2500.0f);
        WithControl(screen, "paste", Keys);
        t.Expect(LiveCount(odf) == count0 + 2001, "2001 copies pasted are all built");
        t.Expect(screen.GetSelectionCount() == 2000, "only 2000 of them are selected");
        GameObject* left = nullptr;
        for (Craft* c : Craft::GetCraftList())
            if (!c->IsDead() && c->GetOdfName() && odf == c->GetOdfName() && !c->isSelected &&
                Vector3DistanceSquared(c->GetPosition(), sel.cursorWorldPoint) < 1.0)
                left = c;
        t.Expect(left != nullptr, "the copy past the cap stands unselected");
        WithControl(screen, "erase", Keys);
        sel.cursorObject = left;
        if (left) WithControl(screen, "erase", Keys);
        t.Expect(LiveCount(odf) == count0, "the pasted copies erased again");
        edit.clipboard = kept;
        edit.clipboardCentroid = keptCentroid;
    }

    // A clipboard object removed since is skipped by the paste.
    screen.ClearSelection();
    screen.EditorSelectAdd(HandleToLiveGameObject(copy1));
    screen.EditorSelectAdd(HandleToLiveGameObject(copy2));
    WithControl(screen, "cut", Keys);
    if (GameObject* gone = HandleToLiveGameObject(copy1)) gone->Remove();
    sel.cursorWorldPoint = a.GetPosition() + Vector3(800.0f, 0.0f, 0.0f);
    WithControl(screen, "paste", Keys);
    t.Expect(screen.GetSelectionCount() == 1 && screen.GetSelectionHandles()[0] == copy2,
             "the paste skips a removed clipboard object");

    // Erase without a selection: only the object under the cursor goes.
    screen.ClearSelection();
    sel.cursorObject = HandleToLiveGameObject(copy2);
    const int withCopy = LiveCount(odf);
    WithControl(screen, "erase", Keys);
    t.Expect(!HandleToLiveGameObject(copy2) && LiveCount(odf) == withCopy - 1 &&
                 HandleToLiveGameObject(a.GetHandle()),
             "erase with no selection removes only the object under the cursor");

    // A click near a path point grabs the point, not the object behind it.
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    AiPath* probe = new AiPath("probe");
    // Where no point of the map's own paths lies near it on the screen.
    Vector3 point = camera->GetPosition() + camera->m_cameraMatrix.GetRow(2) * 600.0f;
    for (int i = 0; i < 40; ++i) {
        const Vector2 q = camera->ProjectToScreen(point);
        bool clear = true;
        for (const AiPath* other = AiPath::First(); other && clear; other = other->Next())
            for (int32_t k = 0; other != probe && k < other->GetPointCount() && clear; ++k) {
                const Vector3 d = other->GetPoint(k) - camera->GetPosition();
                const Vector3 f = camera->m_cameraMatrix.GetRow(2);
                if (d.x * f.x + d.y * f.y + d.z * f.z <= 1.0f) continue;
                const Vector2 o = camera->ProjectToScreen(other->GetPoint(k));
                clear = std::hypot(o.x - q.x, o.y - q.y) > 40.0f;
            }
        if (clear) break;
        point = point + camera->m_cameraMatrix.GetRow(0) * 40.0f;
    }
    probe->AppendPoint(point);
    // The object behind it, 40 pixels off on the screen: nearer the mouse
    // than the pick distance either way.
    Vector3 behind = camera->GetPosition() + camera->m_cameraMatrix.GetRow(2) * 1400.0f;
    for (int i = 0; i < 200; ++i) {
        const Vector2 p = camera->ProjectToScreen(behind);
        const Vector2 q = camera->ProjectToScreen(point);
        if (std::hypot(p.x - q.x, p.y - q.y) >= 40.0f) break;
        behind = behind + camera->m_cameraMatrix.GetRow(0) * 5.0f;
    }
    b.SetPosition(behind);
    const Vector2 at = camera->ProjectToScreen(point);
    UIFrameworkState& ui = GetUIFrameworkState();
    const int32_t mouse[2] = {ui.mouseX, ui.mouseY};
    ui.mouseX = int32_t(std::lround(at.x));
    ui.mouseY = int32_t(std::lround(at.y));
    sel.cursorObject = &b;
    screen.EditorClick(true, false, false, false, false);
    t.Expect(!screen.GetGrabbedObject() && screen.EditState().editedPath == probe &&
                 screen.EditState().editedPoint == 0,
             "a click near a path point grabs the point");
    screen.EndGrab();
    // Hidden, the path's point is passed over: the object behind it is
    // grabbed.
    probe->SetVisible(false);
    screen.EditorClick(true, false, false, false, false);
    t.Expect(screen.EditState().editedPath != probe && screen.GetGrabbedObject() == &b,
             "a hidden path's point is not picked");
    screen.EndGrab();
    probe->SetVisible(true);
    screen.ClearSelection();

    // An erase while dragging ends the grab; so does a scripted removal.
    // The object stands where no path point (the probe's nor the map's) is
    // near it on the screen: the camera eases on the real clock, so where
    // the map's paths fall depends on the machine's load.
    auto nearAPathPoint = [camera](const Vector3& at) {
        const Vector2 q = camera->ProjectToScreen(at);
        const Vector3 f = camera->m_cameraMatrix.GetRow(2);
        for (const AiPath* path = AiPath::First(); path; path = path->Next())
            for (int32_t k = 0; k < path->GetPointCount(); ++k) {
                const Vector3 d = path->GetPoint(k) - camera->GetPosition();
                if (d.x * f.x + d.y * f.y + d.z * f.z <= 1.0f) continue;
                const Vector2 o = camera->ProjectToScreen(path->GetPoint(k));
                if (std::hypot(o.x - q.x, o.y - q.y) <= 80.0f) return true;
            }
        return false;
    };
    Vector3 alone = camera->GetPosition() + camera->m_cameraMatrix.GetRow(2) * 1400.0f;
    for (int i = 0; i < 400 && nearAPathPoint(alone); ++i)
        alone = alone - camera->m_cameraMatrix.GetRow(0) * 10.0f;
    b.SetPosition(alone);
    const Vector2 onB = camera->ProjectToScreen(b.GetPosition());
    ui.mouseX = int32_t(std::lround(onB.x));
    ui.mouseY = int32_t(std::lround(onB.y));
    sel.cursorObject = &b;
    screen.EditorClick(true, false, false, false, false);
    t.Expect(screen.GetGrabbedObject() == &b, "a click on an object alone grabs it");
    // The erase frees the object: only its handle is asked after it.
    const EntityHandle erased = b.GetHandle();
    {
        int32_t* hold = ControlsGetPointer("left_hold");
        int32_t* erase = ControlsGetPointer("erase");
        *hold = 1;
        *erase = 1;
        screen.EditorDragStep();
        *erase = 0;
        *hold = 0;
    }
    t.Expect(!screen.GetGrabbedObject() && screen.EditState().grabbed == 0 && !HandleToLiveGameObject(erased),
             "erase during a drag removes the grabbed object and ends the grab");
    ui.mouseX = mouse[0];
    ui.mouseY = mouse[1];
    sel.cursorObject = &a;
    screen.EditorClick(true, false, false, false, false);
    a.Remove();
    {
        int32_t* hold = ControlsGetPointer("left_hold");
        *hold = 1;
        screen.EditorDragStep();
        *hold = 0;
    }
    t.Expect(screen.EditState().grabbed == 0, "a scripted removal during a drag ends the grab");

    // A path a command follows: deleted, the command lets it go and ends.
    Craft* follower = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDead() && !c->IsDying() && !c->IsPlanet() && !c->IsStation() && c->GetTeam() == 1)
            follower = c;
    t.Expect(follower != nullptr, "a ship to follow the path");
    if (follower) {
        probe->AppendPoint(point + Vector3(500.0f, 0.0f, 0.0f));
        // As the order's execution gives it.
        follower->SetCommand(AiCmdInfo(CMD_GO, probe, false, false));
        t.Expect(follower->GetNewOrder().wherePtr == probe || follower->GetCurrentCommand().wherePtr == probe,
                 "the command follows the path");
        DeleteEditedPath(probe);
        t.Expect(!AiPath::Find("probe"), "the path is deleted");
        t.Expect(
            follower->GetNewOrder().wherePtr == nullptr && follower->GetCurrentCommand().wherePtr == nullptr,
            "no command keeps the deleted path");
        t.Expect(follower->GetNewOrder().what != CMD_GO && follower->GetCurrentCommand().what != CMD_GO,
                 "the command that followed it ends");
    }
    t.ran = true;
}

void DriveTables(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_tables) return;
    TableScript& t = *s_tables;
    if (++t.updates == 40) {
        RunTables(t);
        g_Program.RequestClose();
    }
    if (t.updates > 3000) g_Program.RequestClose();
    plat::Sleep(2);
}

TEST_F(WorldEditProgram, EditorKeysAndClicksKeepToTheirRules) {
    ASSERT_NE(FocusGameWindow(), 0u);
    TableScript tables;
    s_tables = &tables;
    Program::SetStepValueHook(&DriveTables, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_tables = nullptr;
    ASSERT_TRUE(tables.ran);
    for (const std::string& failure : tables.failures) ADD_FAILURE() << failure;
}

}  // namespace

namespace {

// The editor writes the world outside the orders: "-record" records no
// replay of an edited game, and says so.
struct RecordScript {
    int updates = 0;
    bool editor = false;
    bool recording = true;
};

// In a network game the editor's switch is refused, with a log line; back
// on this machine alone it opens.
struct NetworkScript {
    int updates = 0;
    bool editorAtStart = false, editorInNetwork = true, editorAlone = false;
    std::string log;
};

void DriveNetwork(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_network) return;
    NetworkScript& s = *s_network;
    if (++s.updates == 20) {
        s.editorAtStart = g_Program.IsEditorMode();
        SetEditorMode(false);
        Transport* session = Transport::GetSessionTransport();
        NetworkLikeTransport network;
        Transport::SetSessionTransport(&network);
        {
            LogCapture log({&LOG_SYSTEM});
            SetEditorMode(true);
            s.log = log.Finish();
        }
        s.editorInNetwork = g_Program.IsEditorMode();
        Transport::SetSessionTransport(session);
        SetEditorMode(true);
        s.editorAlone = g_Program.IsEditorMode();
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

void DriveRecord(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_record) return;
    if (++s_record->updates == 20) {
        s_record->editor = g_Program.IsEditorMode();
        s_record->recording = g_replayRecorder != nullptr;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

TEST_F(WorldEditProgram, AnEditedGameRecordsNoReplay) {
    Reopen("-nointro -edit -record sol/kld_mp04_test_map.ias");
    ASSERT_FALSE(HasFatalFailure());
    RecordScript script;
    s_record = &script;
    LogCapture log({&LOG_SYSTEM});
    Program::SetStepValueHook(&DriveRecord, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    const std::string text = log.Finish();
    s_record = nullptr;
    ASSERT_TRUE(script.editor);
    EXPECT_FALSE(script.recording) << "no replay recorder in the editor";
    EXPECT_NE(text.find("The editor records no replay"), std::string::npos) << "the refusal is logged";
}

TEST_F(WorldEditProgram, ANetworkGameIsNeverEdited) {
    NetworkScript script;
    s_network = &script;
    Program::SetStepValueHook(&DriveNetwork, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_network = nullptr;
    ASSERT_TRUE(script.editorAtStart) << "-edit opened the editor";
    EXPECT_FALSE(script.editorInNetwork) << "no editor in a network game";
    EXPECT_NE(script.log.find("not a network game"), std::string::npos) << script.log;
    EXPECT_TRUE(script.editorAlone) << "the editor opens again on this machine alone";
}

}  // namespace
