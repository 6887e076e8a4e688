/*
 * Runs the ship control panel: an energy split grid, two fire buttons and a fixed set of command
 * buttons, all acting on the current selection. LoadContents builds the children and places them
 * by the layout; until then the null test on m_triangle makes Update and Draw return at once. Each
 * frame Update must come first, since it sets button states from the selection and records whether
 * a command button is under the cursor. UpdateUnderCursor then lets the grid react only if none
 * was, and Draw shows and clears the grid's highlight. Presses become commands through the palette
 * or a selection-wide energy order.
 */
#include "hud/ControlDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/CommandDef.h"
#include "command/CommandDispatcher.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/EnergyDistribution.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Team.h"
#include "hud/ControlButton.h"
#include "hud/PopupPalette.h"
#include "services/UserProfile.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardContainer.h"
#include "ui/StandardSprite.h"
#include "ui/UIFramework.h"

namespace {

constexpr float kFloorShare = 0.05f;

// A selected object the panel reads: live, not dying.
GameObject* LiveSelected(EntityHandle handle) {
    GameObject* object = HandleToLiveGameObject(handle);
    return object && !object->IsDying() ? object : nullptr;
}

WeaponSystem* WeaponsOf(const GameObject& object) {
    return dynamic_cast<WeaponSystem*>(object.GetSystem(SYSTEM_WEAPONS));
}

bool EditMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

int32_t SelectionHandles(const EntityHandle*& handles) {
    const OverViewImp* overview = GetMainOverview();
    handles = overview ? overview->GetSelectionHandles() : nullptr;
    return overview ? overview->GetSelectionCount() : 0;
}

}  // namespace

// Scales the shares to a sum of 1, lifts those below the floor and takes what that cost evenly
// from the rest: 1, 0, 0 has a deficit of 0.10 and one share above, giving 0.90, 0.05, 0.05.
void NormalizeEnergySplit(float& e, float& s, float& w) {
    const float sum = e + s + w;
    if (std::fabs(1.0f - sum) > 0.0001f) {
        // Dividing by a zero sum would fill the shares with NaN; three zeros stay zero here and
        // leave the function as 0.05 each.
        if (sum == 0.0f)
            e = s = w = 0.0f;
        else
            e /= sum, s /= sum, w /= sum;
    }
    float* v[3] = {&e, &s, &w};
    float deficit = 0.0f;
    int32_t above = 0;
    for (float* x : v) {
        if (*x < kFloorShare) {
            deficit += kFloorShare - *x;
            *x = kFloorShare;
        } else {
            ++above;
        }
    }
    if (above == 0) return;
    const float share = deficit / float(above);
    // A share that would drop to the floor or under by paying keeps its value.
    for (float* x : v)
        if (*x > kFloorShare + share) *x -= share;
}

// Lower is better. Each exactly equal share is worth 3, more than the distances of two splits
// summing to 1 can add up to (at most 2), so exact matches come before closeness; a full match
// scores -9.
float EnergyCellScore(const EnergyCell& cell, float e, float s, float w) {
    const int32_t exact =
        int32_t(cell.engines == e) + int32_t(cell.shields == s) + int32_t(cell.weapons == w);
    return std::fabs(cell.engines - e) + std::fabs(cell.shields - s) + std::fabs(cell.weapons - w) -
           3.0f * float(exact);
}

// ---- EnergyTriangle ----

const char* const EnergyTriangle::kCellKeys[kCells] = {
    "controlHexNone",   "controlHexEngShiWpn", "controlHexEngShi", "controlHexEngWpn",
    "controlHexShiWpn", "controlHexShi",       "controlHexWpn",    "controlHexEng"};

EnergyTriangle::EnergyTriangle(StandardContainer* parent) : StandardComponent(parent) {}

void EnergyTriangle::LoadCells() {
    for (int32_t i = 0; i < kCells; ++i) {
        EnergyCell& cell = m_cells[i];
        cell = EnergyCell();
        InterfaceLayoutRecord record;
        bool read = GetInterfaceLayoutRecord(kCellKeys[i], record);
        // A number the file cannot mean (nan, inf) spoils the line as a
        // missing one does.
        for (float v : record.values) read = read && std::isfinite(v);
        if (!read) {
            LLOG_WARN(LogInterface(), "Unable to load EnergyHexGrid #%d: %s\n", int(i), kCellKeys[i]);
            // The cell stays at its defaults instead of being dropped, so indices keep matching
            // kCellKeys.
            continue;
        }
        const float* v = record.values;
        cell.rect = Rect2f(v[0], v[1], v[2], v[3]);
        cell.engines = v[4], cell.shields = v[5], cell.weapons = v[6];
        std::snprintf(cell.spriteName, sizeof(cell.spriteName), "%s", record.name);
        std::snprintf(cell.highlightName, sizeof(cell.highlightName), "%s", record.second);
        // Normalized like the selection's split in MatchHandles, so that the exact comparison in
        // EnergyCellScore can succeed. Cell 0 keeps its numbers as read.
        if (i > 0) NormalizeEnergySplit(cell.engines, cell.shields, cell.weapons);
        cell.sprite = FindInterfaceSprite("", cell.spriteName);
        cell.highlight = FindInterfaceSprite("", cell.highlightName);
        cell.look.image = cell.spriteName;
        cell.look.Invalidate();
        cell.highlightLook.image = cell.highlightName;
        cell.highlightLook.Invalidate();
    }
}

// Cell 0 is the answer unless some cell scores under 3; on equal scores the lower index wins.
int32_t EnergyTriangle::BestCell(float e, float s, float w) const {
    float best = 3.0f;
    int32_t index = 0;
    for (int32_t i = 0; i < kCells; ++i) {
        const float score = EnergyCellScore(m_cells[i], e, s, w);
        if (score < best) best = score, index = i;
    }
    return index;
}

// Finds the cell for the split that all eligible crafts share. No eligible craft, one of another
// team or two differing splits give 0 with e, s and w at zero, since they are filled only at the
// end.
int32_t EnergyTriangle::MatchHandles(const EntityHandle* handles, int32_t count, float& e, float& s,
                                     float& w) const {
    e = s = w = 0.0f;
    const int32_t team = GetLocalPlayerTeam();
    bool found = false;
    float split[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < count; ++i) {
        const GameObject* object = LiveSelected(handles[i]);
        if (!object || !object->GetSystem(SYSTEM_SHIELDS) || !object->GetSystem(SYSTEM_ENGINES) ||
            !object->GetSystem(SYSTEM_WEAPONS) || !object->GetEnergyDistribution())
            continue;
        if (object->GetTeam() != team) return 0;
        const float* t = object->GetEnergyDistribution()->m_target;
        const float mine[3] = {t[EnergyDistribution::ENGINES], t[EnergyDistribution::SHIELDS],
                               t[EnergyDistribution::WEAPONS]};
        if (!found) {
            std::copy(mine, mine + 3, split);
            found = true;
        } else if (mine[0] != split[0] || mine[1] != split[1] || mine[2] != split[2]) {
            return 0;
        }
    }
    if (!found) return 0;
    // Done only after comparing the raw targets, and by the same rule as the cells: a target of 1,
    // 0, 0 is looked up as 0.90, 0.05, 0.05.
    NormalizeEnergySplit(split[0], split[1], split[2]);
    e = split[0], s = split[1], w = split[2];
    return BestCell(e, s, w);
}

int32_t EnergyTriangle::MatchSelection(float& e, float& s, float& w) const {
    const EntityHandle* handles = nullptr;
    const int32_t count = SelectionHandles(handles);
    return MatchHandles(handles, count, e, s, w);
}

namespace {
int32_t Percent(float v) { return int32_t(std::floor(v * 100.0f + 0.05f)); }
}  // namespace

bool EnergyTriangle::WriteTooltip(LStr& out) const {
    float e, s, w;
    if (MatchSelection(e, s, w) == 0) return false;
    char text[64];
    std::snprintf(text, sizeof(text), "E:%d S:%d W:%d", Percent(e), Percent(s), Percent(w));
    out.Append(text);
    return true;
}

bool EnergyTriangle::WriteVerboseTooltip(LStr& out) const {
    float e, s, w;
    // The result is ignored because the shares are set in every case; without a common split the
    // text shows zeros, whereas the short tooltip is left out.
    MatchSelection(e, s, w);
    char text[96];
    std::snprintf(text, sizeof(text), "Engines:%d%%\n Shields:%d%%\n Weapons:%d%%", Percent(e), Percent(s),
                  Percent(w));
    out.Append(text);
    return true;
}

// x and y are relative to the grid. Borders count as inside, so on a shared edge the lower index
// wins; cell 0 is never hit, which frees 0 to mean no cell.
int32_t EnergyTriangle::CellAt(float x, float y) const {
    for (int32_t i = 1; i < kCells; ++i) {
        const Rect2f& r = m_cells[i].rect;
        if (x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height) return i;
    }
    return 0;
}

// Mind the argument order of the call: weapons come before shields, unlike in the cells. The
// position sent is the centre of the cell, so x 10 with width 20 gives 20.
void EnergyTriangle::ApplyCell(const EnergyCell& cell) {
    // The split is an order for every own craft of the selection.
    SetSelectionEnergyDistribution(cell.engines, cell.weapons, cell.shields,
                                   cell.rect.x + cell.rect.width / 2, cell.rect.y + cell.rect.height / 2);
}

void EnergyTriangle::Update(float dt) {
    if (IsCursorOver()) {
        const Rect2f screen = GetScreenRect();
        const UIFrameworkState& st = GetUIFrameworkState();
        const int32_t cell = CellAt(float(st.cursorX) - screen.x, float(st.cursorY) - screen.y);
        if (cell > 0) {
            // Lasts until the next Draw, which clears it, so the highlight goes out once the
            // cursor leaves.
            m_highlighted = cell;
            // The other button than the radar's command button.
            const bool leftCommands = g_pUserProfile && g_pUserProfile->m_leftClickCommands;
            static UINamedControl s_rightClick("right_click"), s_leftClick("left_click");
            if ((leftCommands ? s_rightClick : s_leftClick).Active()) ApplyCell(m_cells[cell]);
        }
    }
    StandardComponent::Update(dt);
}

void EnergyTriangle::Draw() {
    const EntityHandle* handles = nullptr;
    if (SelectionHandles(handles) == 0 || !m_cells[0].sprite) {
        // Cleared here as well, or a highlight set before the selection emptied would show up
        // later.
        m_highlighted = 0;
        return;
    }
    float e, s, w;
    const int32_t cell = MatchSelection(e, s, w);
    const Rect2f screen = GetScreenRect();
    const Quarn3D_Color white(1.0f, 1.0f, 1.0f);
    if (m_cells[cell].sprite) DrawSpriteStateInRect(m_cells[cell].look, screen, white, 1.0f);
    if (m_highlighted > 0 && m_highlighted < kCells && m_cells[m_highlighted].highlight)
        DrawSpriteStateInRect(m_cells[m_highlighted].highlightLook, screen, white, 1.0f);
    m_highlighted = 0;
}

const char* EnergyTriangle::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    return "EnergyTriangle";
}

// ---- fire buttons ----

Quarn3D_Color StandardFracBar::FirstBarColor(const Quarn3D_Color& normal, const Quarn3D_Color& state) {
    // What the state's colour lacks to reach the normal one: 1.0 against 0.25 gives 0.75, for each
    // channel.
    return Quarn3D_Color(normal.r - state.r, normal.g - state.g, normal.b - state.b);
}

Quarn3D_Color StandardFracBar::LaterBarColor(const Quarn3D_Color& normal, int32_t count) {
    // All later bars together get half the normal colour: with 3 entries each of the two has 0.25.
    // The test on count avoids a division by zero.
    const float k = count > 1 ? 0.5f / float(count - 1) : 0.5f;
    return Quarn3D_Color(normal.r * k, normal.g * k, normal.b * k);
}

// Over the icon of a button in state 0, draws one bar per entry above zero, the fullest first; in
// other states the bars are left out.
void StandardFracBar::Draw() {
    if (IsShownInTree()) StandardButton::Draw();
    if (m_count < 1 || m_buttonState != 0) return;
    SpriteState& state = GetCurrentState();
    Quarn3D_Sprite* sprite = state.sprite;
    if (!sprite) return;
    float entries[kMaxEntries];
    std::copy(m_entries, m_entries + m_count, entries);
    for (int32_t i = 1; i < m_count; ++i)
        if (entries[i] > entries[0]) std::swap(entries[0], entries[i]);
    const Rect2f r = ToSpriteRect(GetScreenRect());
    const Rect2f& t = state.texCoords;
    // The colours are worked out for this draw: the state keeps its own.
    const Quarn3D_Color normal = GetButtonColorNormal();
    const Quarn3D_Color saved = sprite->GetColor();
    const float savedAlpha = sprite->m_alpha;
    auto bar = [&](float entry, const Quarn3D_Color& color) {
        // The bar grows from the bottom: an entry of 0.25 at height 40 starts 30 down and is 10
        // high, with the texture cut alike.
        const float f = std::clamp(entry, 0.0f, 1.0f);
        // Written as a negation so that NaN is skipped too.
        if (!(f > 0.0f)) return;
        sprite->SetColor(color);
        sprite->m_alpha = 1.0f;
        sprite->DrawClipped(r.x, r.y + r.height * (1.0f - f), 0.0f, r.width, r.height * f, t.x,
                            t.y + t.height * (1.0f - f), t.width, t.height * f);
    };
    bar(entries[0], FirstBarColor(normal, state.color));
    const Quarn3D_Color later = LaterBarColor(normal, m_count);
    for (int32_t i = 1; i < m_count; ++i) bar(entries[i], later);
    // The sprite outlives this draw, so its own colour and alpha must be put back.
    sprite->SetColor(saved);
    sprite->m_alpha = savedAlpha;
}

StandardVorlanceButton::StandardVorlanceButton(StandardContainer* parent)
    : StandardFracBar(parent, &FireButtonPressed, 0) {}

// Collects at most kMaxEntries energy pools. One pool of exactly 1.0 makes the button ready, and
// Draw then shows no bars; 0.99 does not count as full.
void StandardVorlanceButton::UpdateFromSelection(const EntityHandle* handles, int32_t count) {
    m_count = 0;
    bool full = false;
    const int32_t team = GetLocalPlayerTeam();
    for (int32_t i = 0; i < count && m_count < kMaxEntries; ++i) {
        const GameObject* object = LiveSelected(handles[i]);
        const WeaponSystem* weapons = object ? WeaponsOf(*object) : nullptr;
        if (!weapons) continue;
        // A craft of another team ends the collection but keeps what came before it.
        if (object->GetTeam() != team) break;
        const float pool = weapons->GetEnergyPool();
        m_entries[m_count++] = pool;
        full = full || pool == 1.0f;
    }
    m_buttonState = full ? 1 : 0;
}

StandardVexonButton::StandardVexonButton(StandardContainer* parent)
    : StandardFracBar(parent, &FireButtonPressed, 1) {}

// While hidden, the button keeps its last total, state and caption.
void StandardVexonButton::UpdateFromSelection(const EntityHandle* handles, int32_t count) {
    if (!IsShownInTree()) return;
    const int32_t team = GetLocalPlayerTeam();
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const GameObject* object = LiveSelected(handles[i]);
        const WeaponSystem* weapons = object ? WeaponsOf(*object) : nullptr;
        if (!weapons) continue;
        if (object->GetTeam() != team) break;
        // Each sum is cut to a whole number at once, so fractions never add up: 3 plus 1.5 fore
        // gives 4, plus 1.5 aft gives 5.
        total = int32_t(float(total) + weapons->GetForeVexonCount());
        total = int32_t(float(total) + weapons->GetAftVexonCount());
    }
    m_total = total;
    // Ready while the selection holds a loaded torpedo: the press and the
    // hotkey then fire.
    m_buttonState = total > 0 ? 1 : 0;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(total));
    SetCaption(text);
    SetLabel(text);
}

// The ids are the values the two fire buttons pass to their base constructor, and the hotkeys in
// ControlDisplay::Update use the same ones; other ids do nothing. Readiness is not tested here.
void FireButtonPressed(StandardButton*, int id) {
    int32_t kind = 0;
    if (id == 0)
        kind = CMD_FIRE_VORLANCE;
    else if (id == 1)
        kind = CMD_FIRE_VEXON;
    else
        return;
    GetPopupPalette().IssueCommand(kind, nullptr, nullptr, 0, 0, false);
}

// ---- ControlDisplay ----

const char* const ControlDisplay::kCommandFiles[kCommandButtons] = {
    "tacticsAggressive.odf", "tacticsNeutral.odf", "tacticsDefensive.odf", "weaponNone.odf",
    "weaponVorlances.odf",   "weaponFull.odf",     "formWall.odf",         "formColumn.odf",
    "formUser.odf",          "triangleFull.odf",   "triangleNone.odf"};

ControlDisplay::ControlDisplay() {
    SetName("ControlDisplay");
    Register(kLayers, kPriority);
}

ControlDisplay::~ControlDisplay() { FreeChildren(); }

void ControlDisplay::PreLoad() {
    m_fireVorlances = ControlsGetPointer("fire_vorlances");
    m_fireVexons = ControlsGetPointer("fire_vexons");
}

void ControlDisplay::LoadContents() {
    FreeChildren();
    m_triangle = new EnergyTriangle(this);
    m_triangle->SetName("controlEnergyTriangle");
    m_triangle->LoadCells();
    AppendChild(m_triangle);
    m_background = new StandardBackground(this);
    m_background->SetName("controlBackground");
    InsertChild(m_background, 0);
    for (int32_t i = 0; i < kCommandButtons; ++i) {
        m_definitions[i] = new CommandDef();
        m_definitions[i]->Load(kCommandFiles[i]);
        m_buttons[i] = new ControlButton(this);
        m_buttons[i]->SetName(kCommandFiles[i]);
        m_buttons[i]->BindDefinition(m_definitions[i], 2);
        AppendChild(m_buttons[i]);
    }
    m_vorlance = new StandardVorlanceButton(this);
    m_vorlance->SetName("controlPanelVorlance");
    AppendChild(m_vorlance);
    m_vexon = new StandardVexonButton(this);
    m_vexon->SetName("controlPanelVexon");
    AppendChild(m_vexon);
    MakeHideButton();
    // The layout is read once all children have names and are in the container; the home position
    // is then taken from the result.
    ReadPanelLayout(*this, kLayoutFile);
    m_hideButton->SetState(false);
    TakeHomeX();
    // A freshly loaded panel slides out of view.
    m_hidden = false, m_slidingIn = false, m_slidingOut = true, m_shown = false;
    m_hideButton->SetState(true);
}

// The buttons point at the definitions, so the children go first. The cleared pointers make Update
// and Draw return early until the next LoadContents.
void ControlDisplay::FreeChildren() {
    // The container deletes its children; the definitions are the panel's.
    DetachAllChildren();
    m_triangle = nullptr, m_background = nullptr, m_vorlance = nullptr, m_vexon = nullptr;
    m_hideButton = nullptr;
    for (int32_t i = 0; i < kCommandButtons; ++i) {
        m_buttons[i] = nullptr;
        delete m_definitions[i], m_definitions[i] = nullptr;
    }
}

void ControlDisplay::Unload() {
    FreeChildren();
    SlidingPanel::Unload();
}

void ControlDisplay::Update(float dt) {
    if (m_loadState != 2 || !m_triangle) return;
    // A button's update may destroy the panel, so this guard is checked before members are used
    // again.
    LSafePointer<StandardComponent> self(this);
    m_hover = false;
    SlideStep(dt);
    if (!m_hidden) {
        const EntityHandle* handles = nullptr;
        const int32_t count = SelectionHandles(handles);
        // Must come before the hotkey tests below, which depend on the button states set here.
        m_vexon->UpdateFromSelection(handles, count);
        m_vorlance->UpdateFromSelection(handles, count);
        GetPopupPalette().CollectSelection(m_selection, 0);
        for (ControlButtonBase* button : m_buttons) {
            button->SetButtonState(button->GetDefinition()->GetAvailability(m_selection, 0));
            if (!button->IsShown()) continue;
            button->Update(dt);
            if (!self) return;
            if (button->IsCursorOver()) m_hover = true;
        }
        if (m_vexon->GetButtonState() != 0 && UIControlActive(m_fireVexons)) FireButtonPressed(m_vexon, 1);
        if (m_vorlance->GetButtonState() != 0 && UIControlActive(m_fireVorlances))
            FireButtonPressed(m_vorlance, 0);
    }
    m_hideButton->Update(dt);
}

void ControlDisplay::UpdateUnderCursor(float dt) {
    if (m_loadState != 2 || !m_triangle) return;
    LSafePointer<StandardComponent> self(this);
    GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    m_background->Update(dt);
    if (!self) return;
    // A click on a command button must not also pick the grid cell beneath it.
    if (!m_hover && !m_hidden) {
        m_triangle->Update(dt);
        if (!self) return;
    }
    m_vorlance->StandardButton::Update(dt);
    if (!self) return;
    m_vexon->StandardButton::Update(dt);
}

void ControlDisplay::Draw() {
    if (EditMode() || m_loadState != 2 || !m_triangle) return;
    m_background->Draw();
    if (!m_hidden) {
        m_triangle->Draw();
        const EntityHandle* handles = nullptr;
        if (SelectionHandles(handles) > 0) {
            m_vorlance->Draw();
            m_vexon->Draw();
        }
        for (ControlButtonBase* button : m_buttons)
            if (button->IsShown()) button->Draw();
    }
    m_hideButton->Draw();
}

// An index out of range changes nothing; the result is null before loading.
EnergyTriangle* ControlDisplay::SetHighlightedCell(int32_t index) {
    if (m_triangle && index >= 0 && index < EnergyTriangle::kCells) m_triangle->SetHighlightedCell(index);
    return m_triangle;
}

// Must run before the next Draw, which resets the highlight to 0 and so leaves nothing to apply.
void ControlDisplay::ApplyHighlightedCell() {
    if (!m_triangle) return;
    const int32_t cell = m_triangle->GetHighlightedCell();
    if (cell > 0 && cell < EnergyTriangle::kCells) EnergyTriangle::ApplyCell(m_triangle->GetCell(cell));
}

ControlDisplay& GetControlDisplay() {
    // Never destroyed: the display lists outlive the interface.
    static ControlDisplay* display = new ControlDisplay();
    return *display;
}
