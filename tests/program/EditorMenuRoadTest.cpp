// The scenario editor's road through the real program: "-edit" on the
// starter map (no map-edit marker), SDL keys and clicks pushed into its
// frames, the editor's dialogs drawn on llvmpipe and answered from their
// drawn frames. F1 F1 chooses the cruiser and two clicks place two, a third
// for team 3 after "team_up" twice; the terrain menu's wormhole placed twice
// makes a linked pair, whose link editor Control E opens; Alt and clicks
// make a path that "Path Options" names and makes looping; the map dialog
// sets the title, "Death Match" and the size and its starfield dialog takes
// a known location; "saveMission" writes the map. The map opened headless
// holds all of it and runs the same twice, and a cruiser sent into one end
// of the pair comes out of the other.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "editor/EditMenu.h"
#include "editor/MapDialog.h"
#include "editor/ObjectDialogs.h"
#include "editor/ObjectEditDisplay.h"
#include "rules/Race.h"
#include "ui/StandardInputText.h"
#include "editor/StarfieldDialog.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "platform/PlatDialog.h"
#include "platform/PlatEditorDialog.h"
#include "program/Program.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "support/SdlEvents.h"
#include "terrain/Wormhole.h"
#include "ui/CursorObject.h"
#include "ui/InputControls.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Editor Made Skirmish";
constexpr const char* kPathName = "patrol_loop";

struct RoadScript {
    uint32_t window = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    bool editorMode = false;
    std::string selectedCruiser, selectedWormhole;
    std::vector<EntityHandle> before;  // every object at the start
    std::vector<EntityHandle> cruisers, wormholes;
    std::vector<Vector3> cruiserAt;
    std::set<std::string> pathsBefore;
    std::string newPath;
    int pathPoints = 0;
    bool pathDialogShown = false, mapDialogShown = false, starfieldShown = false;
    int dialogFrames = 0;
    bool paired = false;
    std::pair<int, int> middleAt{0, 0};
    std::string localRace;
    bool cancelKept = false, okWrote = false, unlabelledKept = false;
    int descriptionsBefore = -1, descriptionsAfterF3 = -2;
    std::string menuAfterF2;
    int listOpenings = 0, selectedLines = 0, linesGone = 0, deletedGone = 0;
    bool filteredTeam3 = false, reopenedTeam3 = false;
    EntityHandle team3Cruiser = 0;
    int teamAfterUp = -1, teamAfterDown = -1;
    bool wormholeDialogShown = false, linkKept = false, thirdAlone = false, cursorOnWormhole = false;
    bool placementOnWormhole = false;
    std::pair<int, int> wormholeAt{0, 0};
    std::string wormholeDialogTitle;
    int teamKept = -99;
    std::vector<EntityHandle> deleted;
    std::string saveName, savePath;
    bool saved = false;
    Vector3 starfieldOrigin;
    static constexpr int kDone = 99;

    int Step() {
        // The first update of a phase is 0.
        const int since = ++updates - phaseStart - 1;
        if (updates > 3000) phase = kDone;
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
};
RoadScript* s_road = nullptr;

void Key(uint32_t window, int since, int at, SDL_Scancode key, SDL_Keycode sym,
         SDL_Scancode mod = SDL_SCANCODE_UNKNOWN, SDL_Keycode modSym = 0, uint16_t modBit = 0) {
    if (mod != SDL_SCANCODE_UNKNOWN && since == at) PushKey(window, mod, modSym, true, modBit);
    if (since == at + 2) PushKey(window, key, sym, true, modBit);
    if (since == at + 5) PushKey(window, key, sym, false, modBit);
    if (mod != SDL_SCANCODE_UNKNOWN && since == at + 7) PushKey(window, mod, modSym, false, 0);
}

void Click(uint32_t window, int since, int at, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    if (since == at) PushMotion(window, x, y);
    if (since == at + 3) PushMouseButton(window, button, true, x, y);
    if (since == at + 6) PushMouseButton(window, button, false, x, y);
}

// The definition's name without ".odf".
bool IsOfClass(const GameObject& o, const char* odf) {
    const char* name = o.GetOdfName();
    if (!name) return false;
    const size_t n = std::strlen(odf);
    return std::strncmp(name, odf, n) == 0 && (name[n] == 0 || std::strcmp(name + n, ".odf") == 0);
}

std::vector<EntityHandle> NewObjectsOf(const RoadScript& s, const char* odf) {
    std::vector<EntityHandle> out;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (!o->IsDead() && IsOfClass(*o, odf) &&
            std::find(s.before.begin(), s.before.end(), o->GetHandle()) == s.before.end())
            out.push_back(o->GetHandle());
    return out;
}

// The current camera's ship-description flag (F3 flips it in play).
int ShipDescriptions() {
    const GameCamera* camera = GetGameCameraManager().GetCurrent();
    return camera ? int(camera->IsShipDescriptionShown()) : -1;
}

const char* SelectedName() {
    const EditMenuEntry* e = GetEditMenu().GetSelected();
    return e ? e->name.c_str() : "";
}

// The object edit display of a placed cruiser, opened by the object's own
// editor action: cancelled it changes nothing; OK writes back what the
// fields give.
void EditObjects(RoadScript& s) {
    GameObject* o = s.cruisers.empty() ? nullptr : HandleToLiveGameObject(s.cruisers[0]);
    if (!o) return;
    const Vector3 at = o->GetMatrix().GetRow(3);
    const int32_t team = o->GetTeam();
    for (int32_t val : {2, 1}) {
        o->OpenEditDisplay();
        ObjectEditDisplay* display = GetObjectEditDisplay();
        if (!display || !display->GetField(kOePos) || !display->GetField(kOeTeam)) {
            return;
        }
        // The fields retyped, as the player selects and types over them.
        display->GetField(kOePos)->Clear();
        display->GetField(kOePos)->SetText("9000,50");
        display->GetField(kOeTeam)->Clear();
        display->GetField(kOeTeam)->SetText("blue");
        display->OnButtonMessage(val);
        CloseObjectEditDisplay();
        const Vector3 now = o->GetMatrix().GetRow(3);
        if (val == 2) s.cancelKept = now.x == at.x && now.y == at.y && now.z == at.z && o->GetTeam() == team;
        if (val == 1)
            s.okWrote = std::fabs(now.x - 9000.0f) < 0.01f && std::fabs(now.y - 50.0f) < 0.01f &&
                        // z kept (the map's edge buffer may push it in a little)
                        now.z > at.z - 0.01f && now.z < at.z + 100.0f && o->GetTeam() == team;
    }
    // Back where it was placed, for the opened map's check.
    Matrix34 m = o->GetMatrix();
    m.SetRow(3, at);
    o->SetTransform(m);
    // An object without a label: OK writes nothing back.
    GameObject* other = s.cruisers.size() > 1 ? HandleToLiveGameObject(s.cruisers[1]) : nullptr;
    if (!other) return;
    const std::string label = other->GetName() ? other->GetName() : "";
    const Vector3 otherAt = other->GetMatrix().GetRow(3);
    other->SetName("");
    other->OpenEditDisplay();
    if (ObjectEditDisplay* display = GetObjectEditDisplay(); display && display->GetField(kOePos)) {
        display->GetField(kOePos)->SetText("9000,50");
        display->OnButtonMessage(1);
        CloseObjectEditDisplay();
        const Vector3 now = other->GetMatrix().GetRow(3);
        s.unlabelledKept = now.x == otherAt.x && now.y == otherAt.y && now.z == otherAt.z;
    }
    other->SetName(label.c_str());
}

// Each dialog answered from its second drawn frame, as a player would.
void PlayDialog(plat::EditorDialog& d, int frame, void* context) {
    RoadScript& s = *static_cast<RoadScript*>(context);
    ++s.dialogFrames;
    if (frame != 2) return;
    switch (d.GetResource()) {
        case kPathOptionsResource:
            s.pathDialogShown = true;
            d.Type(kPoName, kPathName);
            d.Click(kPoLooping);
            d.Click(plat::EditorDialog::kOk);
            break;
        case kMapDialogResource:
            s.mapDialogShown = true;
            d.Type(kMdTitle, kTitle);
            d.Type(kMdSlRace, "race-unspecified");  // slot 1: the local race becomes "concord"
            for (int id : {kMdCampaign, kMdDeathMatch, kMdPlanetConquer, kMdEscort, kMdCoOpWave})
                d.SetChecked(id, false);
            d.Click(kMdDeathMatch);
            // The second generated sky.
            if (const plat::EditorControl* bg = d.Find(kMdBackground))
                for (size_t i = 0; i < bg->items.size(); ++i)
                    if (bg->items[i].text == "mbg_ember") d.Choose(kMdBackground, int(i));
            d.Type(kMdWidth, "24000");
            d.Type(kMdHeight, "22000");
            d.Click(kMdStarfield);  // the starfield dialog over this one
            d.Click(plat::EditorDialog::kOk);
            break;
        case kObjectListResource: {
            const plat::EditorControl* list = d.Find(kOlList);
            auto allOfTeam = [&](const char* team) {
                bool all = !list->items.empty();
                for (const plat::EditorListItem& item : list->items)
                    all = all && item.text.find(team) != std::string::npos;
                return all;
            };
            auto listsTeam3Cruiser = [&] {
                for (const plat::EditorListItem& item : list->items)
                    if (EntityHandle(item.data) == s.team3Cruiser) return true;
                return false;
            };
            if (s.listOpenings++ == 0) {
                d.Type(kOlTeam, "3");
                d.Click(kOlTeamFilter);
                s.filteredTeam3 = allOfTeam(", Team 3, ") && listsTeam3Cruiser();
                d.Click(plat::EditorDialog::kOk);
                break;
            }
            // Opened again: the filter holds.
            s.reopenedTeam3 = d.IsChecked(kOlTeamFilter) && allOfTeam(", Team 3, ") && listsTeam3Cruiser();
            d.Click(kOlTeamFilter);  // off: every object
            s.deleted = {s.cruisers[0], s.cruisers[1], s.wormholes[0]};
            const size_t lines = list->items.size();
            for (size_t i = 0; i < list->items.size(); ++i)
                if (std::find(s.deleted.begin(), s.deleted.end(), EntityHandle(list->items[i].data)) !=
                    s.deleted.end())
                    d.SelectItem(kOlList, int(i), true);
            s.selectedLines = int(d.SelectedItems(kOlList).size());
            d.Click(kOlDelete);  // "Delete Items" answers OK without a display
            s.linesGone = int(lines - list->items.size());
            d.Click(plat::EditorDialog::kOk);
            break;
        }
        case kWormholeDialogResource:
            s.wormholeDialogShown = true;
            s.wormholeDialogTitle = d.GetTitle();
            if (GameObject* self = HandleToLiveGameObject(s.wormholes[0]))
                d.Type(kWhPartner, self->GetName() ? self->GetName() : "");
            d.Type(kWhCompatibleTeam, "12");
            d.Click(plat::EditorDialog::kOk);
            break;
        case kStarfieldDialogResource:
            s.starfieldShown = true;
            d.Choose(kSfKnownLocations, 1);  // "Cinder Gate"
            d.Click(plat::EditorDialog::kOk);
            break;
        default:
            d.Click(plat::EditorDialog::kCancel);
    }
}

// The map dialog saves into the data folder's "sol" (the road's own copy).
bool AnswerSave(const plat::FileDialogRequest&, std::string& name, void* context) {
    name = static_cast<RoadScript*>(context)->saveName + ".sol";
    return true;
}

void DriveRoad(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_road) return;
    RoadScript& s = *s_road;
    const int since = s.Step();
    const uint32_t w = s.window;
    switch (s.phase) {
        case 0:
            if (s.updates < 30) break;
            s.editorMode = g_Program.IsEditorMode();
            if (!s.editorMode) {
                s.phase = RoadScript::kDone;
                break;
            }
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
                s.before.push_back(o->GetHandle());
            for (AiPath* p = AiPath::First(); p; p = p->Next())
                if (p->GetLabel()) s.pathsBefore.insert(p->GetLabel());
            s.Next();
            break;
        case 1:  // F3: the Sorvani ships, not the ship descriptions (they yield in editor mode); back
            if (since == 0) s.descriptionsBefore = ShipDescriptions();
            Key(w, since, 0, SDL_SCANCODE_F3, SDLK_F3);
            if (since == 10) {
                s.descriptionsAfterF3 = ShipDescriptions();
                s.menuAfterF2 = GetEditMenu().GetShown() ? GetEditMenu().GetShown()->title : "";
            }
            Key(w, since, 12, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_SCANCODE_LALT, SDLK_LALT,
                KMOD_LALT);
            // F1: the Concord ships; F1: the cruiser
            Key(w, since, 24, SDL_SCANCODE_F1, SDLK_F1);
            Key(w, since, 34, SDL_SCANCODE_F1, SDLK_F1);
            if (since == 46) {
                s.selectedCruiser = SelectedName();
                s.Next();
            }
            break;
        case 2:  // two clicks place two cruisers
            Click(w, since, 0, 560, 260);
            Click(w, since, 14, 700, 420);
            if (since == 30) {
                s.cruisers = NewObjectsOf(s, "concord_cruiser");
                for (EntityHandle h : s.cruisers)
                    if (GameObject* o = HandleToLiveGameObject(h)) s.cruiserAt.push_back(o->GetPosition());
            }
            // "team_up" twice, a third cruiser for team 3, "team_down" twice.
            Key(w, since, 32, SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, SDL_SCANCODE_LCTRL, SDLK_LCTRL,
                KMOD_LCTRL);
            Key(w, since, 44, SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, SDL_SCANCODE_LCTRL, SDLK_LCTRL,
                KMOD_LCTRL);
            if (since == 56) s.teamAfterUp = GetEditorState().team;
            Click(w, since, 58, 880, 300);
            if (since == 72)
                for (EntityHandle h : NewObjectsOf(s, "concord_cruiser"))
                    if (std::find(s.cruisers.begin(), s.cruisers.end(), h) == s.cruisers.end())
                        s.team3Cruiser = h;
            for (int at : {74, 86})
                Key(w, since, at, SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT,
                    KMOD_LSHIFT | KMOD_LCTRL);
            if (since == 73) PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
            if (since == 96) PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
            if (since == 100) {
                s.teamAfterDown = GetEditorState().team;
                s.Next();
            }
            break;
        case 3:  // Alt Backspace: back to the root; F7 terrain; F1 the wormhole
            Key(w, since, 0, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
            Key(w, since, 12, SDL_SCANCODE_F7, SDLK_F7);
            Key(w, since, 22, SDL_SCANCODE_F1, SDLK_F1);
            if (since == 34) {
                s.selectedWormhole = SelectedName();
                s.Next();
            }
            break;
        case 4:  // two wormholes: a pair
            Click(w, since, 0, 480, 180);
            Click(w, since, 14, 760, 200);
            if (since == 30) {
                s.wormholes = NewObjectsOf(s, "wormhole");
                if (s.wormholes.size() == 2) {
                    auto* a = AsWormhole(HandleToLiveGameObject(s.wormholes[0]));
                    auto* b = AsWormhole(HandleToLiveGameObject(s.wormholes[1]));
                    s.paired = a && b && a->GetPartner() == b && b->GetPartner() == a;
                    const Quarn3D_Camera* camera = GetInterfaceCamera();
                    if (a && camera) {
                        const Vector2 p = camera->ProjectToScreen(a->GetPosition());
                        s.wormholeAt = {int(std::lround(p.x)), int(std::lround(p.y))};
                    }
                }
            }
            // The mouse over the first and Control E ("object_dialog"): its
            // link editor (drawn), where itself as partner and team 12 are refused.
            if (since == 32) PushMotion(w, s.wormholeAt.first, s.wormholeAt.second);
            if (since == 38 && !s.wormholes.empty()) {
                GameObject* a = HandleToLiveGameObject(s.wormholes[0]);
                s.cursorOnWormhole = a && GetCursorObject() == a;
                // The placement point stands on the object under the cursor.
                Vector3 p;
                if (a && GetEditMenu().PlacementPoint(p))
                    s.placementOnWormhole = (p - a->GetPosition()).Length() <= a->GetRadius() + 1.0;
            }
            Key(w, since, 40, SDL_SCANCODE_E, SDLK_e, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
            if (since == 54 && s.wormholes.size() == 2) {
                auto* a = AsWormhole(HandleToLiveGameObject(s.wormholes[0]));
                auto* b = AsWormhole(HandleToLiveGameObject(s.wormholes[1]));
                if (a && b) {
                    s.linkKept = a->GetPartner() == b && b->GetPartner() == a;
                    s.teamKept = a->m_ownerTeam;
                }
            }
            // A third starts a pair of its own.
            Click(w, since, 60, 620, 140);
            if (since == 74) {
                const std::vector<EntityHandle> all = NewObjectsOf(s, "wormhole");
                for (EntityHandle h : all)
                    if (std::find(s.wormholes.begin(), s.wormholes.end(), h) == s.wormholes.end())
                        if (Wormhole* third = AsWormhole(HandleToLiveGameObject(h)))
                            s.thirdAlone = !third->GetPartner() && GetEditorState().pendingWormhole == h;
                s.Next();
            }
            break;
        case 5:  // back to the root (no more placing); Alt and a click start a path, two clicks add points
            Key(w, since, 0, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
            if (since == 12) PushKey(w, SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_LALT);
            Click(w, since, 14, 450, 470);
            if (since == 24) PushKey(w, SDL_SCANCODE_LALT, SDLK_LALT, false, 0);
            Click(w, since, 28, 600, 500);
            Click(w, since, 40, 740, 470);
            Click(w, since, 52, 420, 560, SDL_BUTTON_RIGHT);  // the waypoint path is let go
            if (since == 64) {
                for (AiPath* p = AiPath::First(); p; p = p->Next())
                    if (p->GetLabel() && !s.pathsBefore.count(p->GetLabel())) s.newPath = p->GetLabel();
                s.Next();
            }
            break;
        case 6: {  // a middle click on the path's first point: "Path Options"
            if (since > 3) {
                // The press opened the dialog, which renamed the path.
                if (since == 6)
                    PushMouseButton(w, SDL_BUTTON_MIDDLE, false, s.middleAt.first, s.middleAt.second);
                if (since == 14) s.Next();
                break;
            }
            AiPath* path = AiPath::Find(s.newPath.c_str());
            const Quarn3D_Camera* camera = GetInterfaceCamera();
            if (!path || !camera || path->GetPointCount() == 0) {
                s.phase = RoadScript::kDone;
                break;
            }
            s.pathPoints = path->GetPointCount();
            const Vector2 p = camera->ProjectToScreen(path->GetPoint(0));
            Click(w, since, 0, int(std::lround(p.x)), int(std::lround(p.y)), SDL_BUTTON_MIDDLE);
            if (since == 3) s.middleAt = {int(std::lround(p.x)), int(std::lround(p.y))};
            break;
        }
        case 7:  // Control M: the map dialogs
            if (since == 0) {
                PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
                PushKey(w, SDL_SCANCODE_M, SDLK_m, true, KMOD_LCTRL);
            }
            if (since == 3) {
                PushKey(w, SDL_SCANCODE_M, SDLK_m, false, KMOD_LCTRL);
                PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
            }
            if (since == 12) {
                s.starfieldOrigin = GetStarfieldSettings().transform.GetRow(3);
                s.localRace = LocalRace ? LocalRace->name : "";
                EditObjects(s);
                s.Next();
            }
            break;
        case 8:  // Control Backspace: "saveMission"
            Key(w, since, 0, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_SCANCODE_LCTRL, SDLK_LCTRL,
                KMOD_LCTRL);
            if (since == 14) {
                s.saved = fs::exists(s.savePath);
                s.Next();
            }
            break;
        case 9:  // Control O twice: "All Map Objects", filtered, then three lines deleted
        case 10:
            Key(w, since, 0, SDL_SCANCODE_O, SDLK_o, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
            if (since == 14) {
                if (s.phase == 10) {
                    s.deletedGone = 0;
                    for (EntityHandle h : s.deleted)
                        if (!HandleToLiveGameObject(h)) ++s.deletedGone;
                    s.phase = RoadScript::kDone;
                } else {
                    s.Next();
                }
            }
            break;
        default:
            break;
    }
    if (s.phase == RoadScript::kDone) g_Program.RequestClose();
}

// What the opened map holds, read once it has run a frame.
struct OpenedMap {
    bool read = false;
    int cruisersNearPlaced = 0, pairs = 0, pathType = -1, pathPoints = 0, gameType = 0;
    std::string title, background;
    Vector3 starfieldOrigin;
    float width = 0.0f, height = 0.0f;
    std::vector<Vector3> placed;
    int frames = 0;
    // A cruiser sent into the pair's nearer end, and the frame it came out
    // of the other (-1 not yet).
    bool sendTraveller = false;
    EntityHandle traveller = 0, exit = 0;
    int arrivedFrame = -1;
    float exitDistance = -1.0f, startDistance = 0.0f;
    bool ordered = false;
};
OpenedMap* s_opened = nullptr;

// A fleet ship of team 1 goes to the nearer end of the saved pair and is
// ordered into it there (the order the cursor gives over a wormhole; a
// ship standing still does not start on that order alone): the ship
// nearest to an end whose other end stands well away from it.
void SendTraveller(OpenedMap& m) {
    Craft* traveller = nullptr;
    Wormhole* entry = nullptr;
    float best = 0.0f;
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDead() || c->IsDying() || c->IsStation() || c->IsPlanet() || IsEconomyCraft(*c) ||
            c->GetClass().m_hidden || c->GetTeam() != 1)
            continue;
        for (Wormhole* w : Wormhole::GetList()) {
            if (!w->GetPartner()) continue;
            const float near = float((w->GetPosition() - c->GetPosition()).Length());
            const float far = float((w->GetPartner()->GetPosition() - c->GetPosition()).Length());
            if (far > near + 600.0f && (!traveller || near < best)) {
                best = near;
                traveller = c;
                entry = w;
                m.startDistance = far;
            }
        }
    }
    if (!traveller) return;
    m.traveller = traveller->GetHandle();
    m.exit = entry->GetPartner()->GetHandle();
    traveller->SetCommand(AiCmdInfo(CMD_GO, entry->GetPosition(), 0, false));
}

void WatchTraveller(OpenedMap& m) {
    GameObject* c = HandleToLiveGameObject(m.traveller);
    GameObject* exit = HandleToLiveGameObject(m.exit);
    if (!c || !exit || m.arrivedFrame >= 0) return;
    m.exitDistance = (c->GetPosition() - exit->GetPosition()).Length();
    // Near the entry, on its way: into it.
    Wormhole* entry = AsWormhole(exit)->GetPartner();
    if (!m.ordered && entry && (c->GetPosition() - entry->GetPosition()).Length() < 500.0) {
        m.ordered = true;
        c->SetCommand(AiCmdInfo(CMD_WORMHOLE, entry, 0, false));
    }
    if (m.exitDistance < 300.0f) {
        m.arrivedFrame = m.frames;
        g_Program.RequestClose();
    }
}

void ReadOpened(const char* step, void*) {
    if (!s_opened || std::strcmp(step, "PumpMessages") != 0 || !g_Program.IsGameOpen()) return;
    OpenedMap& m = *s_opened;
    ++m.frames;
    if (m.read) {
        WatchTraveller(m);
        return;
    }
    if (m.frames < 2) return;
    m.read = true;
    if (m.sendTraveller) SendTraveller(m);
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDead() && IsOfClass(*c, "concord_cruiser") && c->GetTeam() == 1)
            for (const Vector3& p : m.placed)
                if (std::hypot(c->GetPosition().x - p.x, c->GetPosition().z - p.z) < 60.0f)
                    ++m.cruisersNearPlaced;
    for (Wormhole* w : Wormhole::GetList())
        if (w->GetPartner() && w->GetPartner()->GetPartner() == w) ++m.pairs;
    if (AiPath* p = AiPath::Find(kPathName)) {
        m.pathType = p->pathType;
        m.pathPoints = p->GetPointCount();
    }
    Transport* t = Transport::GetSessionTransport();
    if (GameSetup* setup = t ? t->GetGameSetup() : nullptr)
        if (const MPMapDescriptor* d = setup->GetMapDescriptor()) {
            m.title = d->m_description.c_str();
            m.gameType = d->m_gameTypeMask;
        }
    m.background = GetBackgroundArt() ? GetBackgroundArt() : "";
    m.starfieldOrigin = GetStarfieldSettings().transform.GetRow(3);
    m.width = GetTerramap().maxX - GetTerramap().minX;
    m.height = GetTerramap().maxZ - GetTerramap().minZ;
}

class EditorMenuRoad : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    // The map the road saves goes into a copy of the data folder: in the
    // shared one every other program test running meanwhile would list it
    // among the multiplayer maps (and the set-up screen offers the first).
    fs::path DataFolder() const override { return m_data; }
    void SetUp() override {
        char pattern[] = "/tmp/palisade_data_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_data = pattern;
        fs::copy(PALISADE_DATA_DIR, m_data, fs::copy_options::recursive);
        StarterProgramFixture::SetUp();
    }
    void TearDown() override {
        if (m_randomSeed >= 0) cfg_useRandomSeed = m_randomSeed;
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        plat::SetEditorDialogFrameHook(nullptr, nullptr);
        plat::SetEditorDialogForceDrawn(false);
        plat::SetFileDialogAnswerHook(nullptr, nullptr);
        s_road = nullptr;
        s_opened = nullptr;
        StarterProgramFixture::TearDown();
        if (!m_data.empty()) fs::remove_all(m_data);
    }
    void Reopen(const std::string& commandLine) {
        CloseProgram();
        m_commandLine = commandLine;
        OpenProgram();
    }
    std::string m_commandLine = "-nointro -edit sol/kld_mp04_test_map.sol";
    std::string m_saveName;
    fs::path m_data;
    int m_randomSeed = -1;
};

TEST_F(EditorMenuRoad, PlacedPairedPathedMappedAndSavedThenOpenedHeadless) {
    RoadScript road;
    road.window = FocusGameWindow();
    ASSERT_NE(road.window, 0u);
    // "editor_made" with this run's folder name: runs side by side never meet.
    m_saveName = "editor_made_" + m_config.filename().string();
    road.saveName = m_saveName;
    road.savePath = (m_data / "sol" / (m_saveName + ".sol")).string();
    s_road = &road;
    plat::SetEditorDialogForceDrawn(true);
    plat::SetEditorDialogFrameHook(&PlayDialog, &road);
    plat::SetFileDialogAnswerHook(&AnswerSave, &road);
    Program::SetStepValueHook(&DriveRoad, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);

    ASSERT_TRUE(road.editorMode) << "-edit opens the editor without the map-edit marker";
    EXPECT_EQ(road.menuAfterF2, "Sorvani Ships");
    EXPECT_EQ(road.descriptionsAfterF3, road.descriptionsBefore)
        << "F3's ship descriptions yield to the editor menu";
    EXPECT_EQ(road.selectedCruiser, "concord_cruiser");
    ASSERT_EQ(road.cruisers.size(), 2u) << "two clicks, two cruisers";
    EXPECT_EQ(road.teamAfterUp, 3) << "team_up twice from 1";
    EXPECT_NE(road.team3Cruiser, 0u) << "a click places a cruiser for team 3";
    EXPECT_EQ(road.teamAfterDown, 1) << "team_down twice";
    EXPECT_EQ(road.selectedWormhole, "wormhole");
    ASSERT_EQ(road.wormholes.size(), 2u);
    EXPECT_TRUE(road.paired) << "the second wormhole placed links with the first";
    EXPECT_TRUE(road.thirdAlone) << "a third wormhole starts a new pair";
    EXPECT_TRUE(road.cursorOnWormhole) << "the mouse over the first wormhole";
    EXPECT_TRUE(road.placementOnWormhole) << "the placement point on the object under the cursor";
    EXPECT_TRUE(road.wormholeDialogShown) << "Control E over a wormhole opens its link editor";
    EXPECT_EQ(road.wormholeDialogTitle.rfind("Wormhole: ", 0), 0u) << road.wormholeDialogTitle;
    EXPECT_TRUE(road.linkKept) << "a wormhole is not its own partner";
    EXPECT_EQ(road.teamKept, -1) << "a compatible team outside -1 to 8 is not stored";
    ASSERT_FALSE(road.newPath.empty()) << "Alt and a click start a path";
    EXPECT_GE(road.pathPoints, 3);
    EXPECT_TRUE(road.pathDialogShown);
    EXPECT_TRUE(road.mapDialogShown);
    EXPECT_TRUE(road.starfieldShown);
    EXPECT_EQ(road.localRace, "concord") << "slot 1 without a race";
    EXPECT_TRUE(road.cancelKept) << "the edit display closed with val 2 changes nothing";
    EXPECT_TRUE(road.okWrote) << "val 1: x and y from \"9000,50\", z and the team kept";
    EXPECT_TRUE(road.unlabelledKept) << "an object without a label is not written back";
    EXPECT_GT(road.dialogFrames, 8) << "the dialogs were drawn";
    ASSERT_TRUE(road.saved) << road.savePath;
    // "All Map Objects": team 2 only, also opened again; three lines deleted at once.
    EXPECT_EQ(road.listOpenings, 2);
    EXPECT_TRUE(road.filteredTeam3) << "only team 3, the cruiser placed for it among them";
    EXPECT_TRUE(road.reopenedTeam3);
    EXPECT_EQ(road.selectedLines, 3);
    EXPECT_EQ(road.linesGone, 3);
    EXPECT_EQ(road.deletedGone, 3);

    OpenedMap opened;
    opened.placed = road.cruiserAt;
    // A map opened alone takes a new seed each time unless the game's seed
    // is fixed: fixed, two runs compare.
    m_randomSeed = cfg_useRandomSeed;
    cfg_useRandomSeed = 0;
    const Vector3 origin = road.starfieldOrigin;
    std::vector<std::vector<uint32_t>> sums;
    for (int run = 0; run < 2; ++run) {
        OpenedMap m = opened;
        Reopen("-headless -quitafterframe:600 sol/" + m_saveName + ".sol");
        ASSERT_FALSE(HasFatalFailure());
        s_opened = &m;
        LogCapture log({LogCapture::FindSource("StateChecksum"), &LOG_SYSTEM});
        Program::SetStepHook(&ReadOpened, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_opened = nullptr;
        sums.push_back(LoggedChecksums(log.Finish()));
        SCOPED_TRACE(run);
        ASSERT_TRUE(m.read);
        EXPECT_EQ(m.cruisersNearPlaced, 2) << "the two cruisers, team 1, where they were placed";
        EXPECT_GE(m.pairs, 2) << "the pair is linked both ways";
        EXPECT_EQ(m.pathType, AiPath::TYPE_PATROLLED) << kPathName << " loops";
        EXPECT_GE(m.pathPoints, 3);
        EXPECT_EQ(m.title, kTitle);
        EXPECT_EQ(m.gameType, 2);
        EXPECT_EQ(m.background, "mbg_ember");
        EXPECT_NEAR(m.width, 24000.0f, 1.0f);
        EXPECT_NEAR(m.height, 22000.0f, 1.0f);
        EXPECT_NEAR(m.starfieldOrigin.x, origin.x, 0.01f);
        EXPECT_NEAR(m.starfieldOrigin.z, origin.z, 0.01f);
        EXPECT_GT(std::fabs(origin.x) + std::fabs(origin.z), 1.0f)
            << "the known location moved the star field";
    }
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_GE(sums[0].size(), 600u);
    EXPECT_EQ(sums[0], sums[1]) << "the made map runs the same twice";

    // Through the saved pair: a cruiser sent into one end comes out of the
    // other (a run of its own, the checksum runs stay untouched).
    OpenedMap travel = opened;
    travel.sendTraveller = true;
    Reopen("-headless -quitafterframe:3000 sol/" + m_saveName + ".sol");
    ASSERT_FALSE(HasFatalFailure());
    s_opened = &travel;
    Program::SetStepHook(&ReadOpened, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    s_opened = nullptr;
    ASSERT_NE(travel.traveller, 0u) << "a fleet ship and a linked wormhole in the opened map";
    EXPECT_GT(travel.startDistance, 600.0f) << "the ship starts away from the exit";
    EXPECT_GE(travel.arrivedFrame, 0)
        << "the cruiser never came out of the other end; it is " << travel.exitDistance << " from it";
}

}  // namespace
