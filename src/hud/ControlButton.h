// A button that stands for one thing the player can order: a command read
// from a command definition, a class to build, a special weapon or a
// palette category. A press hands what it is bound to to the command
// palette, which issues it; the button never builds an order itself.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "core/LStr.h"
#include "net/ModeInfo.h"
#include "ui/StandardButton.h"

struct CommandDef;

// One row of the palette's category table.
struct PaletteCategory {
    const char* label;
    const char* description;
    const char* sprite;
    const char* borderSprite;
    const char* hotkey;
};
constexpr int32_t kPaletteCategoryCount = 7;
extern const PaletteCategory kPaletteCategories[kPaletteCategoryCount];

// The item texts and names of the buttons.
LStr ModeInfoHotkeyControlName(const ModeInfo& item);
// False when the item has no sprite.
bool ModeInfoSpriteName(const ModeInfo& item, LStr& out);
bool ModeInfoTooltip(const ModeInfo& item, LStr& out, bool verbose);

class ControlButtonBase : public StandardButton {
public:
    explicit ControlButtonBase(StandardContainer* parent);
    ~ControlButtonBase() override;

    void BindDefinition(const CommandDef* definition, int32_t state);
    void BindItem(ModeInfo* item, int32_t state);
    void Unbind();
    void CopyBinding(const ControlButtonBase& other);

    bool IsShown() const;
    void Draw() override;
    void Click() override;
    void GetShortTooltip(LStr& out) override;
    void GetVerboseTooltip(LStr& out) override;
    bool WriteTooltip(LStr& out) const;
    bool WriteVerboseTooltip(LStr& out) const;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    const CommandDef* GetDefinition() const { return m_definition; }
    const ModeInfo* GetItem() const { return m_item; }
    bool OwnsItem() const { return m_item && m_item->m_modeType == ModeInfo::TYPE_WEAPON; }

protected:
    void ReleaseItem();

    const CommandDef* m_definition = nullptr;
    ModeInfo* m_item = nullptr;
};

class ControlButton : public ControlButtonBase {
public:
    explicit ControlButton(StandardContainer* parent) : ControlButtonBase(parent) {}

    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    const std::string& GetIconName() const { return m_iconName; }
    // The upgrade progress the button shows (0..1), or -1 when none.
    float GetShownProgress() const { return m_progress; }

private:
    bool DrawUpgradeProgress();

    std::string m_iconName;
    float m_progress = -1.0f;
};
