/*
 * Runs the battle's communication panel, where a player picks chat recipients, sets stances
 * towards other teams, gives units away and switches allied victory and latency. LoadContents
 * builds the widgets and one row per slot, reads the layout into them and then sets their states
 * from the game setup. Clicks arrive through small free callbacks, which find the panel with
 * GetCommDisplay and call its Press methods. Stances, allied victory, latency and gifts leave a
 * click as net orders, while ApplyDiplomacyOrder and ApplyUnitGift hold the receiving side.
 * Throughout, button state 0 is disabled, 1 is off and 2 is on or chosen.
 */
#include "hud/CommDisplay.h"

#include <algorithm>
#include <cstring>

#include "command/OverView.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "core/LittleEndian.h"
#include "hud/ChatDisplay.h"
#include "hud/SlidingPanel.h"
#include "net/GameSetup.h"
#include "net/NetOrderSimple.h"
#include "net/Transport.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "services/ParameterDB.h"
#include "terrain/Producer.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardSprite.h"
#include "ui/UIFramework.h"

namespace {

// Null while there is no world transport, so callers test the result before they use it.
GameSetup* Setup() {
    Transport* transport = Transport::GetWorldTransport();
    return transport ? transport->GetGameSetup() : nullptr;
}

bool IsComputerSlot(int32_t type) { return type >= 3 && type <= 6; }

// How the first team regards the second; the reverse can differ, so callers ask both ways. Missing
// teams or an index outside the table answer 1, the neutral stance, instead of indexing the table.
int32_t Relation(int32_t from, int32_t to) {
    if (!TeamsExist() || from < 0 || from >= kTeamTableSize || to < 0 || to >= kTeamTableSize) return 1;
    return GetTeam(from)->GetRelation(to);
}

std::string SlotName(GameSetup& setup, int32_t slot) {
    // A peer's name is only ever text, cut to what the row shows.
    const LStr name = setup.GetSlotPlayerName(slot);
    return std::string(name.c_str()).substr(0, PlayerNameText::kMaxChars);
}

// A missing element, "Properties" child or attribute leaves the state as it was, so a sprite set
// earlier stays.
void ReadSprite(const LXMLElement* element, const char* key, SpriteState& state) {
    const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr;
    const char* image = p ? p->GetAttribute(key, "") : "";
    if (*image) {
        state.image = image;
        state.Invalidate();
    }
}

void Advisor(const char* name) { AudioOverlayPlayLocalEvent(AdvisorEventNumber(name)); }

// Returned as a std::string so that callers can join it with + to literals and names.
std::string Key(const char* key) { return LocalizedText(key); }

}  // namespace

// ---- widgets ----

void ToggleButton::Click() {
    // The flip precedes the base click so that a callback reading IsOn(), as PressLatency does,
    // sees the new value. A disabled toggle stays at 0.
    if (m_buttonState != 0) m_buttonState = m_buttonState == 2 ? 1 : 2;
    StandardButton::Click();
}

void ToggleButton::Update(float dt) {
    // The base picks the hover look; the toggle keeps its own state.
    const int state = m_buttonState;
    StandardButton::Update(dt);
    // A 0 from the base is kept. Otherwise the earlier state returns, and a toggle that was 0 and
    // has just been enabled starts at 1, off.
    if (m_buttonState != 0) m_buttonState = state == 0 ? 1 : state;
}

void ToggleButton::Draw() {
    if (!IsShownInTree()) return;
    StandardButton::Draw();
    if (IsOn()) DrawSpriteStateInRect(m_toggle, GetScreenRect(), Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f);
}

void ToggleButton::ReadProperties(const LXMLElement* element) {
    StandardButton::ReadProperties(element);
    ReadSprite(element, "Toggle", m_toggle);
}

const char* ToggleButton::DescribeProperties(UIPropertyDescriber& describer) {
    StandardButton::DescribeProperties(describer);
    return "ToggleButton";
}

void ColorButton::Draw() {
    if (!IsShownInTree()) return;
    const Quarn3D_Color old = m_state.color;
    // The tint is lent to the stored look for the base draw alone and the old colour is put back,
    // so the look does not keep the team's colour.
    m_state.color = m_tint;
    StandardButton::Draw();
    m_state.color = old;
    if (IsOn()) DrawSpriteStateInRect(m_toggle, GetScreenRect(), Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f);
}

// Unlike ToggleButton, the state is put back whatever it was, 0 included: a stance button shows
// the teams' relation, which UpdateStances writes, and not the result of hovering or clicking.
void AllianceButton::Update(float dt) {
    const int state = m_buttonState;
    StandardButton::Update(dt);
    m_buttonState = state;
}

void AllianceButton::Draw() {
    if (!IsShownInTree()) return;
    StandardButton::Draw();
    // The rectangle shows the local team's stance towards the row's team; the marker shows the
    // stance held in return, where it differs.
    if (m_buttonState == 2) DrawRectangle(GetScreenRect(), Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f, true);
    if (m_marker)
        DrawSpriteStateInRect(m_markerSprite, GetScreenRect(), Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f);
}

void AllianceButton::ReadProperties(const LXMLElement* element) {
    StandardButton::ReadProperties(element);
    ReadSprite(element, "Marker", m_markerSprite);
}

const char* AllianceButton::DescribeProperties(UIPropertyDescriber& describer) {
    StandardButton::DescribeProperties(describer);
    return "AllianceButton";
}

void PlayerNameText::SetPlayerName(const char* name) {
    // Null becomes an empty name.
    m_name = std::string(name ? name : "").substr(0, kMaxChars);
}

void PlayerNameText::GetInformation(TextInformation& out) {
    // The text fills the component.
    const Rect2f local = GetLocalRect();
    m_informationArea = Rect2f(0.0f, 0.0f, local.width, local.height);
    out.color = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    // Points into m_name, so the text is good only until the name next changes.
    out.text = m_name.c_str();
}

void TeamNameText::GetInformation(TextInformation& out) {
    // The text fills the component.
    const Rect2f local = GetLocalRect();
    m_informationArea = Rect2f(0.0f, 0.0f, local.width, local.height);
    // Kept in a member because out.text still points at it after this method returns.
    m_text = Key("GUI_POP_COMM_TEAM_PREFIX") + " " + std::to_string(m_number);
    out.color = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    out.text = m_text.c_str();
}

// The table order is the relation's number: 0 enemy, 1 neutral, 2 ally. Other values give null.
// The objects are static, so the pointers stay valid for callers to keep.
const Alliance* AllianceOfRelation(int32_t relation) {
    static const AllianceEnemy enemy;
    static const AllianceNeutral neutral;
    static const AllianceAlly ally;
    static const Alliance* const stances[3] = {&enemy, &neutral, &ally};
    return relation >= 0 && relation < 3 ? stances[relation] : nullptr;
}

// ---- rows ----

namespace {

// The callbacks receive no panel pointer, only the slot, so they reach the panel through
// GetCommDisplay. The row's name button and its select button share this one.
void RowNamePressed(StandardButton* button, int slot) {
    (void)button;
    GetCommDisplay().SelectRow(slot);
}
void RowChatPressed(StandardButton*, int slot) { GetCommDisplay().PressChat(slot); }
// The second argument of PressStance is the relation number, in the same order as the m_stances
// array.
void RowEnemyPressed(StandardButton*, int slot) { GetCommDisplay().PressStance(slot, 0); }
void RowNeutralPressed(StandardButton*, int slot) { GetCommDisplay().PressStance(slot, 1); }
void RowAllyPressed(StandardButton*, int slot) { GetCommDisplay().PressStance(slot, 2); }

}  // namespace

// The row's own name carries its slot, as in "commBarPlayer_3", while its parts have the same
// names in each row. ReadRowLayout relies on those part names to match layout elements to widgets.
CommBar::CommBar(StandardContainer* parent, int32_t slot, bool teamGame, bool allianceGame)
    : StandardContainer(parent), m_slot(slot), m_teamGame(teamGame), m_allianceGame(allianceGame) {
    char name[32];
    std::snprintf(name, sizeof name, "commBarPlayer_%d", int(slot));
    SetName(name);
    m_name = new StandardButton(this, &RowNamePressed, slot);
    m_name->SetName("commBarName");
    m_nameText = new PlayerNameText(this);
    m_nameText->SetName("commBarNameText");
    m_chat = new ToggleButton(this, &RowChatPressed, slot);
    m_chat->SetName("commBarChat");
    m_teamText = new TeamNameText(this);
    m_teamText->SetName("commBarTeamText");
    const ButtonClickCallback stances[3] = {&RowEnemyPressed, &RowNeutralPressed, &RowAllyPressed};
    const char* stanceNames[3] = {"commBarEnemy", "commBarNeutral", "commBarAlly"};
    for (int32_t i = 0; i < 3; ++i) {
        m_stances[i] = new AllianceButton(this, stances[i], slot);
        m_stances[i]->SetName(stanceNames[i]);
    }
    m_select = new ColorButton(this, &RowNamePressed, slot);
    m_select->SetName("commBarSelect");
    for (StandardComponent* c : std::initializer_list<StandardComponent*>{
             m_name, m_nameText, m_chat, m_teamText, m_stances[0], m_stances[1], m_stances[2], m_select})
        AppendChild(c);
}

// Sets the row's starting states from its slot; it must run after the layout is read. Two tests
// are kept apart: m_active (slot type not 0) shows the name, m_occupied shows the team number or
// the stance buttons.
void CommBar::ApplySetup() {
    GameSetup* setup = Setup();
    const int32_t type = setup ? setup->GetSlotType(m_slot) : 0;
    if (setup && type != 0) {
        m_active = true;
        m_team = setup->GetSlotTeam(m_slot);
        m_nameText->SetPlayerName(SlotName(*setup, m_slot).c_str());
        // Chat is disabled for computer slots, and in each row when the local slot is of type 2.
        if (IsComputerSlot(type) || setup->GetSlotType(setup->GetLocalSlot()) == 2) m_chat->SetButtonState(0);
    } else {
        m_name->SetButtonState(0);
        m_chat->SetButtonState(0);
    }
    m_occupied = setup && setup->IsSlotOccupied(m_slot);
    if (m_occupied) {
        // Sides count from 0 but are shown from 1, so side 0 reads as team 1.
        if (m_teamGame) m_teamText->SetTeamNumber(setup->GetSlotSide(m_slot) + 1);
        if (m_allianceGame) UpdateStances();
    } else {
        // UpdateStances leaves state 0 alone, so buttons disabled here stay disabled.
        for (AllianceButton* b : m_stances) b->SetButtonState(0);
        m_select->SetButtonState(0);
    }
}

// Compares the relation in both directions. If the local team is allied to the row's team (d = 2)
// but is regarded as neutral (e = 1), the ally button gets state 2 and the neutral button gets the
// marker. When both agree, no marker is shown.
void CommBar::UpdateStances() {
    const int32_t local = GetLocalPlayerTeam();
    const int32_t d = Relation(local, m_team);
    const int32_t e = Relation(m_team, local);
    for (int32_t i = 0; i < 3; ++i) {
        if (m_stances[i]->GetButtonState() != 0) m_stances[i]->SetButtonState(i == d ? 2 : 1);
        m_stances[i]->SetMarker(e != d && i == e);
    }
}

// Runs on each row update, so a changed player name or team colour shows without a reload. The
// team itself is not read again; it stays as ApplySetup found it.
void CommBar::RefreshFromSetup() {
    GameSetup* setup = Setup();
    if (!setup || setup->GetSlotType(m_slot) == 0) return;
    m_nameText->SetPlayerName(SlotName(*setup, m_slot).c_str());
    if (TeamsExist() && m_team >= 0 && m_team < kTeamTableSize) {
        // The leading :: reaches the team table's lookup, since the row has a GetTeam() of its
        // own.
        const Vector3& c = ::GetTeam(m_team)->color;
        m_name->SetColor(Quarn3D_Color(c.x, c.y, c.z));
        m_select->SetTint(Quarn3D_Color(c.x, c.y, c.z));
    }
}

void CommBar::Update(float dt) {
    // A part's update can run a click callback that ends up deleting this row. The safe pointer
    // then turns null and the loop stops before it touches a freed part.
    LSafePointer<StandardComponent> self(this);
    RefreshFromSetup();
    // The conditions match those in Draw, so a part that is not drawn is not updated and cannot
    // react to the mouse.
    std::vector<StandardComponent*> parts = {m_name, m_chat};
    if (m_active) parts.push_back(m_nameText);
    if (m_occupied && m_teamGame) parts.push_back(m_teamText);
    if (m_occupied && m_allianceGame)
        for (AllianceButton* b : m_stances) parts.push_back(b);
    parts.push_back(m_select);
    for (StandardComponent* c : parts) {
        c->Update(dt);
        if (!self) return;
    }
}

void CommBar::Draw() {
    m_name->Draw();
    m_chat->Draw();
    if (m_active) m_nameText->Draw();
    if (m_occupied && m_teamGame) m_teamText->Draw();
    if (m_occupied && m_allianceGame)
        for (AllianceButton* b : m_stances) b->Draw();
    m_select->Draw();
}

// ---- the panel ----

namespace {

void PresetPressed(StandardButton*, int which) { GetCommDisplay().PressPreset(which); }
void GivePressed(StandardButton*, int) { GetCommDisplay().PressGiveUnits(); }
void OkayPressed(StandardButton*, int) { GetCommDisplay().Open(false); }
void AlliedVictoryPressed(StandardButton*, int) { GetCommDisplay().PressAlliedVictory(); }
void LatencyPressed(StandardButton*, int) { GetCommDisplay().PressLatency(); }

}  // namespace

CommDisplay::CommDisplay() {
    SetName("CommDisplay");
    Register(kLayers, kPriority);
}

CommDisplay::~CommDisplay() { FreeChildren(); }

// The component is named base plus "Text", while the label key is the base alone. For
// "commLatency" this gives a label "commLatencyText", which does not clash with the toggle
// "commLatency" in the layout.
StandardTextLabel* CommDisplay::MakeLabel(const char* base) {
    auto* label = new StandardTextLabel(this);
    label->SetName((std::string(base) + "Text").c_str());
    label->SetLabelKey(base);
    AppendChild(label);
    return label;
}

// The button is also listed in m_buttons, which drives the enabling, updating, drawing and
// GetButton lookup. The latency and allied victory toggles are not in that list, so each of those
// steps handles them apart.
StandardButton* CommDisplay::MakeButton(const char* name, ButtonClickCallback callback, int value) {
    auto* button = new StandardButton(this, callback, value);
    button->SetName(name);
    AppendChild(button);
    m_buttons.push_back(button);
    return button;
}

void CommDisplay::LoadContents() {
    // A second load starts from an empty panel; otherwise the rows and buttons would be there
    // twice.
    FreeChildren();
    GameSetup* setup = Setup();
    Transport* transport = Transport::GetWorldTransport();
    m_localSlot = setup ? setup->GetLocalSlot() : -1;
    m_localOccupied = setup && setup->IsSlotOccupied(m_localSlot);
    // The panel is loaded hidden, and Open(true) shows it.
    SetHiddenSilently(true);
    m_teamGame = m_allianceGame = false;
    // Having no transport counts as instant action, in which neither the latency nor the allied
    // victory controls are made.
    m_instantAction = !transport || transport->IsInstantAction();

    m_background = new StandardBackground(this);
    m_background->SetName("commBackgroundPanel");
    AppendChild(m_background);
    int32_t rows = 0;
    const int32_t noAnchor[2] = {-1, -1};
    // These defaults hold when there is no interface configuration: no rows, and an anchor of -1,
    // which makes Draw skip the indicator.
    m_indicatorAnchor[0] = m_indicatorAnchor[1] = -1;
    m_indicatorWidth = 1;
    char sprite[64] = "comm_indicator";
    if (InterfaceConfiguration* c = GetCurrentInterfaceConfiguration(); c && c->file) {
        c->file->GetInt("commBarNumberOfPlayers", rows, 0);
        c->file->GetIntPair("commIndicatorAnchor", m_indicatorAnchor, noAnchor);
        c->file->GetInt("commIndicatorWidth", m_indicatorWidth, 1);
        c->file->GetString("commIndicatorSprite", sprite, sizeof sprite, "comm_indicator");
    }
    if (rows < 0 || rows > kMaxRows) {
        LLOG_WARN(LogInterface(), "commBarNumberOfPlayers %d is outside 0..%d: capped\n", int(rows),
                  int(kMaxRows));
        // The count sizes the row loop below, so a bad configuration value is brought into range
        // instead of making rows without a slot; -2 becomes 0.
        rows = std::clamp(rows, 0, kMaxRows);
    }
    m_indicatorWidth = std::clamp(m_indicatorWidth, 0, 64);
    m_indicator.image = sprite;
    m_indicator.Invalidate();

    // Order matters: Draw takes the first three entries of m_labels before the column headings and
    // the rest after them. A label added here moves that split.
    for (const char* base : {"commTitle", "commPlayerHeading", "commMessageHeading"})
        m_labels.push_back(MakeLabel(base));
    m_teamHeading = MakeLabel("commTeamHeading");
    m_allianceHeading = MakeLabel("commAllianceHeading");
    for (const char* base : {"commMessageGroup", "commGiveGroup"}) m_labels.push_back(MakeLabel(base));
    if (!m_instantAction) {
        if (m_localOccupied) m_alliedVictoryLabel = MakeLabel("commAlliedVictory");
        m_latencyLabel = MakeLabel("commLatency");
    }
    const char* presets[4] = {"commMessageAll", "commMessageAllies", "commMessageEnemies",
                              "commMessagePrivate"};
    for (int32_t i = 0; i < 4; ++i) MakeButton(presets[i], &PresetPressed, i);
    MakeButton("commGiveUnits", &GivePressed, 0);
    MakeButton("commOkay", &OkayPressed, 0);
    if (!m_instantAction) {
        m_latency = new ToggleButton(this, &LatencyPressed, 0);
        m_latency->SetName("commLatency");
        AppendChild(m_latency);
        if (m_localOccupied) {
            m_alliedVictory = new ToggleButton(this, &AlliedVictoryPressed, 0);
            m_alliedVictory->SetName("commAlliedVictory");
            AppendChild(m_alliedVictory);
        }
    }
    // Without a setup this is false, so the panel falls back to the team game form. The two modes
    // exclude each other: rows show either a team number or stance buttons.
    const bool alliances = setup && !setup->IsNotAlliancesGame();
    for (int32_t slot = 0; slot < rows; ++slot) {
        auto* row = new CommBar(this, slot, !alliances, alliances);
        AppendChild(row);
        // Rows are added in slot order because GetRow uses the slot as the index.
        m_rows.push_back(row);
    }
    m_teamGame = !alliances;
    m_allianceGame = alliances;

    // The layout first: reading a button's look resets its state.
    ReadPanelLayout(*this, kLayoutFile);
    ReadRowLayout();
    for (CommBar* row : m_rows) row->ApplySetup();
    for (StandardButton* b : m_buttons) {
        const bool give = std::strcmp(b->GetName(), "commGiveUnits") == 0;
        const bool okay = std::strcmp(b->GetName(), "commOkay") == 0;
        // The okay button stays enabled even for a player without an occupied slot, who must still
        // be able to close the panel.
        if (okay) continue;
        if (!m_localOccupied || (give && (!setup || !setup->IsGiveUnitsAllowed()))) b->SetButtonState(0);
    }
    if (m_latency)
        m_latency->SetButtonState(!m_localOccupied ? 0 : setup && setup->GetLatency() != 0 ? 2 : 1);
    // Starts on in a team game and off in an alliance game.
    if (m_alliedVictory) m_alliedVictory->SetButtonState(m_teamGame ? 2 : 1);

    m_selected = -1;
    if (setup && setup->GetSlotType(m_localSlot) != 2) SelectRow(m_localSlot);
    for (CommBar* row : m_rows) row->GetChatToggle()->SetOn(true);
    // Called once after the loop, so the voice targets are updated for the finished set of
    // recipients and not row by row.
    ChatRecipientsChanged();
}

void CommDisplay::ReadRowLayout() {
    // One "commBarPlayer" element places the first row and its parts; each
    // further row sits one row height lower.
    ReadLayoutFile(kLayoutFile, [this](const LXMLElement* root) {
        const LXMLElement* children = root ? root->FindChildElement("Children") : nullptr;
        const LXMLElement* bar = nullptr;
        for (const LXMLElement* e = children ? children->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement())
            if (std::strcmp(e->GetAttribute("name", ""), "commBarPlayer") == 0) bar = e;
        if (!bar) return;
        const LXMLElement* parts = bar->FindChildElement("Children");
        for (CommBar* row : m_rows) {
            // Each row reads the same layout element, so its numbered name is saved and put back
            // around the read; the parts' names are treated the same way below. The qualified call
            // reads the component's own properties and skips any override.
            const std::string name = row->GetName();
            row->StandardComponent::ReadProperties(bar);
            row->SetName(name.c_str());
            // Parts are matched by name, and an element that names no part of the row is passed
            // over.
            for (const LXMLElement* e = parts ? parts->FirstChildElement() : nullptr; e;
                 e = e->NextSiblingElement())
                if (StandardComponent* part = row->FindChild(e->GetAttribute("name", ""), nullptr)) {
                    const std::string partName = part->GetName();
                    part->ReadProperties(e);
                    part->SetName(partName.c_str());
                    part->OnLoaded();
                }
            const Rect2f r = row->GetRegion();
            // With y = 100 and a height of 20, slot 0 stays at 100 and slot 3 moves to 100 + 20 *
            // 3 = 160.
            row->SetRegion(Rect2f(r.x, r.y + r.height * float(row->GetSlot()), r.width, r.height));
        }
    });
}

// Shared by the destructor, loading and unloading. The panel leaves the cursor's list before its
// children go, and the raw pointers to them are cleared with them, since drawing and updating test
// those pointers for null.
void CommDisplay::FreeChildren() {
    if (m_listedForCursor) GetCursorInterface().RemoveCursorContainer(this);
    m_listedForCursor = false;
    DetachAllChildren();
    m_rows.clear();
    m_labels.clear();
    m_buttons.clear();
    m_background = nullptr;
    m_teamHeading = m_allianceHeading = m_alliedVictoryLabel = m_latencyLabel = nullptr;
    m_alliedVictory = m_latency = nullptr;
    m_selected = -1;
}

void CommDisplay::Unload() {
    FreeChildren();
    DisplayInterface::Unload();
}

void CommDisplay::Open(bool open) {
    // Before loading has finished, or after an unload, the request is dropped.
    if (m_loadState != 2) return;
    SetHiddenSilently(!open);
    // Closing gives up the cursor at once, so that the hidden panel is not left as the cursor's
    // container.
    if (!open && GetUIFrameworkState().cursorContainer.Get() == this)
        GetUIFrameworkState().cursorContainer = nullptr;
}

void CommDisplay::BeginFrame() {
    // Open, the panel takes the mouse from the battle view beneath it.
    const bool want = IsOpen();
    // Acts only when the open state changes, so each add is matched by one remove. FreeChildren
    // resets the same flag.
    if (want == m_listedForCursor) return;
    m_listedForCursor = want;
    if (want)
        GetCursorInterface().AddCursorContainer(this, 4, true);
    else
        GetCursorInterface().RemoveCursorContainer(this);
}

bool CommDisplay::CanHoldCursor() {
    if (!IsOpen()) return false;
    const UIFrameworkState& s = GetUIFrameworkState();
    return GetScreenRect().Contains(Vector2(float(s.cursorX), float(s.cursorY)));
}

// Follows only the stances. The buttons and rows get their own updates from UpdateUnderCursor, so
// they react only while the panel holds the cursor.
void CommDisplay::Update(float) {
    if (!IsOpen()) return;
    // The rows follow the teams' relations as orders change them.
    if (m_allianceGame)
        for (CommBar* row : m_rows)
            if (row->IsOccupied()) row->UpdateStances();
}

void CommDisplay::UpdateUnderCursor(float dt) {
    if (!IsOpen() || GetUIFrameworkState().cursorContainer.Get() != this) return;
    GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    LSafePointer<StandardComponent> self(this);
    std::vector<StandardComponent*> order;
    if (m_background) order.push_back(m_background);
    for (StandardButton* b : m_buttons) order.push_back(b);
    if (m_latency) order.push_back(m_latency);
    if (m_alliedVictory) order.push_back(m_alliedVictory);
    // A click can unload or rebuild the panel in the middle of the loop. The loop therefore walks
    // a copy of safe pointers, skips those that have turned null, and stops once the panel is gone
    // or no longer loaded.
    std::vector<LSafePointer<StandardComponent>> safe(order.begin(), order.end());
    for (CommBar* row : m_rows) safe.emplace_back(row);
    for (auto& c : safe) {
        if (!c) continue;
        c->Update(dt);
        if (!self || m_loadState != 2) return;
    }
}

void CommDisplay::Draw() {
    if (!IsOpen()) return;
    if (m_background) m_background->Draw();
    for (size_t i = 0; i < 3 && i < m_labels.size(); ++i) m_labels[i]->Draw();
    // Both headings are always made, and the game mode picks the one that is drawn.
    if (m_teamGame && m_teamHeading) m_teamHeading->Draw();
    if (m_allianceGame && m_allianceHeading) m_allianceHeading->Draw();
    for (size_t i = 3; i < m_labels.size(); ++i) m_labels[i]->Draw();
    if (m_alliedVictoryLabel) m_alliedVictoryLabel->Draw();
    if (m_latencyLabel) m_latencyLabel->Draw();
    for (StandardButton* b : m_buttons) b->Draw();
    if (m_latency) m_latency->Draw();
    if (m_alliedVictory) m_alliedVictory->Draw();
    for (CommBar* row : m_rows) row->Draw();
    // The indicator leads from the selected row to the anchor.
    if (CommBar* row = GetRow(m_selected); row && m_indicatorAnchor[0] >= 0) {
        const Rect2f r = row->GetScreenRect();
        const Rect2f me = GetScreenRect();
        const float ax = me.x + float(m_indicatorAnchor[0]);
        const float ay = me.y + float(m_indicatorAnchor[1]);
        const float midY = r.y + r.height * 0.5f;
        const float w = float(m_indicatorWidth);
        const Quarn3D_Color white(1.0f, 1.0f, 1.0f);
        if (ay > midY) DrawSpriteStateInRect(m_indicator, Rect2f(ax, midY, w, ay - midY), white, 1.0f);
        const float right = r.x + r.width;
        if (ax > right)
            DrawSpriteStateInRect(m_indicator, Rect2f(right, midY, ax - right + w, w), white, 1.0f);
    }
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetStandardCursor());
}

// Null for a slot without a row, including -1, which is how m_selected says that nothing is
// selected.
CommBar* CommDisplay::GetRow(int32_t slot) const {
    return slot >= 0 && slot < int32_t(m_rows.size()) ? m_rows[size_t(slot)] : nullptr;
}

// Searches m_buttons only, so the latency and allied victory toggles are not found here.
StandardButton* CommDisplay::GetButton(const char* name) const {
    for (StandardButton* b : m_buttons)
        if (std::strcmp(b->GetName(), name) == 0) return b;
    return nullptr;
}

bool CommDisplay::IsChatRecipient(int32_t slot) const {
    const CommBar* row = GetRow(slot);
    return row && row->GetChatToggle()->IsOn();
}

bool CommDisplay::GetAlliedVictory(int32_t team) const {
    // Only teams 1 to 8 can hold the flag; any other number answers false.
    if (team < 1 || team > 8 || !TeamsExist()) return false;
    return GetTeam(team)->alliedVictory;
}

void CommDisplay::SelectRow(int32_t slot) {
    // The old row is cleared first, so choosing the same row again leaves it selected. Disabled
    // name buttons keep state 0, and a slot without a row just clears the selection.
    if (CommBar* old = GetRow(m_selected)) {
        if (old->GetNameButton()->GetButtonState() != 0) old->GetNameButton()->SetButtonState(1);
        old->GetSelectButton()->SetOn(false);
    }
    CommBar* row = GetRow(slot);
    if (!row) {
        m_selected = -1;
        return;
    }
    if (row->GetNameButton()->GetButtonState() != 0) row->GetNameButton()->SetButtonState(2);
    row->GetSelectButton()->SetOn(true);
    m_selected = slot;
}

void CommDisplay::ChatRecipientsChanged() {
    if (Transport* transport = Transport::GetWorldTransport()) transport->UpdateVoiceTargets();
}

void CommDisplay::PressChat(int32_t) {
    // The toggle flipped itself.
    ChatRecipientsChanged();
}

void CommDisplay::PressPreset(int32_t which) {
    GameSetup* setup = Setup();
    const int32_t local = GetLocalPlayerTeam();
    for (CommBar* row : m_rows) {
        ToggleButton* chat = row->GetChatToggle();
        switch (which) {
            case PRESET_ALL:
                chat->SetOn(true);
                break;
            case PRESET_ALLIES:
            case PRESET_ENEMIES: {
                // Unless the local slot is of type 1, the allies and enemies presets leave the
                // toggles as they are.
                if (!setup || setup->GetSlotType(m_localSlot) != 1) break;
                // The lower of the two relations decides, which relies on their order from enemy
                // to ally. Allies must be so both ways, while one hostile side is enough for an
                // enemy. With ally one way and neutral the other, the row is turned off by both
                // presets.
                const int32_t low =
                    std::min(Relation(local, row->GetTeam()), Relation(row->GetTeam(), local));
                chat->SetOn(low == (which == PRESET_ALLIES ? Team::ALLY : Team::ENEMY));
                break;
            }
            case PRESET_PRIVATE:
                // With nothing selected, m_selected is -1 and each row is turned off.
                chat->SetOn(row->GetSlot() == m_selected);
                break;
            default:
                break;
        }
    }
    ChatRecipientsChanged();
}

// Only sends the order. The buttons change later, when UpdateStances sees the new relation. The
// player's own row is ignored, and the relation is checked before it indexes kKinds.
void CommDisplay::PressStance(int32_t slot, int32_t relation) {
    if (slot == m_localSlot) return;
    static constexpr uint8_t kKinds[3] = {NetOrderSimple::DIPLOMACY_ENEMY, NetOrderSimple::DIPLOMACY_NEUTRAL,
                                          NetOrderSimple::DIPLOMACY_ALLY};
    if (relation < 0 || relation > 2) return;
    NetOrderSimple::Diplomacy(kKinds[relation], uint8_t(slot), 0).Issue();
}

void CommDisplay::PressGiveUnits() {
    GameSetup* setup = Setup();
    // With no row selected, m_selected is -1, which CanGiveUnits refuses as an invalid slot. The
    // gift is sent before the Select call because its handles come from the current selection.
    if (!setup || !setup->IsGiveUnitsAllowed() || !CanGiveUnits(*setup, m_localSlot, m_selected)) return;
    OverViewImp* screen = GetMainOverview();
    if (!screen) return;
    SendUnitGift(screen->GetSelectionHandles(), screen->GetSelectionCount(), m_selected);
    screen->Select(nullptr, OverViewImp::SELECT_ADD, true, true);
}

void CommDisplay::PressAlliedVictory() {
    if (!m_alliedVictory) return;
    // The toggle has already flipped, so IsOn() is the wanted value. ApplyDiplomacyOrder later
    // sets the toggle to what the team really holds.
    NetOrderSimple::Diplomacy(NetOrderSimple::DIPLOMACY_ALLIED_VICTORY, 0, m_alliedVictory->IsOn() ? 1 : 0)
        .Issue();
}

void CommDisplay::PressLatency() {
    if (!m_latency) return;
    NetOrderSimple::Diplomacy(kDiplomacyLatencyKind, 0, m_latency->IsOn() ? 1 : 0).Issue();
}

// Updates the panel and tells the player, but does not change any relation itself: the stances are
// read from the team table, so the change must be made there before this call.
void CommDisplay::ApplyDiplomacyOrder(int32_t node, int32_t kind, int32_t targetSlot, int32_t value) {
    GameSetup* setup = Setup();
    if (!setup || setup->GetSlotType(node) != 1) return;
    const int32_t local = setup->GetLocalSlot();
    if (kind >= NetOrderSimple::DIPLOMACY_ENEMY && kind <= NetOrderSimple::DIPLOMACY_ALLY) {
        if (!setup->IsSlotOccupied(node) || !setup->IsSlotOccupied(targetSlot)) return;
        // Both rows are refreshed because the local player can be on either side of the change.
        if (CommBar* row = GetRow(node); row && m_allianceGame) row->UpdateStances();
        if (CommBar* row = GetRow(targetSlot); row && m_allianceGame) row->UpdateStances();
        // Relies on the three stance kinds being consecutive: the subtraction gives 0 to 2, for
        // which AllianceOfRelation never returns null.
        const Alliance* stance = AllianceOfRelation(kind - NetOrderSimple::DIPLOMACY_ENEMY);
        const std::string message = Key(stance->MessageKey());
        std::string line;
        if (node == local)
            line = Key("GUI_POP_COMM_MSG_CONSDR") + " " + SlotName(*setup, targetSlot) + " " + message;
        else if (targetSlot == local)
            line = SlotName(*setup, node) + " " + Key("GUI_POP_COMM_MSG_CON_U") + " " + message;
        else
            return;
        AddChatMessage(line.c_str());
        Advisor("AlliancesChangedNotification");
    } else if (kind == NetOrderSimple::DIPLOMACY_ALLIED_VICTORY) {
        (void)value;
        // Shows the local team's stored flag and not the order's value, since the order may come
        // from another player.
        if (m_alliedVictory) m_alliedVictory->SetOn(GetAlliedVictory(GetLocalPlayerTeam()));
    }
}

// ---- gifts ----

bool CanGiveUnits(const GameSetup& setup, int32_t giving, int32_t receiving) {
    if (giving == receiving || !GameSetup::IsValidSlot(giving) || !GameSetup::IsValidSlot(receiving))
        return false;
    if (setup.GetSlotType(giving) != 1 || setup.GetSlotType(receiving) != 1) return false;
    const int32_t a = setup.GetSlotTeam(giving), b = setup.GetSlotTeam(receiving);
    if (a == b || !TeamsExist() || a < 0 || a >= kTeamTableSize || b < 0 || b >= kTeamTableSize) return false;
    return !GetTeam(a)->IsEnemyOf(b) && !GetTeam(b)->IsEnemyOf(a);
}

int32_t SendUnitGift(const uint32_t* handles, int32_t count, int32_t slot) {
    if (!handles || count <= 0 || !GameSetup::IsValidSlot(slot)) return 0;
    int32_t sent = 0;
    // An order holds at most kMaxGiftHandles handles, so one handle more than that makes two
    // orders, the second with a single handle. The result counts the orders issued, not the units.
    for (int32_t first = 0; first < count; first += CommDisplay::kMaxGiftHandles) {
        const int32_t n = std::min(CommDisplay::kMaxGiftHandles, count - first);
        if (NetOrderSimple::TransferUnits(handles + first, n, uint8_t(slot)).Issue()) ++sent;
    }
    return sent;
}

// The order's contents are checked again here, since they come from another player's machine. A
// refusal changes nothing, is logged with its reason and returns 0; otherwise the result is the
// number of crafts handed over.
int32_t ApplyUnitGift(int32_t node, int32_t kind, int32_t receiver, const uint8_t* handleBytes,
                      int32_t count) {
    GameSetup* setup = Setup();
    auto refuse = [&](const char* why) {
        LLOG_WARN(LogInterface(), "Refusing unit gift of node %d to slot %d (%d units): %s\n", int(node),
                  int(receiver), int(count), why);
        return 0;
    };
    if (!setup) return 0;
    if (!GameSetup::IsValidSlot(node) || !GameSetup::IsValidSlot(receiver))
        return refuse("slot outside 0..7");
    if (kind != 0) return refuse("kind is not 0");
    if (count < 0 || (count > 0 && !handleBytes)) return refuse("count disagrees with the order");
    if (!setup->IsGiveUnitsAllowed()) return refuse("the game allows no gifts");
    if (!CanGiveUnits(*setup, node, receiver)) return refuse("these players cannot give to each other");
    const int32_t from = setup->GetSlotTeam(node), to = setup->GetSlotTeam(receiver);
    int32_t given = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Handles are packed as four little-endian bytes each, so handle 2 starts at byte 8. The
        // caller must supply 4 * count bytes.
        const uint32_t handle = LEGetU32(handleBytes + 4 * i);
        auto* craft = dynamic_cast<Craft*>(HandleToLiveGameObject(handle));
        // Only the issuer's own crafts change hands (a forged handle of
        // another team's craft is skipped).
        if (!craft || craft->IsDying() || craft->GetTeam() != from) continue;
        // Starbases and producers are never given away; they are skipped and the rest of the gift
        // goes on.
        if (craft->GetCraftClass().m_isStarbase || dynamic_cast<Producer*>(craft)) continue;
        if (Team* old = GetTeam(from)) old->RemoveCraftHandle(handle);
        // From here on the craft fails the owner test above, as CanGiveUnits has made sure that
        // the two teams differ. A handle listed twice is therefore counted once.
        craft->SetTeam(to);
        craft->SetPerceivedTeam(to);
        ++given;
    }
    // If each handle was skipped, nothing changed hands and nobody is told.
    if (given == 0) return 0;
    const int32_t local = setup->GetLocalSlot();
    std::string line;
    if (node == local)
        line = Key("GUI_POP_COMM_MSG_UNITS") + " " + SlotName(*setup, receiver) + Key("GUI_CP_SENTENCE_END");
    else if (receiver == local)
        line = SlotName(*setup, node) + " " + Key("GUI_POP_COMM_MSG_UNITS_U");
    // The line is still empty for players who neither gave nor received, so they get no message.
    if (!line.empty()) {
        AddChatMessage(line.c_str());
        Advisor("UnitsTransferred");
    }
    return given;
}

// The first call constructs the panel, and the constructor registers it with the interface.
CommDisplay& GetCommDisplay() {
    // Never destroyed: the display lists outlive the interface.
    static CommDisplay* display = new CommDisplay();
    return *display;
}
