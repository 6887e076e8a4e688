/*
 * Builds the popups: a message with an OK button, password and game-name entry, the help text and
 * the mission fleet chooser. Each rests on PopupDisplay, which registers it, takes the cursor
 * capture if asked, and updates, draws and finally deletes the components in m_members. The order
 * of that list is the drawing order, so backgrounds are inserted at its front. Presses leave
 * through the owner callback, with a value that tells which button it was. Once m_deleteAfterDraw
 * is set, the shared update and draw do nothing.
 */
#include "hud/PopupDisplays.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "services/Localized_Strings.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardInputText.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"

// In the region, u and v carry the width and height. The label enters the attribute unescaped, so
// it must hold no character that is special in XML; the fleet list therefore passes an empty label
// and sets the ship's name later with SetLabel.
std::string PopupButtonXml(const char* label, const Rect2f& r) {
    char region[160];
    std::snprintf(region, sizeof region, "<Region x=\"%g\" y=\"%g\" u=\"%g\" v=\"%g\"/>", double(r.x),
                  double(r.y), double(r.width), double(r.height));
    return std::string("<StandardButton><Properties image=\"button_norm\" label=\"") + label + "\">" +
           region +
           "<States><Default image=\"button_norm\"/><Norm image=\"button_norm\"/><High "
           "image=\"button_high\"/>"
           "<Sel image=\"button_sel\"/><Gray image=\"button_gray\"/></States></Properties></StandardButton>";
}

namespace {

GameObjectClass* ClassOf(OdfId id) { return id.Get() ? GameObjectClass::FindRuntimeClass(id) : nullptr; }

const char* ClassNameOf(OdfId id) {
    GameObjectClass* c = ClassOf(id);
    return c ? LocalizedText(c->m_unitName) : "na";
}

// Both an unknown class and one that is not a craft cost 0, as the dynamic_cast yields null for
// either.
float ClassCost(OdfId id) {
    const auto* c = dynamic_cast<const CraftClass*>(ClassOf(id));
    return c ? c->m_commandPointCost : 0.0f;
}

}  // namespace

// --- the common part ---

StandardComponent* PopupDisplay::FindMember(const char* name) const {
    if (!name) return nullptr;
    for (StandardComponent* member : m_members)
        if (member && std::strcmp(member->GetName(), name) == 0) return member;
    return nullptr;
}

PopupDisplay::PopupDisplay(const char* name, bool capture) : m_capture(capture) {
    SetName(name);
    Register(kPopupLayers, kPopupPriority);
    if (m_capture) GetCursorInterface().SetCaptureDisplay(this);
}

PopupDisplay::~PopupDisplay() {
    // Released only while this display still holds the capture; otherwise it would be taken from a
    // popup that claimed it later.
    if (m_capture && GetUIFrameworkState().captureDisplay.Get() == this)
        GetCursorInterface().ReleaseCaptureDisplay();
    for (StandardComponent* member : m_members) delete member;
    Unregister(this, -1);
}

StandardButton* PopupDisplay::MakeButton(const char* name, ButtonClickCallback owner, int value,
                                         const char* label, const Rect2f& region) {
    auto* button = new StandardButton(this, owner, value);
    LXMLDocument layout;
    layout.Parse(PopupButtonXml(label, region).c_str());
    button->ReadProperties(layout.FirstChildElement());
    // Set again after the properties are read, so the button ends with this owner and value
    // whatever the layout did.
    button->SetClickCallback(owner, value);
    return Own(button, name);
}

void PopupDisplay::UseCentredPanel() {
    const Rect2f& s = GetUIFrameworkState().screenRect;
    // A 1024 by 768 screen gives x 256, y 192, width 512 and height 384. Constructors call this
    // before GetRegion, because they place their components from the resulting size.
    SetRegion(Rect2f(s.width / 4.0f, s.height / 4.0f, s.width / 2.0f, s.height / 2.0f));
    m_panel = true;
}

void PopupDisplay::PreUpdate(float dt) {
    if (m_deleteAfterDraw) return;
    GetCursorInterface().SetFrameCursor(std::string(m_cursorSet) == "shell_cursor" ? &GetShellCursor()
                                                                                   : &GetStandardCursor());
    for (StandardComponent* member : m_members)
        if (MemberShown(member)) member->Update(dt);
}

void PopupDisplay::Draw() {
    if (m_deleteAfterDraw || !IsVisible()) return;
    if (m_panel)
        DrawRect(Rect2f(0.0f, 0.0f, GetRegion().width, GetRegion().height), Quarn3D_Color(0, 0, 1), 0.9f,
                 false);
    for (StandardComponent* member : m_members)
        if (MemberShown(member)) member->Draw();
}

// --- OK ---

OkDisplay::OkDisplay(const char* titleKey, const char* messageKey, ButtonClickCallback owner)
    : PopupDisplay("OkDisplay", true), m_owner(owner) {
    // Title, message and button share the centre line x = 512: 312 + 400 / 2 for the texts, 452 +
    // 120 / 2 for the button.
    m_title = Own(new StandardPureTextCodeLabel(this), "OkLabel");
    m_title->SetLabelKey(titleKey);
    m_title->SetRegion(Rect2f(312.0f, 300.0f, 400.0f, 32.0f));
    m_title->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
    m_message = Own(new StandardPureTextCodeLabel(this), "OkMessage");
    m_message->SetLabelKey(messageKey);
    m_message->SetRegion(Rect2f(312.0f, 340.0f, 400.0f, 80.0f));
    m_message->SetWrap(true);
    m_message->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
}

void OkDisplay::LoadContents() {
    // m_button also marks that the contents exist, so a repeated load adds no second background or
    // button.
    if (!m_button) {
        // The background first: it is drawn under everything.
        auto* background = new StandardBackground(this);
        background->SetName("OkBackground");
        m_members.insert(m_members.begin(), background);
        m_button = MakeButton("OKButton", m_owner, 1, "GUI_OK", Rect2f(452.0f, 430.0f, 120.0f, 36.0f));
    }
}

void OkDisplay::PreUpdate(float dt) {
    if (m_deleteAfterDraw) return;
    PopupDisplay::PreUpdate(dt);
}

void OkDisplay::Draw() {
    if (m_deleteAfterDraw) return;
    PopupDisplay::Draw();
}

OkDisplay* ShowOkDisplay(const char* titleKey, const char* messageKey, ButtonClickCallback owner) {
    auto* display = new OkDisplay(titleKey, messageKey, owner);
    display->Load();
    return display;
}

// --- password and game name ---

PasswordDisplay::PasswordDisplay(ButtonClickCallback owner) : PopupDisplay("PasswordDisplay", true) {
    UseCentredPanel();
    const Rect2f r = GetRegion();
    m_input = Own(new StandardInputText(this), "PWInput");
    // In a panel 512 wide and 384 high the field lies at x 16, y 176 and is 480 wide. Cancel then
    // starts at 512 - 136 = 376 and ends at 496, which leaves the same margin of 16 on the right.
    m_input->SetRegion(Rect2f(16.0f, r.height / 2.0f - 16.0f, r.width - 32.0f, 32.0f));
    m_input->SetPasswordMarker(1);
    MakeButton("PWOK", owner, 1, "GUI_OK", Rect2f(16.0f, r.height - 52.0f, 120.0f, 36.0f));
    MakeButton("PWCancel", owner, 0, "GUI_CANCEL", Rect2f(r.width - 136.0f, r.height - 52.0f, 120.0f, 36.0f));
}

// The typed password goes with the display (a later one starts empty).
PasswordDisplay::~PasswordDisplay() {
    // This runs before the base destructor deletes the members, so the field still exists.
    if (m_input) m_input->SetText("");
}

GameNameDisplay::GameNameDisplay(ButtonClickCallback owner, const char* startName)
    : PopupDisplay("GameNameDisplay", true) {
    m_cursorSet = "standard_cursor";
    UseCentredPanel();
    const Rect2f r = GetRegion();
    MakeButton("OK", owner, 1, "GUI_OK", Rect2f(16.0f, r.height - 52.0f, 120.0f, 36.0f));
    MakeButton("CANCEL", owner, 0, "GUI_CANCEL", Rect2f(r.width - 136.0f, r.height - 52.0f, 120.0f, 36.0f));
    m_name = Own(new StandardInputText(this), "GameName");
    m_name->SetRegion(Rect2f(16.0f, 40.0f, r.width - 32.0f, 32.0f));
    m_name->SetText(startName ? startName : "");
    m_name->SetPasswordMarker(0);
    m_password = Own(new StandardInputText(this), "GamePW");
    m_password->SetRegion(Rect2f(16.0f, 96.0f, r.width - 32.0f, 32.0f));
    m_password->SetPasswordMarker(1);
}

GameNameDisplay::~GameNameDisplay() {
    if (m_password) m_password->SetText("");
}

// --- help ---

HelpDisplay::HelpDisplay(ButtonClickCallback owner) : PopupDisplay("HelpDisplay", true) {
    m_cursorSet = "standard_cursor";
    UseCentredPanel();
    const Rect2f r = GetRegion();
    MakeButton("HelpDisp", owner, 1, "GUI_OK",
               Rect2f(r.width / 2.0f - 60.0f, r.height - 52.0f, 120.0f, 36.0f));
    m_scroll = Own(new StandardScrollRegion(this), "HelpDispScroll");
    m_scroll->SetRegion(Rect2f(16.0f, 16.0f, r.width - 32.0f, r.height - 84.0f));
    // Needs m_scroll already made, since ReadHelpFile adds its lines there without a check.
    ReadHelpFile(LocalizedText("GUI_IG_HELP_FILE"));
    // Each added line scrolls to the last; help reads from its top.
    m_scroll->SetTarget(0.0f, 0.0f, true);
}

// A missing name, file system or file, or a failed read, leaves the scroll region without text and
// reports nothing.
void HelpDisplay::ReadHelpFile(const char* fileName) {
    if (!fileName || !fileName[0] || !g_pDataFileSystem) return;
    LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(fileName);
    if (!file) return;
    std::string text(file->m_size, '\0');
    if (file->m_size && !g_pDataFileSystem->LoadFile(file, text.data(), file->m_size)) return;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t lineEnd = end == std::string::npos ? text.size() : end;
        // A chunk is one line or at most 79 of its characters.
        const size_t take = std::min(lineEnd - at, kChunkChars);
        // A line of 100 characters goes in as 79 and then 21; only the second chunk reaches the
        // line's end, so at moves from 79 to 100 and then to 101, past the newline. An empty line
        // takes 0 characters but counts as whole, so it adds an empty row and the loop still
        // advances.
        std::string chunk = text.substr(at, take);
        const bool wholeLine = at + take == lineEnd;
        if (!chunk.empty() && chunk.back() == '\r') chunk.pop_back();
        m_scroll->AddText(chunk.c_str());
        at += take;
        if (wholeLine) at = lineEnd + 1;
    }
}

void HelpDisplay::Draw() {
    PopupDisplay::Draw();
    if (m_deleteAfterDraw || !IsVisible() || !m_scroll) return;
    // The region measures its lines; the display draws them.
    const Vector2 target = m_scroll->GetTarget();
    const Rect2f area = m_scroll->GetLocalRect();
    for (const StandardScrollRegion::TextLine& line : m_scroll->GetTextLines()) {
        const float y = line.rect.y - target.y;
        if (y < 0.0f || y + line.rect.height > area.height) continue;
        // The line is passed as an argument to "%s", so a percent sign in the help text is not
        // read as a format.
        DrawText("%s", Rect2f(area.x + line.rect.x, area.y + y, line.rect.width, line.rect.height), 0,
                 Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f, nullptr, false, line.text.c_str());
    }
}

// --- mission fleet ---

MissionFleetDisplay::MissionFleetDisplay(ButtonClickCallback owner, const std::vector<Record>& fleet)
    : PopupDisplay("MissionFleetDisplay", false), m_fleet(fleet) {
    const char* names[5] = {"PointsAvailable", "StatCommandPoints", "StatClassName", "StatShipName",
                            "StatMass"};
    for (int i = 0; i < 5; ++i) {
        m_labels[i] = Own(new StandardTextLabel(this), names[i]);
        m_labels[i]->SetRegion(Rect2f(600.0f, 120.0f + 32.0f * float(i), 400.0f, 28.0f));
        m_labels[i]->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
    }
    auto* background = new StandardBackground(this);
    background->SetName("FleetBackground");
    m_members.insert(m_members.begin(), background);
    auto* scroll = Own(new StandardScrollRegion(this), "FleetScroll");
    scroll->SetRegion(Rect2f(40.0f, 120.0f, 520.0f, 520.0f));
    for (size_t i = 0; i < m_fleet.size(); ++i) {
        const Record& r = m_fleet[i];
        char label[160];
        if (r.shipName.empty())
            std::snprintf(label, sizeof label, "%s", ClassNameOf(r.classId));
        else
            std::snprintf(label, sizeof label, "%s: %s", ClassNameOf(r.classId), r.shipName.c_str());
        // Values start at 2, so the first ship sends 2 and stays distinct from the 0 and 1 that
        // the other popups use for cancel and OK. The button is a child of the scroll region, not
        // an entry of m_members. m_buttons keeps the order of m_fleet, so one index serves both.
        auto* button = new StandardButton(scroll, owner, int(i) + 2);
        LXMLDocument layout;
        layout.Parse(PopupButtonXml("", Rect2f(0.0f, 0.0f, 480.0f, 32.0f)).c_str());
        button->ReadProperties(layout.FirstChildElement());
        button->SetClickCallback(owner, int(i) + 2);
        button->SetName("CraftSelect");
        button->SetLabel(label);
        // Rows are 1.1 button heights apart: at height 32 they start at 0, 35.2 and 70.4.
        button->MoveBy(0.0f, float(i) * button->GetLocalRect().height * 1.1f);
        scroll->AppendChild(button);
        m_buttons.push_back(button);
    }
    const Transport* transport = Transport::GetSessionTransport();
    if (transport && !transport->IsSinglePlayerMission() && transport->GetGameSetup())
        m_available = float(transport->GetGameSetup()->GetFleetPoints());
    Load();
}

int32_t MissionFleetDisplay::Cost(int32_t index) const {
    if (index < 0 || size_t(index) >= m_fleet.size()) return 0;
    // The fraction is dropped, so a class cost of 12.7 counts as 12 against the budget. An index
    // out of range costs 0.
    return int32_t(ClassCost(m_fleet[size_t(index)].classId));
}

// Summed afresh from the chosen ships on each call, so no running total has to follow Toggle. With
// 100 available and ships of 30 and 45 chosen, 25 remain.
float MissionFleetDisplay::RemainingPoints() const {
    float remaining = m_available;
    for (int32_t i : m_chosen) remaining -= float(Cost(i));
    return remaining;
}

bool MissionFleetDisplay::CanAdd(int32_t index) const {
    if (index < 0 || size_t(index) >= m_fleet.size()) return false;
    for (int32_t i : m_chosen)
        if (i == index) return false;
    // An exact fit is allowed: with 25 left, a ship costing 25 can be added and one costing 26
    // cannot.
    return RemainingPoints() >= float(Cost(index));
}

// A chosen ship is removed whatever the budget, and the others keep the order in which they were
// picked. Adding goes through CanAdd, so false means that the index was out of range or the ship
// too dear, and nothing changed.
bool MissionFleetDisplay::Toggle(int32_t index) {
    for (size_t i = 0; i < m_chosen.size(); ++i)
        if (m_chosen[i] == index) {
            m_chosen.erase(m_chosen.begin() + long(i));
            return true;
        }
    if (!CanAdd(index)) return false;
    m_chosen.push_back(index);
    return true;
}

void MissionFleetDisplay::PreUpdate(float dt) {
    PopupDisplay::PreUpdate(dt);
    m_labels[0]->SetLabelFormatted("(%.2f command points available)", double(RemainingPoints()));
    // -1 stands for no hovered ship. The search ends at the first hovered button, and its position
    // is also the record's index in m_fleet.
    int32_t shown = -1;
    for (size_t i = 0; i < m_buttons.size() && shown < 0; ++i)
        if (m_buttons[i]->IsHoveredInCursorContainer()) shown = int32_t(i);
    if (shown < 0) {
        m_labels[1]->SetLabelFormatted("Cost:  %.2f", 0.0);
        m_labels[2]->SetLabelFormatted("Class:  %s", "na");
        m_labels[3]->SetLabelFormatted("Name:  %s", "na");
        m_labels[4]->SetLabelFormatted("Mass:  %.2f", 0.0);
        return;
    }
    const Record& r = m_fleet[size_t(shown)];
    // Null for a class that is not a craft: the mass then shows as 0 while the class name is still
    // looked up.
    const auto* craft = dynamic_cast<const CraftClass*>(ClassOf(r.classId));
    m_labels[1]->SetLabelFormatted("Cost:  %.2f", double(ClassCost(r.classId)));
    m_labels[2]->SetLabelFormatted("Class:  %s", ClassNameOf(r.classId));
    m_labels[3]->SetLabelFormatted("Name:  %s", r.shipName.empty() ? "na" : r.shipName.c_str());
    m_labels[4]->SetLabelFormatted("Mass:  %.2f", craft ? double(craft->m_mass) : 0.0);
    // Call site: the hovered ship's 3D preview (one per record, released
    // with the display) once the front end's model view builds previews
    // outside the world's object lists (shell screens).
}
