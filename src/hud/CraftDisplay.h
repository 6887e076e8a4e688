// The craft display: a pop-up built in code that shows one ship, its
// captain's name, four skills and unspent points, and its five systems'
// upgrade levels, each a row of steps. A click on a skill or a system asks,
// through the upgrade order, for the next level; every machine checks and
// buys it in the cycle, and the rows follow what was bought. Opened, fed
// and closed by the cinematic view.
//
// Main thread only. Presentation state; the upgrade's execution
// (ExecuteCraftUpgrade) is simulation, run from the order.
#pragma once

#include <cstdint>
#include <string>

#include "core/Rect2f.h"
#include "object/Entity.h"
#include "ui/DisplayInterface.h"
#include "ui/SpriteState.h"
#include "ui/StandardSliderBar.h"

class Captain;
class Craft;
class ShipSystem;
class GameObject;
class StandardBackground;
class StandardButton;
class StandardPureText;

// A discrete slider drawn as a row of step sprites with an icon, its label
// and (for a system) its level label; a click inside its row calls back.
class ShipInfoSlider : public DiscreteSlider {
public:
    using ClickFunction = void (*)(ShipInfoSlider* slider, void* owner);
    static constexpr size_t kLevelLabelChars = 32;

    ShipInfoSlider(StandardContainer* parent, int32_t index, bool system, int32_t steps, float maximum,
                   ClickFunction click, void* owner);

    void Update(float dt) override;
    void Draw() override;
    void OnLoaded() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;

    // The whole gap between steps of a row that width wide: none for
    // fewer than 2 steps or a row too narrow.
    static int32_t StepGap(float width, float stepWidth, int32_t steps);
    // The steps filled at a value within minimum..maximum.
    static int32_t FilledSteps(float value, float minimum, float maximum, int32_t steps);

    void SetValue(float v, float maximum);
    void SetLevelLabel(const char* text);
    int32_t GetIndex() const { return m_index; }
    bool IsSystem() const { return m_system; }
    int32_t GetGap() const { return m_gap; }
    int32_t GetFilled() const { return m_filled; }

private:
    int32_t m_index;
    bool m_system;
    int32_t m_gap = 0;
    int32_t m_filled = 0;
    // The row's width as the layout gives it.
    float m_rowWidth = 0.0f;
    ClickFunction m_click;
    void* m_owner;
    SpriteState m_icon;
    bool m_hasIcon = false;
    Rect2f m_iconRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_levelRect{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_sysInfoRect{0.0f, 0.0f, 0.0f, 0.0f};
    std::string m_levelLabel;
};

class CraftDisplay : public DisplayInterface {
public:
    static constexpr int32_t kSkills = 4, kSystems = 5, kSkillPointsIndex = 50;

    explicit CraftDisplay(GameObject* ship);
    ~CraftDisplay() override;

    // The ship shown: a shipyard shows the live craft docked at it, with
    // upgrades allowed; called every frame by the cinematic view.
    void SetCraft(GameObject* object);
    bool IsCloseRequested() const { return m_closeRequested != 0; }
    bool AreUpgradesAllowed() const { return m_upgradesAllowed != 0; }
    GameObject* GetShownObject() const;

    void Update(float dt) override;
    void Draw() override;
    bool CanHoldCursor() override;

    // 0..3 skills, 4..8 systems, 50 the skill points; null for others.
    ShipInfoSlider* GetSlider(int32_t index) const;
    // What a click on that slider asks for: sends the upgrade order; false
    // when the display's own checks refuse it.
    bool RequestUpgrade(int32_t index);

    // A skill the captain can raise now (unspent points cover its next
    // level, below the top): it blinks.
    static bool SkillBlinks(const Captain* captain, int32_t skill);

    // The layout's rectangles and sprites.
    static constexpr const char* kLayoutFile = "CraftDisplay.xml";

private:
    static void OnSliderClick(ShipInfoSlider* slider, void* owner);
    void ReadSliderValues();
    Craft* ShownCraft() const;

    EntityHandle m_craft = 0;
    StandardBackground* m_background = nullptr;
    ShipInfoSlider* m_systemSliders[kSystems] = {};
    ShipInfoSlider* m_skillSliders[kSkills] = {};
    ShipInfoSlider* m_skillPoints = nullptr;
    StandardPureText* m_captainName = nullptr;
    StandardButton* m_closeButton = nullptr;
    uint8_t m_closeRequested = 0;
    uint8_t m_upgradesAllowed = 0;
};

// A system's upgrade level, 1 to 5, read from its level on the 2000 scale:
// the class's own level is 1 and the scale's top is 5, in four even steps,
// so a class at the top has nothing to buy. The class values stay what the
// files give (the hull's hit points, the formulas over 2000).
int32_t SystemUpgradeLevel(const ShipSystem& system);
// The level on the 2000 scale of that upgrade level of the system.
int32_t SystemLevelOfUpgrade(const ShipSystem& system, int32_t upgrade);
// The cost in campaign points of the level after b for a class of that
// command-point cost.
float SystemUpgradeCost(int32_t level, float commandPointCost);
// The craft's team may take that upgrade level now (its timeline's limit
// for the craft's class; true without a timeline).
bool TeamMayTakeLevel(const Craft& craft, int32_t level);
// The craft's live shipyard dock: a shipyard it is docked at.
bool IsDockedAtShipyard(const Craft& craft);
// The upgrade order's execution on every machine: the display's checks
// again (a skill below 4 the captain can pay for; a system below level 5
// of a ship docked at a shipyard whose team's campaign pays the cost);
// anything else is refused with a log line.
void ExecuteCraftUpgrade(uint32_t craft, int32_t team, uint8_t kind, uint8_t index);
