/*
 * Binds a button to one thing the player can order and derives its icon, hotkey, tooltips and
 * press from that binding. A binding is either a command definition or a ModeInfo item, and the
 * definition is tried first. The free functions turn an item into control names, sprite names and
 * texts. Definitions and items other than weapons are borrowed and must outlive the binding, while
 * a weapon item belongs to its button. Drawing notices a changed binding by its sprite name, so
 * binding needs no refresh call.
 */
#include "hud/ControlButton.h"

#include "command/CommandDef.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "hud/PopupPalette.h"
#include "net/AiCmdInfo.h"
#include "object/GameObjectClass.h"
#include "services/Localized_Strings.h"
#include "services/ObjectClassFactory.h"
#include "terrain/Producer.h"
#include "ui/InputControls.h"
#include "ui/UIFramework.h"
#include "weapons/WeaponClass.h"

// Category items pick their row by index, so the order here must match the m_categoryRow values in
// use.
const PaletteCategory kPaletteCategories[kPaletteCategoryCount] = {
    {"Back", "Back to the main menu.", "back", "bb_standard", ""},
    {"Orders", "Give various orders", "order", "bb_standard", "toggle_orders"},
    {"Build", "Build other objects", "build", "bb_standard", "toggle_build"},
    {"Research", "Research new technology", "research", "bb_standard", "toggle_build"},
    {"Trade", "Trade with others", "trade", "bb_standard", "toggle_trade"},
    {"Tactics", "Change the ship behaviors", "aiMenu", "bb_standard", "toggle_AI"},
    {"Close", "Close the palette", "close", "bb_standard", ""},
};

namespace {

std::string BaseName(const ObjectClass* c) {
    if (!c) return "";
    char buffer[64];
    const char* name = c->GetOdfId().GetBaseName(buffer, sizeof buffer);
    // Copied into a string at once, because the returned name may lie in the local buffer.
    return name ? name : "";
}

const PaletteCategory* Category(const ModeInfo& item) {
    const int32_t row = item.m_categoryRow;
    return row >= 0 && row < kPaletteCategoryCount ? &kPaletteCategories[row] : nullptr;
}

std::string Hotkey(const ModeInfo& item) {
    return ControlsGetLocalizedHotkey(ModeInfoHotkeyControlName(item).c_str()).c_str();
}

}  // namespace

// Builds and weapons derive the control from the base name of their definition: base name "abc"
// gives "bc_abc" for a build and "wc_abc" for a weapon. Command items fall to the default and have
// none.
LStr ModeInfoHotkeyControlName(const ModeInfo& item) {
    switch (item.m_modeType) {
        case ModeInfo::TYPE_BUILD:
            return LStr(("bc_" + BaseName(item.m_class)).c_str());
        case ModeInfo::TYPE_WEAPON:
            return LStr(("wc_" + BaseName(item.m_weaponClass)).c_str());
        case ModeInfo::TYPE_CATEGORY:
            return LStr(Category(item) ? Category(item)->hotkey : "");
        default:
            return LStr("");
    }
}

// Category row 0 yields "b_back". out is written only on success, so a caller keeps its old value
// when there is no class, no valid row or a type without a sprite.
bool ModeInfoSpriteName(const ModeInfo& item, LStr& out) {
    std::string name;
    switch (item.m_modeType) {
        case ModeInfo::TYPE_BUILD:
            // The class's button sprite: its definition's base name.
            name = BaseName(item.m_class);
            break;
        case ModeInfo::TYPE_WEAPON:
            name = BaseName(item.m_weaponClass);
            break;
        case ModeInfo::TYPE_CATEGORY:
            name = Category(item) ? Category(item)->sprite : "";
            break;
        default:
            return false;
    }
    if (name.empty()) return false;
    out = LStr(("b_" + name).c_str());
    return true;
}

bool ModeInfoTooltip(const ModeInfo& item, LStr& out, bool verbose) {
    std::string text;
    switch (item.m_modeType) {
        case ModeInfo::TYPE_BUILD: {
            const auto* c = static_cast<const GameObjectClass*>(item.m_class);
            if (!c) return false;
            const bool named = c->m_unitName[0] != 0;
            const bool described = !c->m_verboseTooltip.empty();
            // An unnamed class has no short tooltip, but its description alone is enough for the
            // verbose one.
            if (!named && !(verbose && described)) return false;
            text = LocalizedText(c->m_unitName);
            text += LocalizedText("GUI_CP_TOOLTIP_SEPARATE");
            text += Hotkey(item);
            text += "\n";
            if (verbose && described) text += LocalizedText(c->m_verboseTooltip.c_str());
            break;
        }
        case ModeInfo::TYPE_WEAPON: {
            const auto* w = static_cast<const WeaponClass*>(item.m_weaponClass);
            if (!w) return false;
            text = w->m_weaponName[0] ? LocalizedText(w->m_weaponName) : BaseName(w);
            text += Hotkey(item);
            if (verbose && !w->m_verboseTooltip.empty()) {
                text += LocalizedText("GUI_CP_TOOLTIP_SEPARATE");
                text += "\n";
                text += LocalizedText(w->m_verboseTooltip.c_str());
            }
            break;
        }
        case ModeInfo::TYPE_CATEGORY: {
            const PaletteCategory* row = Category(item);
            if (!row) return false;
            // Verbose replaces the label here instead of adding to it: row 2 gives "Build" or
            // "Build other objects" as the key to localize, then the hotkey.
            text = LocalizedText(verbose ? row->description : row->label);
            text += Hotkey(item);
            break;
        }
        default:
            return false;
    }
    out = LStr(text.c_str());
    return !text.empty();
}

ControlButtonBase::ControlButtonBase(StandardContainer* parent) : StandardButton(parent) {}

ControlButtonBase::~ControlButtonBase() { ReleaseItem(); }

// OwnsItem reads the item's type, so it must be asked before the pointer is cleared. m_definition
// is left to the callers.
void ControlButtonBase::ReleaseItem() {
    if (OwnsItem()) delete m_item;
    m_item = nullptr;
}

void ControlButtonBase::BindDefinition(const CommandDef* definition, int32_t state) {
    ReleaseItem();
    m_definition = definition;
    SetButtonState(state);
}

// A weapon item passes into the button's ownership and is deleted on the next binding or in the
// destructor; other items stay with the caller.
void ControlButtonBase::BindItem(ModeInfo* item, int32_t state) {
    ReleaseItem();
    m_definition = nullptr;
    m_item = item;
    SetButtonState(state);
}

void ControlButtonBase::Unbind() {
    ReleaseItem();
    m_definition = nullptr;
}

void ControlButtonBase::CopyBinding(const ControlButtonBase& other) {
    // Releasing first would delete the very item about to be copied.
    if (&other == this) return;
    ReleaseItem();
    // A weapon item is cloned, since two buttons holding the same pointer would both delete it.
    m_item = other.OwnsItem() ? new ModeInfo(*other.m_item) : other.m_item;
    m_definition = other.m_definition;
    SetButtonState(other.GetButtonState());
}

bool ControlButtonBase::IsShown() const {
    if (m_definition) return true;
    if (!m_item) return false;
    if (m_item->m_modeType == ModeInfo::TYPE_BUILD && !m_item->m_class) {
        LLOG_WARN(LogInterface(), "Got a button with MCT_BUILD_CLASS and NULL for buildClass\n");
        return false;
    }
    return m_item->m_modeType != ModeInfo::TYPE_COMMAND || m_item->m_commandKind != 0;
}

void ControlButtonBase::Draw() {
    if (m_definition || m_item) StandardButton::Draw();
}

void ControlButtonBase::Click() {
    if (!m_definition && !m_item) return;
    // The standard press can run code that destroys this button, so no member may be touched
    // afterwards until this guard has been checked.
    LSafePointer<StandardComponent> alive(this);
    StandardButton::Click();
    if (!alive) return;
    if (m_definition)
        GetPopupPalette().IssueDefinition(m_definition, GetButtonState(), false);
    else if (m_item)
        GetPopupPalette().IssueItem(m_item, GetButtonState());
}

bool ControlButtonBase::WriteTooltip(LStr& out) const {
    if (m_definition) {
        m_definition->WriteTooltip(out);
        return out.GetLength() > 0;
    }
    return m_item && ModeInfoTooltip(*m_item, out, false);
}

bool ControlButtonBase::WriteVerboseTooltip(LStr& out) const {
    if (m_definition) {
        m_definition->WriteVerboseTooltip(out);
        return out.GetLength() > 0;
    }
    return m_item && ModeInfoTooltip(*m_item, out, true);
}

void ControlButtonBase::GetShortTooltip(LStr& out) {
    // ModeInfoTooltip can fail without touching out, so stale text is cleared here.
    if (!WriteTooltip(out)) out = LStr("");
}

void ControlButtonBase::GetVerboseTooltip(LStr& out) {
    if (!WriteVerboseTooltip(out)) out = LStr("");
}

const char* ControlButtonBase::DescribeProperties(UIPropertyDescriber& describer) {
    StandardButton::DescribeProperties(describer);
    return "ControlButtonBase";
}

const char* ControlButton::DescribeProperties(UIPropertyDescriber& describer) {
    ControlButtonBase::DescribeProperties(describer);
    return "ControlButton";
}

// Takes the first live producer in the selection with upgrade time left and shows its progress;
// true means the icon is already drawn and the standard drawing must be skipped. With a total of
// 60 and 15 left, m_progress is 0.75 and each wipe receives 0.25.
bool ControlButton::DrawUpgradeProgress() {
    m_progress = -1.0f;
    if (!m_definition ||
        (m_definition->m_commandKind != CMD_UPGRADE && m_definition->m_commandKind != CMD_PLANET_UPGRADE))
        return false;
    const OverViewImp* overview = GetMainOverview();
    if (!overview) return false;
    for (int32_t i = 0; i < overview->GetSelectionCount(); ++i) {
        GameObject* object = HandleToLiveGameObject(overview->GetSelectionHandles()[i]);
        Producer* producer = dynamic_cast<Producer*>(object);
        if (!producer || producer->IsDying() || producer->m_upgradeTimeLeft <= 0.0f) continue;
        const float total = static_cast<const ProducerClass&>(producer->GetClass()).m_upgradeTime;
        // No upgrade time: the upgrade is as good as done.
        m_progress = total > 0.0f ? (total - producer->m_upgradeTimeLeft) / total : 1.0f;
        // Time left above the class's total would make the progress negative: 70 left of 60 gives
        // about -0.17, shown as 0.
        if (m_progress < 0.0f) m_progress = 0.0f;
        if (m_progress > 1.0f) m_progress = 1.0f;
        SelectState("Gray", true);
        DrawRadialWipe(GetCurrentState().sprite, 1.0f - m_progress, false);
        SelectState("Norm", true);
        DrawRadialWipe(GetCurrentState().sprite, 1.0f - m_progress, false);
        return true;
    }
    return false;
}

void ControlButton::Draw() {
    LStr name;
    bool named = false;
    if (m_definition) {
        name = m_definition->GetSpriteName();
        named = true;
    } else if (m_item) {
        named = ModeInfoSpriteName(*m_item, name);
    }
    // The image is set again only when the sprite name changes. An unbound button also passes
    // here, which empties m_iconName, so binding the same command again reloads its image.
    if (!named || m_iconName != name.c_str()) {
        m_iconName = named ? name.c_str() : "";
        // A re-bound button does not keep its former command's tooltip.
        ResetHover();
        if (named) SetStateImage(m_iconName.c_str(), "All");
    }
    if (!m_definition && !m_item) return;
    if (DrawUpgradeProgress()) return;
    ControlButtonBase::Draw();
}
