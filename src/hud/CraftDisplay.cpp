/*
 * Shows one ship's captain skills and system levels as rows of steps and turns a click on a row
 * into an upgrade order. The panel keeps the ship as a handle and resolves it at each use, so a
 * ship that is gone reads as empty rows. A slider's Update spots the click, OnSliderClick passes
 * its index to RequestUpgrade, and that issues a network order without touching the ship.
 * ExecuteCraftUpgrade carries the order out after testing the conditions again, since the state
 * can change in between. ReadSliderValues then copies the new levels back into the rows on a later
 * Update.
 */
#include "hud/CraftDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "core/LXML.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "core/LConfigValue.h"
#include "services/CampaignState.h"
#include "terrain/Shipyard.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/StandardContainer.h"
#include "ui/StandardSprite.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"
#include "ui/WidgetText.h"

namespace {

// The position in this table is the index given to GetSystem and, plus 4, the slider index. The
// same strings serve as label keys and as the widget names the layout is matched against, so
// renaming one means changing the layout too.
const char* const kSystemNames[CraftDisplay::kSystems] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};
const char* const kSkillNames[CraftDisplay::kSkills] = {"Targeting", "Evasion", "Repair", "Special"};
constexpr int32_t kSkillSteps = 4, kSystemSteps = 4, kPointSteps = 18;
// Both the top skill level and the full value of a level row. With four steps to a row, one step
// stands for one level.
constexpr float kMaxLevel = 4.0f;
// The upgrade levels 1..5 of a system span its class's level to the top of
// the 2000 scale.
constexpr int32_t kTopUpgradeLevel = 5;
constexpr int32_t kTopSystemLevel = 2000;

// Gives null for a zero handle, an object that is gone, one that is not a craft and one that is
// dying. The IsCraft test has to come before the cast.
Craft* LiveCraft(EntityHandle handle) {
    GameObject* object = handle ? HandleToLiveGameObject(handle) : nullptr;
    return object && object->IsCraft() && !object->IsDying() ? static_cast<Craft*>(object) : nullptr;
}

// The cost of the captain's next "Targeting" level, whole.
float NextTargetingCost(const Captain& captain) {
    // The shortfall is what is still missing, so adding the points in hand gives the full price:
    // 7.5 missing with 2.5 in hand makes 10.
    return std::floor(captain.GetSkillShortfall(0) + captain.GetPointsAvailable());
}

}  // namespace

// --- ShipInfoSlider ---

ShipInfoSlider::ShipInfoSlider(StandardContainer* parent, int32_t index, bool system, int32_t steps,
                               float maximum, ClickFunction click, void* owner)
    : DiscreteSlider(parent, 0.0f, maximum, 0.0f, nullptr, index, steps),
      m_index(index),
      m_system(system),
      m_click(click),
      m_owner(owner) {}

// Spreads the width left over by the steps across the gaps between them, cut to a whole number so
// the row cannot outgrow its width. Four steps of 20 in a width of 100 leave 20 for three gaps, so
// 6 each. Fewer than two steps have no gap, and steps too wide for the row get 0 instead of a
// negative gap.
int32_t ShipInfoSlider::StepGap(float width, float stepWidth, int32_t steps) {
    if (steps < 2) return 0;
    const float gap = (width - stepWidth * float(steps)) / float(steps - 1);
    return gap > 0.0f ? int32_t(gap) : 0;
}

int32_t ShipInfoSlider::FilledSteps(float value, float minimum, float maximum, int32_t steps) {
    const float range = maximum - minimum;
    // Written as a negated comparison so that a NaN range is turned away along with zero and
    // negative ones, before the division below.
    if (!(range > 0.0f) || steps <= 0) return 0;
    const float v = std::clamp(value, minimum, maximum);
    // Rounds up, so any noticeable amount lights a step: 2.5 of 10 over 18 steps is 4.5 and lights
    // 5. The small subtraction keeps float noise just above a whole number from lighting one step
    // too many.
    return int32_t(std::ceil((v - minimum) * float(steps) / range - 1e-5f));
}

// Stores the value unclamped. The clamping and the count of lit steps follow in the slider's next
// Update, so Draw shows the old count until then.
void ShipInfoSlider::SetValue(float v, float maximum) {
    m_maximum = maximum;
    value = v;
}

void ShipInfoSlider::SetLevelLabel(const char* text) {
    m_levelLabel = text ? text : "";
    if (m_levelLabel.size() > kLevelLabelChars) m_levelLabel.resize(kLevelLabelChars);
}

// Needs the row width and sprites that ReadProperties sets, so it must run after it. Without
// sprites the step width counts as 0.
void ShipInfoSlider::OnLoaded() {
    DiscreteSlider::OnLoaded();
    const float w = (m_hasLit || m_hasUnlit) ? SpriteSize().x : 0.0f;
    m_gap = StepGap(m_rowWidth, w, m_numBars);
}

// Attributes and rectangles missing from the layout leave the present values alone, so what the
// constructor of the panel set, such as the label, stays unless the layout overrides it.
void ShipInfoSlider::ReadProperties(const LXMLElement* element) {
    DiscreteSlider::ReadProperties(element);
    const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr;
    if (!p) return;
    const char* icon = p->GetAttribute("Icon", "");
    if (icon[0]) SetSprite(m_icon, m_hasIcon, icon);
    const char* lit = p->GetAttribute("LitSprite", "");
    const char* unlit = p->GetAttribute("UnlitSprite", "");
    if (lit[0] || unlit[0]) SetSprites(lit, unlit, nullptr, nullptr);
    const char* image = p->GetAttribute("Image", "");
    if (image[0]) SetImage(image);
    ReadXmlRect(p->FindChildElement("IconRect"), m_iconRect);
    ReadXmlRect(p->FindChildElement("LevelRect"), m_levelRect);
    ReadXmlRect(p->FindChildElement("SysInfoRect"), m_sysInfoRect);
    Rect2f slider = m_sliderRect;
    if (ReadXmlRect(p->FindChildElement("SliderRect"), slider)) {
        SetRects(slider, Rect2f(), Rect2f());
        // Kept apart from the rectangle because StepGap works from this width, both on loading and
        // in Draw.
        m_rowWidth = slider.width;
    }
    Rect2f label = m_labelRect;
    if (ReadXmlRect(p->FindChildElement("LabelRect"), label)) SetLabelRect(label);
    const char* key = p->GetAttribute("label", "");
    if (key[0]) SetLabel(key);
    SetLevelLabel(p->GetAttribute("LevelLabel", m_levelLabel.c_str()));
}

// The keys described here, such as IconRect and LitSprite, are the ones ReadProperties looks up,
// so a key must be renamed in both places.
const char* ShipInfoSlider::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeSprite("Icon", "Sprite shown as the Icon", m_icon.image);
    describer.DescribeRect("IconRect", "Location of the Icon", m_iconRect);
    describer.DescribeRect("LevelRect", "Location of the level label", m_levelRect);
    describer.DescribeRect("SysInfoRect", "Location of the system label", m_sysInfoRect);
    describer.DescribeStringKey("LevelLabel", "the level label", m_levelLabel);
    describer.DescribeSprite("Image", "Sprite shown as the button, will be drawn at normal button color",
                             m_image.image);
    describer.DescribeSprite("LitSprite", "Sprite shown as the lit button on slider, drawn unlit",
                             m_lit.image);
    describer.DescribeSprite("UnlitSprite", "Sprite shown as the unlit button on slider, drawn unlit",
                             m_unlit.image);
    describer.DescribeRect("SliderRect", "Location of the Slider Rectangle", m_sliderRect);
    describer.DescribeInt("numBars", "The number of bars for the slider", m_numBars);
    return "ShipInfoSlider";
}

void ShipInfoSlider::Update(float dt) {
    // The click callback or the base update may destroy this slider. The safe pointer is tested
    // after each of them, before another member is touched.
    LSafePointer<StandardComponent> self(this);
    StandardComponent::Update(dt);
    if (!self) return;
    static UINamedControl s_leftClick("left_click");
    // Over the battle screen the overview holds the cursor, never this
    // pop-up: the row takes the click wherever the cursor container is.
    if (m_click && IsCursorOver() && s_leftClick.Active()) {
        const Rect2f screen = GetScreenRect();
        const UIFrameworkState& s = GetUIFrameworkState();
        const Vector2 cursor(float(s.cursorX) - screen.x, float(s.cursorY) - screen.y);
        // The rectangle is relative to the slider, hence the subtraction of the screen origin. A
        // click on the icon or label outside the step row does nothing, and a slider made without
        // a callback, like the skill points row, ignores clicks altogether.
        if (m_sliderRect.Contains(cursor)) {
            m_click(this, m_owner);
            if (!self) return;
        }
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    m_filled = FilledSteps(value, m_minimum, m_maximum, m_numBars);
    m_litCount = m_filled;
}

void ShipInfoSlider::Draw() {
    if (!IsShownInTree()) return;
    const Rect2f screen = GetScreenRect();
    const Quarn3D_Color white(1.0f, 1.0f, 1.0f);
    auto at = [&screen](const Rect2f& r) {
        return Rect2f(screen.x + r.x, screen.y + r.y, r.width, r.height);
    };
    if (m_hasImage) DrawSpriteStateInRect(m_image, screen, Quarn3D_Color(0.6f, 0.698f, 0.67f), 1.0f);
    if (m_hasIcon) DrawSpriteStateInRect(m_icon, at(m_iconRect), white, 1.0f);
    if (m_hasLit && m_hasUnlit) {
        const Vector2 size = SpriteSize();
        // The sprite's size is known once its texture is: the gap follows.
        m_gap = StepGap(m_rowWidth, size.x, m_numBars);
        for (int32_t i = 0; i < m_numBars; ++i) {
            // Steps stand one sprite width plus the gap apart: with x 10, width 20 and gap 6 the
            // third step starts at 10 + 2 * 26 = 62. A layout height of zero falls back to the
            // sprite's own height.
            const Rect2f step(m_sliderRect.x + float(i) * (size.x + float(m_gap)), m_sliderRect.y, size.x,
                              m_sliderRect.height > 0.0f ? m_sliderRect.height : size.y);
            DrawSpriteStateInRect(i < m_filled ? m_lit : m_unlit, at(step), white, 1.0f);
        }
    }
    FontHandle* font = GetFont();
    if (!m_label.empty())
        DrawWidgetText(LocalizeKey(m_label.c_str()), at(m_labelRect), m_labelJustify, m_labelColor, 1.0f,
                       font, false);
    if (m_system && !m_levelLabel.empty())
        DrawWidgetText(LocalizeKey(m_levelLabel.c_str()), at(m_levelRect), m_labelJustify, m_labelColor, 1.0f,
                       font, false);
}

// --- CraftDisplay ---

CraftDisplay::CraftDisplay(GameObject* ship) {
    SetName("CraftDisplay");
    Register(UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP, 5);
    m_background = new StandardBackground(this);
    m_background->SetName("ShipInfobkgnd");
    AppendChild(m_background);
    // Slider indices are shared with GetSlider and RequestUpgrade: skills take 0 to 3 and systems
    // start at 4. Changing the offset here means changing it in both of those.
    for (int32_t i = 0; i < kSystems; ++i) {
        m_systemSliders[i] =
            new ShipInfoSlider(this, 4 + i, true, kSystemSteps, kMaxLevel, &OnSliderClick, this);
        m_systemSliders[i]->SetName(kSystemNames[i]);
        m_systemSliders[i]->SetLabel(kSystemNames[i]);
        AppendChild(m_systemSliders[i]);
    }
    for (int32_t i = 0; i < kSkills; ++i) {
        m_skillSliders[i] = new ShipInfoSlider(this, i, false, kSkillSteps, kMaxLevel, &OnSliderClick, this);
        m_skillSliders[i]->SetName(kSkillNames[i]);
        m_skillSliders[i]->SetLabel(kSkillNames[i]);
        AppendChild(m_skillSliders[i]);
    }
    m_skillPoints = new ShipInfoSlider(this, kSkillPointsIndex, false, kPointSteps, 1.0f, nullptr, this);
    m_skillPoints->SetName("CaptSkill");
    AppendChild(m_skillPoints);
    m_captainName = new StandardPureText(this);
    m_captainName->SetName("CaptName");
    AppendChild(m_captainName);
    m_closeButton = new StandardButton(
        this,
        [](StandardButton* button, int) {
            // Raises a flag and leaves the panel alive, so the button is not destroyed while its
            // own click is still running.
            if (auto* display = dynamic_cast<CraftDisplay*>(button->GetParent()))
                display->m_closeRequested = 1;
        },
        0);
    m_closeButton->SetName("HideCraftDisplayButton");
    AppendChild(m_closeButton);
    // The layout gives the region, the rectangles and the sprites of the
    // children made here, by their names.
    ReadLayoutFile(kLayoutFile, [this](const LXMLElement* root) {
        if (!root) return;
        StandardComponent::ReadProperties(root);
        const LXMLElement* children = root->FindChildElement("Children");
        for (const LXMLElement* e = children ? children->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            const char* name = e->GetAttribute("name", "");
            // Matches direct children by name, and an element without a match is ignored. The
            // properties are read before OnLoaded, which computes the step gap from them, and
            // setting the name again leaves the child with the name it was matched by.
            for (int i = 0; i < GetChildCount(); ++i)
                if (std::strcmp(GetChild(i)->GetName(), name) == 0) {
                    GetChild(i)->ReadProperties(e);
                    GetChild(i)->SetName(name);
                    GetChild(i)->OnLoaded();
                }
        }
    });
    m_craft = ship ? ship->GetHandle() : 0;
    SetCraft(ship);
    // Called here as well because SetCraft returns early when the handle equals the one stored two
    // lines up, which is the usual case for a plain ship. Without this call the rows would keep
    // their starting values.
    ReadSliderValues();
}

CraftDisplay::~CraftDisplay() = default;

// Unlike ShownCraft, this also returns objects that are not craft, such as a shipyard with nothing
// docked.
GameObject* CraftDisplay::GetShownObject() const {
    return m_craft ? HandleToLiveGameObject(m_craft) : nullptr;
}

Craft* CraftDisplay::ShownCraft() const { return LiveCraft(m_craft); }

ShipInfoSlider* CraftDisplay::GetSlider(int32_t index) const {
    if (index >= 0 && index < kSkills) return m_skillSliders[index];
    if (index >= 4 && index < 4 + kSystems) return m_systemSliders[index - 4];
    if (index == kSkillPointsIndex) return m_skillPoints;
    return nullptr;
}

// A shipyard holding a live craft stands for that craft, and only this route allows system
// upgrades. A craft passed in directly is shown with its system rows locked, though its skills can
// still be raised.
void CraftDisplay::SetCraft(GameObject* object) {
    GameObject* shown = object;
    bool allowed = false;
    if (auto* yard = dynamic_cast<Shipyard*>(object)) {
        if (Craft* docked = LiveCraft(yard->GetDockedShip())) {
            shown = docked;
            allowed = true;
        }
    }
    // Set before the early return, so showing the same ship again, this time through its shipyard,
    // still unlocks the system rows. The flag is not refreshed until the next call.
    m_upgradesAllowed = allowed ? 1 : 0;
    const EntityHandle handle = shown ? shown->GetHandle() : 0;
    // A null object falls through even when the handle is already 0, so the rows are cleared.
    if (handle == m_craft && shown) return;
    m_craft = handle;
    ReadSliderValues();
}

void CraftDisplay::ReadSliderValues() {
    Craft* craft = ShownCraft();
    Captain* captain = craft ? craft->GetCaptain() : nullptr;
    for (int32_t i = 0; i < kSkills; ++i)
        m_skillSliders[i]->SetValue(captain ? float(captain->GetSkillLevel(i)) : 0.0f, kMaxLevel);
    for (int32_t i = 0; i < kSystems; ++i) {
        const ShipSystem* system = craft ? craft->GetSystem(i) : nullptr;
        // Upgrade levels run from 1 to 5 but the row has four steps, so level 1 shows none lit and
        // level 5 shows all four. A missing system also reads as 0.
        m_systemSliders[i]->SetValue(system ? float(SystemUpgradeLevel(*system) - 1) : 0.0f, kMaxLevel);
    }
    if (captain) {
        // The row is full when the points reach the next "Targeting" price. The floor of 1 keeps
        // the range above zero when that price is tiny.
        const float maximum = std::max(1.0f, NextTargetingCost(*captain));
        m_skillPoints->SetValue(captain->GetPointsAvailable(), maximum);
        m_captainName->SetDynamicLabel(captain->GetName().c_str());
    } else {
        m_skillPoints->SetValue(0.0f, 1.0f);
        m_captainName->SetDynamicLabel("");
    }
}

bool CraftDisplay::CanHoldCursor() {
    const UIFrameworkState& s = GetUIFrameworkState();
    return GetScreenRect().Contains(Vector2(float(s.cursorX), float(s.cursorY)));
}

void CraftDisplay::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    StandardContainer::Update(dt);
    // The base update can end in a click handler that destroys the panel, so nothing of it is
    // touched before this test.
    if (!self) return;
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    // The rows follow the executed state: what the orders bought.
    ReadSliderValues();
    Craft* craft = ShownCraft();
    Captain* captain = craft ? craft->GetCaptain() : nullptr;
    if (captain) {
        const float maximum = std::max(1.0f, NextTargetingCost(*captain));
        m_skillPoints->SetValue(maximum - (maximum - captain->GetPointsAvailable()), maximum);
    }
}

void CraftDisplay::Draw() {
    if (!IsShownInTree()) return;
    // The background comes first because whatever is drawn later lies on top of it.
    m_background->Draw();
    m_closeButton->Draw();
    Craft* craft = ShownCraft();
    Captain* captain = craft ? craft->GetCaptain() : nullptr;
    // A skill the captain can raise blinks: drawn while bit 7 of the
    // millisecond clock is set.
    const bool blinkOn = (LTimeMilliseconds() & 128u) != 0;
    // A blinking row is shown for 128 ms and hidden for 128 ms. Rows that cannot be raised, or
    // that have no captain, are drawn steadily.
    for (int32_t i = 0; i < kSkills; ++i)
        if (!SkillBlinks(captain, i) || blinkOn) m_skillSliders[i]->Draw();
    for (ShipInfoSlider* s : m_systemSliders) s->Draw();
    m_skillPoints->Draw();
    if (craft) m_captainName->Draw();
}

bool CraftDisplay::SkillBlinks(const Captain* captain, int32_t skill) {
    return captain && captain->GetPointsAvailable() > 0.0f && captain->CanAffordSkill(skill) &&
           captain->GetSkillLevel(skill) < int32_t(kMaxLevel);
}

// Filters out requests that are bound to fail and issues an order for the rest. True means the
// order was issued, not that the upgrade happened: command points and docking are tested in
// ExecuteCraftUpgrade, which may still refuse.
bool CraftDisplay::RequestUpgrade(int32_t index) {
    Craft* craft = ShownCraft();
    if (!craft) return false;
    if (index >= 0 && index < kSkills) {
        Captain* captain = craft->GetCaptain();
        if (!captain || captain->GetSkillLevel(index) >= int32_t(kMaxLevel) ||
            !captain->CanAffordSkill(index))
            return false;
        return NetOrderUpgradeCraft(craft->GetHandle(), NetOrderUpgradeCraft::kSkill, uint8_t(index)).Issue();
    }
    if (index >= 4 && index < 4 + kSystems) {
        const ShipSystem* system = craft->GetSystem(index - 4);
        // A system the craft lacks counts as being at the top level, so the test below turns it
        // down.
        const int32_t level = system ? SystemUpgradeLevel(*system) : kTopUpgradeLevel;
        if (!m_upgradesAllowed || level >= kTopUpgradeLevel || !TeamMayTakeLevel(*craft, level + 1))
            return false;
        return NetOrderUpgradeCraft(craft->GetHandle(), NetOrderUpgradeCraft::kSystem, uint8_t(index - 4))
            .Issue();
    }
    return false;
}

void CraftDisplay::OnSliderClick(ShipInfoSlider* slider, void* owner) {
    // The owner is the panel that passed itself to the slider's constructor, so the static cast
    // must stay in step with those calls.
    if (auto* display = static_cast<CraftDisplay*>(owner)) display->RequestUpgrade(slider->GetIndex());
}

// --- the order's execution ---

int32_t SystemUpgradeLevel(const ShipSystem& system) {
    // Splits the span from the class's level to 2000 into four equal parts and counts the whole
    // parts reached. With a base of 800 and a system level of 1400, 600 * 4 / 1200 gives 2, so the
    // upgrade level is 3.
    const int32_t base = system.GetClass().m_level;
    // A class already at or above 2000 has no span to divide, so it counts as fully upgraded,
    // which also avoids a division by zero below.
    if (base >= kTopSystemLevel) return kTopUpgradeLevel;
    const int64_t above = int64_t(system.m_level) - base;
    // A system at or below its class's level is at upgrade level 1.
    if (above <= 0) return 1;
    const int64_t steps = above * (kTopUpgradeLevel - 1) / (kTopSystemLevel - base);
    return int32_t(std::min<int64_t>(kTopUpgradeLevel, 1 + steps));
}

// Turns an upgrade level into a system level on the same scale: base 800 and upgrade 3 give 800 +
// 1200 * 2 / 4 = 1400. Upgrades outside 1 to 5 are clamped, and a base at or above 2000 comes back
// unchanged.
int32_t SystemLevelOfUpgrade(const ShipSystem& system, int32_t upgrade) {
    const int32_t base = system.GetClass().m_level;
    if (base >= kTopSystemLevel) return base;
    const int32_t u = std::clamp(upgrade, 1, kTopUpgradeLevel);
    return base + int32_t(int64_t(kTopSystemLevel - base) * (u - 1) / (kTopUpgradeLevel - 1));
}

float SystemUpgradeCost(int32_t level, float commandPointCost) {
    // Each level costs one percent of the craft's command point cost times the level being left:
    // going from 2 to 3 on a craft costing 500 takes 10 points.
    return float(level) * commandPointCost * 0.01f;
}

bool TeamMayTakeLevel(const Craft& craft, int32_t level) {
    // The timeline's limit per class: without a timeline every level is allowed.
    const int32_t number = craft.GetTeam();
    // The range is tested before the table is read. A team number outside it, or a team that does
    // not exist, sets no limit.
    const Team* team = number >= 0 && number < kTeamTableSize ? GetTeam(number) : nullptr;
    return !team || team->IsBelowLimit(craft.GetClass().GetOdfId(), level);
}

// Walks the whole object list, so the cost grows with the number of objects in the world. A dying
// shipyard does not count.
bool IsDockedAtShipyard(const Craft& craft) {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (auto* yard = dynamic_cast<Shipyard*>(o))
            if (!yard->IsDying() && yard->GetDockedShip() == craft.GetHandle()) return true;
    return false;
}

// Tests everything before changing anything, so a refused order leaves craft and campaign as they
// were. A refusal is written to the log and the caller gets no result. Skills are paid with the
// captain's points and need no shipyard, while systems need docking, the timeline's consent and
// the team's command points.
void ExecuteCraftUpgrade(uint32_t handle, int32_t team, uint8_t kind, uint8_t index) {
    Craft* craft = LiveCraft(handle);
    auto refuse = [&](const char* why) {
        LLOG_WARN(LogInterface(), "craft upgrade of %08x (kind %d, index %d) refused: %s\n", handle,
                  int(kind), int(index), why);
    };
    if (!craft || craft->GetTeam() != team) return refuse("no craft of the ordering team");
    if (kind == NetOrderUpgradeCraft::kSkill) {
        Captain* captain = craft->GetCaptain();
        if (!captain || index >= Captain::kSkills) return refuse("no such skill");
        if (captain->GetSkillLevel(index) >= int32_t(kMaxLevel))
            return refuse("the skill is at its top level");
        if (!captain->BuySkill(index)) return refuse("too few skill points");
        return;
    }
    if (kind != NetOrderUpgradeCraft::kSystem || index >= SYSTEM_COUNT) return refuse("no such system");
    ShipSystem* system = craft->GetSystem(index);
    if (!system) return refuse("the craft lacks the system");
    const int32_t level = SystemUpgradeLevel(*system);
    if (level >= kTopUpgradeLevel) return refuse("the system is at its top level");
    if (!TeamMayTakeLevel(*craft, level + 1))
        return refuse("the team's timeline does not allow that level yet");
    if (!IsDockedAtShipyard(*craft)) return refuse("not docked at a shipyard");
    Transport* transport = Transport::GetWorldTransport();
    CampaignState* campaign = transport ? transport->GetTeamCampaignState(team) : nullptr;
    if (!campaign) return refuse("the team has no campaign");
    // Priced at the current level, so it has to be worked out before SetLevel raises it.
    const float cost = SystemUpgradeCost(level, craft->GetCraftClass().m_commandPointCost);
    if (campaign->GetCommandPoints() < cost) return refuse("too few command points");
    // The level and what it gives (the shields' strength), the system's
    // health kept.
    const float health = system->m_health;
    system->SetLevel(SystemLevelOfUpgrade(*system, level + 1));
    // Puts back the health saved before SetLevel, whatever that call did to it, capped so it
    // cannot exceed the maximum of the new level. The upgrade therefore does not repair the
    // system.
    system->m_health = std::min(health, system->m_maxHealth);
    campaign->AddCommandPoints(-cost);
}
