/*
 * Runs the map editor's menu and its placing tools. A tree of entries is read once from definition
 * files, one level of it is shown, and a key or a click on a row either opens a submenu or selects
 * an object class, which a later click places in the world. PreUpdateEditor drives each editor
 * frame: it builds the tree if needed, takes keys and clicks, then updates placement, the watched
 * particle file and the nebula pane, while Draw paints the result. Team, half-made wormhole pair
 * and shown nebula live in the shared EditorState. Button state from the last frame turns held
 * inputs into single presses, so the order of the steps matters.
 */
#include "editor/EditMenu.h"

#include "editor/ObjectEditDisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "command/OverViewEdit.h"
#include "platform/PlatLocale.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "net/MPMapDescriptor.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "services/Cmdline.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "scene/Quarn3D_Camera.h"
#include "services/SRandom.h"
#include "terrain/AsteroidField.h"
#include "terrain/Nebula.h"
#include "terrain/NebulaInstance.h"
#include "terrain/Wormhole.h"
#include "ui/CursorObject.h"
#include "ui/InterfaceDrawing.h"
#include "ui/StandardInputText.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"
#include "services/Localized_Strings.h"

namespace {

// Made again with the id table: a program opened again in the same process
// compares against its own ids.
struct EditMenuIds {
    MessageId nebula{"EDITOR_NEBULA"};
    // The particle field's text, sent when Enter ends it.
    MessageId particle{"EDITOR_PARTICLE"};
    MessageId button{"SYSTEM_MESSAGE_BUTTON"};
};
const EditMenuIds& Ids() { return CurrentIds<EditMenuIds>(); }

constexpr const char* kRootMenu = "editmenu.odf";
constexpr const char* kDefaultTitle = "Editor Menu";
constexpr size_t kNameChars = 64;
constexpr int32_t kLastTeam = 8;
constexpr int32_t kModeKeys = 12;  // "mode_select_11" is read and never acts
constexpr float kEntryTop = 208.0f;
constexpr float kPlaneDrop = 500.0f;
const Quarn3D_Color kTextColor{1.0f, 1.0f, 1.0f};
const Quarn3D_Color kKeyColor{0.2f, 0.3f, 0.5f};
const Quarn3D_Color kPreviewColor{0.3f, 1.0f, 0.5f};
const Quarn3D_Color kGridColor{0.25f, 0.45f, 0.8f};
const Quarn3D_Color kGuideColor{0.9f, 0.8f, 0.3f};
// Grid spacing of modes 1 to 3 (mode 3 also at the placement height).
constexpr float kGridSpacing[4] = {0.0f, 2000.0f, 500.0f, 500.0f};
constexpr int32_t kMaxGridLines = 400;
constexpr int32_t kMaxGuideLines = 2000;

struct MenuControls {
    // The position in this array is also the entry index given to ChooseEntry and the slot used in
    // m_keyWasDown, so the order has to stay as it is.
    UINamedControl mode[kModeKeys] = {
        UINamedControl("mode_select_0"), UINamedControl("mode_select_1"),  UINamedControl("mode_select_2"),
        UINamedControl("mode_select_3"), UINamedControl("mode_select_4"),  UINamedControl("mode_select_5"),
        UINamedControl("mode_select_6"), UINamedControl("mode_select_7"),  UINamedControl("mode_select_8"),
        UINamedControl("mode_select_9"), UINamedControl("mode_select_10"), UINamedControl("mode_select_11")};
    UINamedControl back{"menu_back"};
    UINamedControl topToBottom{"topToBottom"};
    UINamedControl teamUp{"team_up"};
    UINamedControl teamDown{"team_down"};
    UINamedControl save{"saveMission"};
    UINamedControl grid{"toggleEditGrid"};
    UINamedControl guideLines{"toggleEditModeLines"};
    UINamedControl particles{"edit_spawn_particles"};
    UINamedControl shift{"shift"};
    UINamedControl leftClick{"left_click"};
    UINamedControl rightClick{"right_click"};
    UINamedControl toggleEdit{"toggle_edit_mode"};
};
// Key indices past the mode keys, for the press edges.
enum {
    // Starts where the mode keys end, so that both groups share m_keyWasDown without overlap. A
    // new key goes before kKeyCount, which gives that array its size.
    kKeyBack = kModeKeys,
    kKeyTop,
    kKeyUp,
    kKeyDown,
    kKeySave,
    kKeyGrid,
    kKeyLines,
    kKeyParticles,
    kKeyToggleEdit,
    kKeyCount
};

MenuControls& Controls() {
    static MenuControls c;
    return c;
}

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for letters outside ASCII.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The only thing that tells a submenu from an object: the text ".odf" in the name, in either case.
// An entry written without it is taken as an object class.
bool IsMenuName(const std::string& name) { return Lower(name).find(".odf") != std::string::npos; }

// Builds one entry and, for a menu, its children by recursion. Returns null for an entry that is
// to be left out, and the caller then goes on without it. The result owns its children, while the
// parent link is a plain pointer; it stays valid when the unique_ptr is moved, since the entry
// itself does not move.
std::unique_ptr<EditMenuEntry> Build(const std::string& name, EditMenuEntry* parent, bool loadClasses,
                                     std::vector<std::string>& open) {
    if (!IsBareFileName(name.c_str())) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Editor menu: \"%s\" is not a bare file name; left out\n", name.c_str());
        return nullptr;
    }
    auto entry = std::make_unique<EditMenuEntry>();
    entry->name = name;
    entry->parent = parent;
    // Neutral is inherited downwards: once a menu forces it, everything below is neutral too, and
    // a submenu with forceToNeutral 0 can't switch it off.
    const bool parentNeutral = parent && parent->forcedNeutral;
    if (!IsMenuName(name)) {
        entry->forcedNeutral = parentNeutral;
        entry->odf.SetName(name.c_str());
        // With classes loaded on demand, or with loadClasses false, objectClass stays null here
        // and EntryClass builds it at first use.
        if (entry->odf.Get() && loadClasses && !cfgDEMAND_LOAD_ODFS)
            entry->objectClass = GameObjectClass::BuildRuntimeClassByName(entry->odf.GetName());
        return entry;
    }
    const std::string key = Lower(name);
    // The list holds just the menus on the path from the root to this one, so a menu that names
    // itself or an ancestor is refused and the recursion ends. The same submenu may still appear
    // twice side by side, because its name is taken off again once it is built.
    if (std::find(open.begin(), open.end(), key) != open.end()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Editor menu: \"%s\" names a menu already open above it; left out\n",
             name.c_str());
        return nullptr;
    }
    entry->isMenu = true;
    entry->title = kDefaultTitle;
    ParameterDB file(name.c_str());
    char text[kNameChars + 1] = "";
    if (file.GetString("menuTitle", text, sizeof(text), kDefaultTitle)) entry->title = text;
    int32_t neutral = 0;
    file.GetInt("forceToNeutral", neutral, 0);
    entry->forcedNeutral = neutral != 0 || parentNeutral;
    open.push_back(key);
    // Items are numbered from 1 without gaps: with menuObject1, 2 and 4 in the file, reading stops
    // at the absent 3 and 4 is not seen. A child that Build refuses does not end the list; the
    // later ones move up a row, and so to an earlier key.
    for (int i = 1;; ++i) {
        char k[32];
        std::snprintf(k, sizeof(k), "menuObject%d", i);
        char item[kNameChars + 1] = "";
        if (!file.GetString(k, item, sizeof(item), "") || !item[0]) break;
        if (auto child = Build(item, entry.get(), loadClasses, open))
            entry->entries.push_back(std::move(child));
    }
    open.pop_back();
    return entry;
}

GameObjectClass* EntryClass(EditMenuEntry& e) {
    // The class is kept after the first success. A name that gave no class is tried again at the
    // next call, so callers must test for null.
    if (!e.objectClass && e.odf.Get())
        e.objectClass = GameObjectClass::BuildRuntimeClassByName(e.odf.GetName());
    return e.objectClass;
}

// The handles of the copies the map-high fill made (this session's).
std::vector<EntityHandle>& FillCopies() {
    static std::vector<EntityHandle> copies;
    return copies;
}

// The fill's radius of a nebula or asteroid field class; 0 for others.
float FillRadius(GameObjectClass& c) {
    // A result above 0 also serves as the test for "can be filled" in PlaceSelected and
    // TopToBottom, so a new kind of class given a radius here takes part in both.
    if (auto* field = dynamic_cast<AsteroidFieldClass*>(&c)) return field->m_fieldRadius * 0.65f;
    if (auto* nebula = dynamic_cast<NebulaClass*>(&c))
        return nebula->m_params.blobDensity > 1.0f ? 249.0f : 80.0f;
    return 0.0f;
}

GameObject* BuildFor(GameObjectClass& c, const Matrix34& transform, int32_t team) {
    GameObject* o = c.BuildObject(transform, team, 0, nullptr, false, 0, 0.0f, 0, -1);
    // A mission that is running gets a process for the new object as well. Without a current
    // mission the object is still built and returned.
    if (o)
        if (AiMission* mission = AiMission::GetCurrent()) mission->AddProcessFor(o, 0);
    return o;
}

// The copies of a fill at x, z: from the top down by twice the radius;
// drift from the free-running generator (only this machine edits).
std::vector<GameObject*> Fill(GameObjectClass& c, const Matrix34& at, int32_t team, bool drift,
                              GameObject* source) {
    std::vector<GameObject*> made;
    const Terramap& box = GetTerramap();
    const float radius = FillRadius(c);
    // For a map 1000 high and a radius of 80 this gives floor(1000 / 160) = 6 copies. The first
    // centre lies 80 below the top and each next one 160 lower, before drift.
    const int32_t count = FillCopyCount(box.maxY - box.minY, radius);
    if (count <= 0) return made;
    Vector3 p = at.GetRow(3);
    p.y = box.maxY - radius;
    for (int32_t i = 0; i < count; ++i, p.y -= 2.0f * radius) {
        // The offsets add up, since p itself is moved: each copy strays from the one above it and
        // not from the source's column.
        if (drift) {
            p.x += g_freeRandom->RandSigned() * 0.375f * radius;
            p.y += g_freeRandom->RandSigned() * 0.375f * radius;
            p.z += g_freeRandom->RandSigned() * 0.375f * radius;
        }
        // The source stands for the middle copy, index 3 of 6, so none is built there. The drift
        // above has already been applied, and the copies below go on from that shifted point.
        if (i == count / 2 && source) continue;
        Matrix34 m = at;
        m.SetRow(3, p);
        GameObject* o = BuildFor(c, m, team);
        if (!o) continue;
        // The middle copy is left out of the list on purpose of the rule in TopToBottom: listed
        // copies are erased, and an unlisted one stays and becomes the source of the next fill.
        if (i != count / 2) FillCopies().push_back(o->GetHandle());
        made.push_back(o);
    }
    return made;
}

std::string Format(const char* format, float value, bool times255) {
    char text[32];
    // "%d" needs a real int in the argument list, so the value is cast, which cuts off the
    // fraction: a colour of 0.5 becomes 127.5 and prints as 127. Other formats get the float as a
    // double and pay no heed to times255.
    if (std::strcmp(format, "%d") == 0)
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(times255 ? value * 255.0f : value));
    else
        std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Ties one text field of the pane to one nebula parameter. Just one of the three member pointers
// is set in a row; the code tests f, then i, and takes v without a test, so a row with none set
// would go through a null member pointer. The axis counts only with v.
struct PaneField {
    const char* name;
    const char* format;
    bool colour;
    float NebulaParams::*f;
    int32_t NebulaParams::*i;
    Vector3 NebulaParams::*v;
    int axis;
};
const PaneField kPane[] = {
    {"NebBlobCount", "%6.1f", false, &NebulaParams::blobDensity, nullptr, nullptr, 0},
    {"NebBlobSize", "%d", false, &NebulaParams::blobSize, nullptr, nullptr, 0},
    {"NebBlobSizeVariance", "%d", false, &NebulaParams::sizeVariance, nullptr, nullptr, 0},
    {"NebBlobChaos", "%d", false, &NebulaParams::blobChaos, nullptr, nullptr, 0},
    {"NebPerlinNoiseType", "%d", false, nullptr, &NebulaParams::noiseType, nullptr, 0},
    {"NebPrimaryColorR", "%d", true, nullptr, nullptr, &NebulaParams::primaryColor, 0},
    {"NebPrimaryColorG", "%d", true, nullptr, nullptr, &NebulaParams::primaryColor, 1},
    {"NebPrimaryColorB", "%d", true, nullptr, nullptr, &NebulaParams::primaryColor, 2},
    {"NebSecondaryColorR", "%d", true, nullptr, nullptr, &NebulaParams::secondaryColor, 0},
    {"NebSecondaryColorG", "%d", true, nullptr, nullptr, &NebulaParams::secondaryColor, 1},
    {"NebSecondaryColorB", "%d", true, nullptr, nullptr, &NebulaParams::secondaryColor, 2},
    {"NebAlbedo", "%6.1f", false, &NebulaParams::albedo, nullptr, nullptr, 0},
    {"NebExtinction", "%6.1f", false, &NebulaParams::extinction, nullptr, nullptr, 0},
    {"NebExtentsX", "%d", false, nullptr, nullptr, &NebulaParams::defaultSize, 0},
    {"NebExtentsY", "%d", false, nullptr, nullptr, &NebulaParams::defaultSize, 1},
    {"NebExtentsZ", "%d", false, nullptr, nullptr, &NebulaParams::defaultSize, 2},
    {"NebSpriteSize", "%6.1f", false, &NebulaParams::spriteSize, nullptr, nullptr, 0},
    {"NebSpriteDensity", "%6.1f", false, &NebulaParams::spriteDensity, nullptr, nullptr, 0},
    {"NebPerlinScale", "%d", false, nullptr, &NebulaParams::perlinScale, nullptr, 0},
    {"NebPerlinLayer", "%d", false, nullptr, &NebulaParams::perlinOctaves, nullptr, 0},
    {"NebPerlinTiling", "%d", false, &NebulaParams::perlinTiling, nullptr, nullptr, 0},
};

// Returns a reference, so the same call reads a component when the pane is filled and writes it
// when the pane is applied. Any axis other than 0 or 1 means z.
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The default font's line height, interface pixels.
float FontHeight() { return std::max(WidgetLineHeight(nullptr), 1.0f); }
// Entry i's row: (i + 1) x font height + 3 i + 208.
float EntryY(size_t i) {
    // With a font 16 high, row 0 starts at 16 + 0 + 208 = 224 and row 2 at 48 + 6 + 208 = 262.
    // Drawing, the click test and the back button's place all use this, so rows and clicks stay in
    // step.
    return (static_cast<float>(i) + 1.0f) * FontHeight() + 3.0f * static_cast<float>(i) + kEntryTop;
}

}  // namespace

std::unique_ptr<EditMenuEntry> BuildEditMenu(const char* name, EditMenuEntry* parent, bool loadClasses) {
    std::vector<std::string> open;
    // Seeds the open list with the menus above the given parent, so a branch built on its own is
    // checked for loops as in a full build. The new entry points to the parent but is not added to
    // its entries; that is left to the caller.
    for (EditMenuEntry* p = parent; p; p = p->parent)
        if (p->isMenu) open.push_back(Lower(p->name));
    return Build(name ? name : "", parent, loadClasses, open);
}

// Teams run from 0 to 8 and wrap round at both ends: up from 8 gives 0, down from 0 gives 8.
int32_t EditorTeamUp(int32_t team) { return team + 1 > kLastTeam ? 0 : team + 1; }
int32_t EditorTeamDown(int32_t team) { return team - 1 < 0 ? kLastTeam : team - 1; }

std::string EditMenuKeyLabel(int32_t index) {
    return index >= 0 && index < EditMenu::kEntryKeys ? "F" + std::to_string(index + 1) : std::string();
}

int32_t FillCopyCount(float mapHeight, float radius) {
    // A class that can't be filled has radius 0, and the division below needs a finite radius
    // above 0. A map height that is not finite also ends here, with the same message.
    if (!std::isfinite(radius) || radius <= 0.0f || !std::isfinite(mapHeight)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Editor fill: radius %g gives no copies\n", static_cast<double>(radius));
        return 0;
    }
    // Worked out in double and capped before the cast, so a tiny radius can't give a number too
    // large for int32_t. A negative height gives a value below 0 and so no copies.
    const double n = std::floor(static_cast<double>(mapHeight) / (2.0 * radius));
    if (n <= 0.0) return 0;
    return n > kMaxFillCopies ? kMaxFillCopies : static_cast<int32_t>(n);
}

EditorState& GetEditorState() {
    static EditorState state;
    return state;
}

EditMenu& GetEditMenu() {
    static EditMenu menu;
    return menu;
}

EditMenu::EditMenu() {
    SetName("EditMenu");
    Register(kLayers, kPriority);
    // Pressed indexes this without a range check, so it needs its full size before the first
    // update.
    m_keyWasDown.assign(kKeyCount, false);
}

EditMenu::~EditMenu() = default;

void EditMenu::LoadContents() { LoadXmlFile("editor.xml"); }

void EditMenu::Unload() {
    RemovePreview();
    // m_shown and m_selected point into this tree, so they are cleared along with it. With m_built
    // false, the next editor frame reads the menu files again.
    m_root.reset();
    m_shown = nullptr;
    m_selected = nullptr;
    m_built = false;
    DisplayInterface::Unload();
}

void EditMenu::EnsureBuilt() {
    if (m_built) return;
    m_root = BuildEditMenu(kRootMenu, nullptr, true);
    // An empty menu stands in when the root can't be built, so there is still something to show,
    // and m_built is set either way to keep a failed build from being repeated each frame.
    if (!m_root) {
        m_root = std::make_unique<EditMenuEntry>();
        m_root->isMenu = true;
        m_root->title = kDefaultTitle;
    }
    m_built = true;
    ShowMenu(m_root.get());
}

void EditMenu::ShowMenu(EditMenuEntry* menu) {
    if (!menu || !menu->isMenu) return;
    m_shown = menu;
    // The back button goes below the last entry; it shows only below the root.
    if (StandardComponent* back = FindChild("BackButton", nullptr)) {
        const Rect2f r = back->GetRegion();
        // With three entries and a font 16 high the button goes to 64 + 9 + 208 + 4 = 285. It has
        // to be placed again for each menu, as the number of rows differs.
        back->SetRegion(Rect2f(r.x, EntryY(menu->entries.size()) + 4.0f, r.width, r.height));
        if (back->IsVisible() != (menu->parent != nullptr)) back->SetHidden(menu->parent == nullptr);
    }
}

// Ends placing but keeps m_selected, so the entry stays highlighted. Choosing it again brings the
// preview back.
void EditMenu::RemovePreview() { m_preview = 0; }

void EditMenu::ResetView() {
    m_gridMode = 0;
    m_guideLines = false;
    // An empty name also stops the rescan that PreUpdateEditor does each frame for a watched file.
    m_particleFile.clear();
    m_particleSeen = false;
}

void EditMenu::Back() {
    RemovePreview();
    if (m_shown && m_shown->parent) ShowMenu(m_shown->parent);
}

void EditMenu::ChooseEntry(int32_t index) {
    if (!m_shown || index < 0 || index >= static_cast<int32_t>(m_shown->entries.size())) return;
    EditMenuEntry& e = *m_shown->entries[static_cast<size_t>(index)];
    RemovePreview();
    // Opening a submenu leaves the earlier selection in place, only without its preview.
    if (e.isMenu) {
        ShowMenu(&e);
        return;
    }
    // A name that is no definition gives no selection.
    if (!EntryClass(e)) {
        m_selected = nullptr;
        return;
    }
    m_selected = &e;
    m_preview = 1;
}

std::vector<GameObject*> EditMenu::PlaceSelected(const Matrix34& transform, bool shift) {
    std::vector<GameObject*> made;
    if (!m_selected) return made;
    GameObjectClass* c = EntryClass(*m_selected);
    if (!c) return made;
    // A neutral entry goes to team 0 whatever team the editor shows.
    const int32_t team = m_selected->forcedNeutral ? 0 : GetEditorState().team;
    // Shift fills the map's height instead of placing one object, and only for neutral entries
    // with a fill radius. No source is passed, so the middle copy is built too, and the height of
    // the clicked point is not used.
    if (shift && m_selected->forcedNeutral && FillRadius(*c) > 0.0f)
        return Fill(*c, transform, 0, false, nullptr);
    GameObject* o = BuildFor(*c, transform, team);
    if (!o) return made;
    made.push_back(o);
    if (Wormhole* w = AsWormhole(o)) {
        EditorState& s = GetEditorState();
        // Wormholes are joined in pairs: the first one placed is remembered by handle, the second
        // becomes its partner and the memory is cleared. If the first has gone in the meantime,
        // its handle gives no live object and the new wormhole becomes the waiting one.
        Wormhole* pending = AsWormhole(HandleToLiveGameObject(s.pendingWormhole));
        if (pending && pending != w) {
            pending->SetPartner(w);
            s.pendingWormhole = 0;
        } else {
            s.pendingWormhole = w->GetHandle();
        }
    }
    return made;
}

void EditMenu::TopToBottom() {
    // Copies of the last fill go first, so that pressing the key again replaces them and does not
    // stack new ones on top. Handles of objects that no longer live are passed over.
    for (EntityHandle h : FillCopies())
        if (GameObject* o = HandleToLiveGameObject(h)) {
            if (OverViewImp* screen = GetMainOverview()) {
                screen->EraseObjects({h});
            } else {
                o->Remove();
                o->Cleanup();
                delete o;
            }
        }
    // Must come before the fills below, which add their own handles to this list.
    FillCopies().clear();
    std::vector<GameObject*> sources;
    // The sources are gathered before anything is built, because Fill creates objects, and walking
    // the object list at the same time could take the new copies as sources.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (!o->IsDead() && FillRadius(o->GetClass()) > 0.0f) sources.push_back(o);
    for (GameObject* o : sources) Fill(o->GetClass(), o->GetMatrix(), o->GetTeam(), true, o);
}

// True only in the frame in which the key goes down. Each call stores the new state, so a key
// should be asked once a frame, and the call must stand first in a condition so that it isn't
// skipped.
bool EditMenu::Pressed(int32_t index, bool active) {
    const bool was = m_keyWasDown[static_cast<size_t>(index)];
    m_keyWasDown[static_cast<size_t>(index)] = active;
    return active && !was;
}

void EditMenu::HotKeys() {
    MenuControls& c = Controls();
    if (Pressed(kKeySave, c.save.Active())) SaveMapAs();
    if (Pressed(kKeyBack, c.back.Active())) Back();
    if (Pressed(kKeyTop, c.topToBottom.Active())) TopToBottom();
    if (Pressed(kKeyGrid, c.grid.Active())) m_gridMode = (m_gridMode + 1) % 4;
    // Particles need a camera as well as a point, as the effect starts close to the eye.
    if (Pressed(kKeyParticles, c.particles.Active()) && !m_particleFile.empty()) {
        GameCamera* camera = GetGameCameraManager().GetCurrent();
        Vector3 point;
        if (camera && PlacementPoint(point)) SpawnParticles(camera->GetEyePosition(), point);
    }
    EditorState& s = GetEditorState();
    if (Pressed(kKeyUp, c.teamUp.Active())) s.team = EditorTeamUp(s.team);
    if (Pressed(kKeyDown, c.teamDown.Active())) s.team = EditorTeamDown(s.team);
    // The key state is updated for all mode keys, but only those below kEntryKeys choose a row.
    for (int32_t i = 0; i < kModeKeys; ++i)
        if (Pressed(i, c.mode[i].Active()) && i < kEntryKeys) ChooseEntry(i);
}

// Finds where a new object would go, trying three ways in turn: on the object under the cursor, on
// a level plane for a camera of kind 1, or ahead of the camera. The preview, the placing click,
// the particles and grid mode 3 all ask here. When it returns false, out is unchanged.
bool EditMenu::PlacementPoint(Vector3& out) {
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    if (!camera) return false;
    const UIFrameworkState& ui = GetUIFrameworkState();
    // On the object under the cursor: where the cursor ray enters its
    // sphere; when the ray passes by (the pick allows some pixels), the
    // sphere's point nearest the ray.
    const Quarn3D_Camera* view = GetInterfaceCamera();
    if (GameObject* under = view ? GetCursorObject() : nullptr) {
        Vector3 dir;
        view->ScreenRayToHeight(InterfaceToViewport(*view, ui.cursorX, ui.cursorY), 0.0f, dir);
        const Vector3 origin = view->GetPosition();
        const Vector3 oc = under->GetPosition() - origin;
        const float along = oc.x * dir.x + oc.y * dir.y + oc.z * dir.z;
        const float r = std::max(under->GetRadius(), 0.0f);
        // The squared distance from the sphere's centre to the ray, by Pythagoras, which holds for
        // a direction of length 1. For a centre at (30, 0, 100) from the eye and a ray along z,
        // along is 100 and miss is 10900 - 10000 = 900.
        const float miss = static_cast<float>(oc.LengthSquared()) - along * along;
        if (Vector3IsFinite(dir) && dir.LengthSquared() > 0.5 && along > 0.0f) {
            // On a hit, the way back from the nearest point to the surface is sqrt(r * r - miss):
            // for a centre 100 straight ahead and radius 10, the point lies at 90.
            Vector3 p = origin + dir * (miss < r * r ? along - std::sqrt(r * r - miss) : along);
            // On a near miss the offset from the centre is shortened to the radius: with the
            // centre at (30, 0, 100) and radius 10, (-30, 0, 0) is scaled by 10 / 30 and the point
            // is (20, 0, 100). Testing miss above 0 keeps the division from being by zero.
            if (miss >= r * r && miss > 0.0f)
                p = under->GetPosition() + (p - under->GetPosition()) * (r / std::sqrt(miss));
            if (Vector3IsFinite(p)) {
                out = p;
                return true;
            }
        }
    }
    if (GameCameraKind(camera) == 1) {
        // The plane lies 500 below the camera's target but not above 0: a target at 200 gives
        // -300, one at 800 gives 0.
        const float height = std::min(camera->GetTargetPosition().y - kPlaneDrop, 0.0f);
        Vector3 p;
        if (!ScreenPointToWorldPlane(p, ui.cursorX, ui.cursorY, 1, height)) return false;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        out = p;
        return true;
    }
    GameObjectClass* c = m_selected ? EntryClass(*m_selected) : nullptr;
    // Three radii ahead leaves room for the object: a class of radius 40 goes 120 away from the
    // eye.
    const float distance = c ? 3.0f * c->GetRadius() : 500.0f;
    const Matrix34& m = camera->GetMatrix();
    out = camera->GetEyePosition() + m.GetRow(2) * distance;
    return true;
}

void EditMenu::UpdateNebulaPane() {
    StandardComponent* pane = FindChild("NebPane", nullptr);
    if (!pane) return;
    OverViewImp* screen = GetMainOverview();
    Nebula* nebula = nullptr;
    if (screen && screen->GetSelectionCount() > 0)
        nebula = AsNebula(HandleToLiveGameObject(screen->GetSelectionHandles()[0]));
    if (pane->IsVisible() != (nebula != nullptr)) pane->SetHidden(nebula == nullptr);
    EditorState& s = GetEditorState();
    // The fields are filled only when another nebula is selected. Filling them each frame would
    // wipe out what the user is typing. The handle is kept when the selection ends, and
    // ReadNebulaPane works on that one.
    if (!nebula || nebula->GetHandle() == s.shownNebula) return;
    s.shownNebula = nebula->GetHandle();
    NebulaParams p = nebula->GetParams();
    for (const PaneField& f : kPane) {
        auto* field = dynamic_cast<StandardInputText*>(FindChild(f.name, nullptr));
        if (!field) continue;
        const float value = f.f ? p.*f.f : f.i ? static_cast<float>(p.*f.i) : Axis(p.*f.v, f.axis);
        field->SetText(Format(f.format, value, f.colour).c_str());
    }
}

void EditMenu::ReadNebulaPane(bool apply) {
    Nebula* nebula = AsNebula(HandleToLiveGameObject(GetEditorState().shownNebula));
    if (!nebula) return;
    auto relight = [nebula] {
        if (auto* instance = dynamic_cast<NebulaInstance*>(nebula->GetRenderInstance()))
            instance->Rebuild(true);
    };
    if (!apply) {
        relight();
        return;
    }
    // Starts from the nebula's present values, so a parameter whose field is absent or holds no
    // number keeps what it had.
    NebulaParams p = nebula->GetParams();
    for (const PaneField& f : kPane) {
        auto* field = dynamic_cast<StandardInputText*>(FindChild(f.name, nullptr));
        if (!field || !field->GetText()) continue;
        const char* end = nullptr;
        double v = plat::ParseDouble(field->GetText(), &end);
        if (end == field->GetText() || !std::isfinite(v)) continue;
        // Turns the 0 to 255 scale of the pane back into 0 to 1: 51 gives 0.2, and 300 is held at
        // 1.
        if (f.colour) v = std::clamp(v / 255.0, 0.0, 1.0);
        if (f.f)
            p.*f.f = static_cast<float>(v);
        else if (f.i)
            p.*f.i = static_cast<int32_t>(v);
        else
            Axis(p.*f.v, f.axis) = static_cast<float>(v);
    }
    nebula->Regenerate(p, false);
    relight();
}

void EditMenu::UpdatePreview() {
    MenuControls& c = Controls();
    if (c.rightClick.Active()) RemovePreview();
    const bool down = c.leftClick.Active();
    const bool released = m_leftWasDown && !down;
    // Stored before the early returns below, or a release would be missed or seen late.
    // PreUpdateEditor reads the old value for its row test, so this method has to run after that
    // test.
    m_leftWasDown = down;
    if (!m_preview || !m_selected) return;
    // Over the menu itself a click chooses, it does not place.
    if (GetUIFrameworkState().cursorContainer.Get() == this) return;
    Vector3 at;
    // Placing happens when the button is let go. The press that chose a row has already set the
    // preview, and its release over the menu is stopped by the test above.
    if (!PlacementPoint(at) || !released) return;
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, at);
    PlaceSelected(m, c.shift.Active());
}

void EditMenu::KeyHandler() {
    // The edit-mode switch, only when the program runs with the editor.
    if (Pressed(kKeyToggleEdit, Controls().toggleEdit.Active()) && g_pCmdline && g_pCmdline->IsEditMode()) {
        ToggleEditorMode();
        if (!g_Program.IsEditorMode() || !m_built) RemovePreview();
    }
    if (Pressed(kKeyLines, Controls().guideLines.Active())) m_guideLines = !m_guideLines;
}

// The key handling runs in play too, so the edit-mode key works in both directions. The menu is
// hidden, and Draw then returns at once, so guide lines switched on here show up only in the
// editor.
void EditMenu::PreUpdatePlay(float) {
    SetHiddenSilently(true);
    GetObjectEditDisplay();  // a closed edit display goes
    KeyHandler();
}

void EditMenu::PreUpdateEditor(float) {
    SetHiddenSilently(false);
    GetObjectEditDisplay();
    KeyHandler();
    EnsureBuilt();
    // A modal panel holds the input (the main screen holding the mouse
    // for a drag is not one).
    const StandardComponent* capture = GetUIFrameworkState().captureDisplay.Get();
    // The switches in KeyHandler and the build have already run by now; hot keys, clicks, placing
    // and the pane wait until the panel lets go.
    if (capture && capture != this && capture != GetMainOverview()) return;
    HotKeys();
    // A click on an entry's row chooses it.
    const UIFrameworkState& ui = GetUIFrameworkState();
    if (m_shown && ui.cursorContainer.Get() == this && Controls().leftClick.Active() && !m_leftWasDown) {
        const Rect2f r = GetScreenRect();
        const float y = static_cast<float>(ui.mouseY) - r.y;
        const float x = static_cast<float>(ui.mouseX) - r.x;
        // ChooseEntry may change m_shown, and the loop then goes on over the new menu's entries.
        // Rows don't overlap, so no second one matches the same y. The gap of 3 between rows
        // chooses nothing.
        for (size_t i = 0; i < m_shown->entries.size(); ++i) {
            const float top = EntryY(i);
            if (x >= 10.0f && x < 250.0f && y >= top && y < top + FontHeight())
                ChooseEntry(static_cast<int32_t>(i));
        }
    }
    UpdatePreview();
    if (!m_particleFile.empty()) RescanParticleFile();
    UpdateNebulaPane();
}

void EditMenu::SetParticleFile(const char* name) {
    const std::string text = name ? name : "";
    OdfId id;
    // Forgetting the last file makes the rescan that follows record a starting state, so a newly
    // named file does not count as changed.
    m_particleSeen = false;
    if (!text.empty() && IsBareFileName(text.c_str()) && id.SetName(text.c_str())) {
        m_particleFile = text;
        RescanParticleFile();
        return;
    }
    if (!text.empty())
        LLOG(LOG_SYSTEM, LOG_WARN, "Editor: \"%s\" names no particle definition\n", text.c_str());
    m_particleFile.clear();
    if (auto* field = dynamic_cast<StandardInputText*>(FindChild("ParticleFileName", nullptr)))
        field->Clear();
}

// Returns true only when a change was found and the definitions were reset. The first look at a
// file just stores its size and time for later comparison.
bool EditMenu::RescanParticleFile() {
    OdfId id;
    if (m_particleFile.empty() || !g_pDataFileSystem || !id.SetName(m_particleFile.c_str())) return false;
    // Copies: a reload rebuilds the index these point into.
    const std::string file = id.GetName();
    const char* listed = ItemCacheGetFolder(file.c_str());
    if (!listed) return false;
    // The folder itself, not the whole tree below the root.
    const std::string folder = listed;
    if (folder == ".") return false;
    LFileSystem::Directory* dir = g_pDataFileSystem->FindDirectory(folder.c_str());
    if (!dir) return false;
    const std::string path = dir->m_path.c_str();
    // Only a folder on disk is scanned again (an archive's members would go).
    LFileSystem::File* f = g_pDataFileSystem->FindFileInDirectory(file.c_str(), path.c_str());
    if (!f || f->m_archive) return false;
    g_pDataFileSystem->Rescan(path.c_str());
    // Looked up again because the scan may have replaced the entry found before, or the file may
    // have gone.
    f = g_pDataFileSystem->FindFileInDirectory(file.c_str(), path.c_str());
    if (!f) return false;
    const bool changed =
        m_particleSeen && (f->m_size != m_particleSize || f->m_writeTimeLow != m_particleTimeLow ||
                           f->m_writeTimeHigh != m_particleTimeHigh);
    // Stored before the return below, so one change on disk sets off one reset.
    m_particleSize = f->m_size;
    m_particleTimeLow = f->m_writeTimeLow;
    m_particleTimeHigh = f->m_writeTimeHigh;
    m_particleSeen = true;
    if (!changed) return false;
    LLOG(LOG_SYSTEM, LOG_LOG, "Editor: %s changed; the definitions are read again\n", file.c_str());
    // The pack holds the definitions as they were at start: loose files from now.
    ParameterPackRelease();
    Quarn3D_ParticleSystemReset();
    return true;
}

int32_t EditMenu::SpawnParticles(const Vector3& camera, const Vector3& point) {
    OdfId id;
    if (m_particleFile.empty() || !id.SetName(m_particleFile.c_str())) return 0;
    if (!Vector3IsFinite(camera) || !Vector3IsFinite(point)) return 0;
    // One hundredth of the way from the eye to the point: with the eye at the origin and the point
    // at (0, 0, 1000), the effect starts at (0, 0, 10).
    const Vector3 at = camera + (point - camera) * 0.01f;
    Vector3 direction = Vector3Normalized(point - camera);
    // The normalised vector is zero when eye and point all but coincide, and up is used in that
    // case. Otherwise its squared length is about 1, so 0.5 separates the two clearly.
    if (direction.LengthSquared() < 0.5) direction = Vector3(0.0f, 1.0f, 0.0f);
    return Quarn3D_CreateParticleSystem(id, at, Vector3Zero, direction, 1.0f);
}

void EditMenu::DrawGrid() {
    if (m_gridMode <= 0 || m_gridMode > 3) return;
    const Terramap& box = GetTerramap();
    const float spacing = kGridSpacing[m_gridMode];
    // Written with a negated comparison so that a NaN bound is refused as well as an empty box.
    if (!(box.maxX > box.minX) || !(box.maxZ > box.minZ)) return;
    float y = 0.0f;
    Vector3 at;
    if (m_gridMode == 3 && PlacementPoint(at)) y = at.y;
    // Lines on the map's box, at most so many each way.
    const float stepX = std::max(spacing, (box.maxX - box.minX) / kMaxGridLines);
    // A wide map gets a coarser grid: at a depth of 400000 and a spacing of 500, the step becomes
    // 400000 / 400 = 1000. The half unit added in the loops lets the line on the far edge be drawn
    // in spite of rounding.
    const float stepZ = std::max(spacing, (box.maxZ - box.minZ) / kMaxGridLines);
    for (float x = box.minX; x <= box.maxX + 0.5f; x += stepX)
        DrawWorldLine(Vector3(x, y, box.minZ), Vector3(x, y, box.maxZ), kGridColor);
    for (float z = box.minZ; z <= box.maxZ + 0.5f; z += stepZ)
        DrawWorldLine(Vector3(box.minX, y, z), Vector3(box.maxX, y, z), kGridColor);
}

void EditMenu::DrawGuideLines() {
    if (!m_guideLines) return;
    // Each object's drop to the map's plane, with a cross at its foot.
    int32_t n = 0;
    // The limit counts objects visited, including dead ones that are skipped, and each object
    // drawn takes three lines.
    for (GameObject* o = GameObject::GetFirst(); o && n < kMaxGuideLines; o = o->GetNextObject(), ++n) {
        if (o->IsDead()) continue;
        const Vector3 p = o->GetPosition();
        if (!Vector3IsFinite(p)) continue;
        const Vector3 foot(p.x, 0.0f, p.z);
        // Keeps the cross visible for small objects and within bounds for huge ones: a radius of 5
        // gives arms of 20, one of 1000 gives 400.
        const float r = std::clamp(o->GetRadius(), 20.0f, 400.0f);
        DrawWorldLine(p, foot, kGuideColor);
        DrawWorldLine(foot - Vector3(r, 0.0f, 0.0f), foot + Vector3(r, 0.0f, 0.0f), kGuideColor);
        DrawWorldLine(foot - Vector3(0.0f, 0.0f, r), foot + Vector3(0.0f, 0.0f, r), kGuideColor);
    }
}

void EditMenu::Draw() {
    if (!IsVisible()) return;
    StandardContainer::Draw();
    const float fh = FontHeight();
    float y = EntryY(0);
    if (m_shown) {
        DrawText("%s", Rect2f(50.0f, 202.0f - fh, 300.0f, fh), 0, kTextColor, 1.0f, nullptr, false,
                 m_shown->title.c_str());
        y = EntryY(m_shown->entries.size());
        for (size_t i = 0; i < m_shown->entries.size(); ++i) {
            const EditMenuEntry& e = *m_shown->entries[i];
            const float row = EntryY(i);
            const std::string key = EditMenuKeyLabel(static_cast<int32_t>(i));
            DrawRect(Rect2f(10.0f, row, 40.0f, fh), kKeyColor, 0.8f, false);
            if (!key.empty())
                DrawText("%s", Rect2f(12.0f, row, 38.0f, fh), 0, kTextColor, 1.0f, nullptr, false,
                         key.c_str());
            std::string label;
            if (e.isMenu) {
                label = "<" + e.title + ">";
            } else if (e.objectClass) {
                // The class is only read here and not built, so an entry loaded on demand shows
                // its plain name until it is first chosen.
                label = e.objectClass->m_unitName[0] ? LocalizedText(e.objectClass->m_unitName) : e.name;
            } else {
                label = e.name;
            }
            const Quarn3D_Color colour = &e == m_selected ? kPreviewColor : kTextColor;
            DrawText("%s", Rect2f(54.0f, row, 300.0f, fh), 0, colour, 1.0f, nullptr, false, label.c_str());
        }
    }
    // Below the entries and the back button.
    DrawText("[TEAM %d]", Rect2f(50.0f, y + 40.0f, 200.0f, fh), 0, kTextColor, 1.0f, nullptr, false,
             GetEditorState().team);
    if (GameCamera* camera = GetGameCameraManager().GetCurrent()) {
        const Vector3 eye = camera->GetEyePosition();
        float px = 0.0f, py = 0.0f, pz = 0.0f;
        Matrix34GetEulerAngles(camera->GetMatrix(), px, py, pz);
        DrawText("CamPos: %.0f,%.0f,%.0f", Rect2f(10.0f, 76.0f, 300.0f, fh), 0, kTextColor, 1.0f, nullptr,
                 false, eye.x, eye.y, eye.z);
        // The angles come in radians; 57.29578 is 180 / pi and turns them into degrees.
        DrawText("CamYPR: %.0f,%.0f,%.0f", Rect2f(10.0f, 109.0f, 300.0f, fh), 0, kTextColor, 1.0f, nullptr,
                 false, py * 57.29578f, px * 57.29578f, pz * 57.29578f);
    }
    DrawGrid();
    DrawGuideLines();
    // The preview: the chosen class's sphere at the placement point.
    if (m_preview && m_selected && m_selected->objectClass) {
        Vector3 at;
        if (PlacementPoint(at)) {
            const float r = std::max(m_selected->objectClass->GetRadius(), 20.0f);
            // Sixteen chords make a level ring: 0.3926991 is 2 pi / 16, so the end of the last one
            // meets the start of the first.
            for (int i = 0; i < 16; ++i) {
                const float a0 = static_cast<float>(i) * 0.3926991f,
                            a1 = static_cast<float>(i + 1) * 0.3926991f;
                DrawWorldLine(at + Vector3(std::cos(a0) * r, 0.0f, std::sin(a0) * r),
                              at + Vector3(std::cos(a1) * r, 0.0f, std::sin(a1) * r), kPreviewColor);
            }
        }
    }
}

// An event with one of the three known ids counts as handled even if its "val" matches nothing.
// Null and all other events go to the base class.
bool EditMenu::HandleEvent(UIEvent* event) {
    if (event && event->GetType() == Ids().nebula) {
        LStr val;
        event->GetString(val, "val");
        if (val.Equals("apply")) ReadNebulaPane(true);
        if (val.Equals("relight")) ReadNebulaPane(false);
        return true;
    }
    if (event && event->GetType() == Ids().particle) {
        LStr val;
        event->GetString(val, "val");
        SetParticleFile(val.c_str());
        return true;
    }
    if (event && event->GetType() == Ids().button) {
        LStr val;
        event->GetString(val, "val");
        const EditorServices& editor = GetEditorServices();
        // The editor's services are optional callbacks, so each is tested before the call and a
        // button without one does nothing.
        if (val.Equals("objectList") && editor.openObjectList) editor.openObjectList();
        if (val.Equals("mapDialog") && editor.openMapDialogs) editor.openMapDialogs();
        if (val.Equals("back")) Back();
        return true;
    }
    return DisplayInterface::HandleEvent(event);
}
