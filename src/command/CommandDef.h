// A command button's descriptor, read from one object definition file: what
// the button shows, the command kind it issues, which selected objects may
// use it and which targets it accepts. The control panel and the command
// palette own the descriptors they read.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/Entity.h"

class GameObject;
class LStr;

struct CommandDef {
    // The "menu" key's table; a name outside it gives kMenuUnknown.
    static constexpr int32_t kMenuCount = 7;
    static constexpr int32_t kMenuUnknown = 7;
    static const char* const kMenuNames[kMenuCount];

    // Target modes (GetTargetMode).
    enum TargetMode : int32_t {
        TARGET_NONE = 0,
        TARGET_KIND = 1,
        TARGET_OBJECT = 2,
        TARGET_POINT = 3,
        TARGET_PARAM = 4,
        TARGET_OBJECT_PARAM = 5,
        TARGET_TOGGLE_OFF = 6,
    };

    char m_fileName[32] = "";
    char m_buttonName[64] = "";
    char m_tooltip[64] = "";
    char m_verbose[256] = "";
    char m_hotkeyName[64] = "";
    int32_t m_commandKind = 53;
    bool m_needsTarget = false;
    bool m_sourceTypeOr = false;
    int32_t m_param = -1;
    bool m_displayTrade = false;
    bool m_isBuy = false;
    bool m_isToggle = false;
    int32_t m_preferredPosition = 0;
    uint32_t m_source = 0;
    uint32_t m_dest = 0;
    uint32_t m_sourceNot = 0;
    int32_t m_menu = 0;

    // A file that cannot be read keeps the defaults; over-long texts are cut
    // to their field with a warning.
    void Load(const char* fileName);

    // "b_" and the button name.
    LStr GetSpriteName() const;
    // The localized key and the hotkey text of the hotkey control.
    void WriteTooltip(LStr& out) const;
    void WriteVerboseTooltip(LStr& out) const;

    int32_t GetTargetMode(const GameObject* target, int32_t state) const;
    bool CanIssueTo(const GameObject* source, const GameObject* target, int32_t state, bool force) const;
    bool SourceQualifies(const GameObject& object) const;
    bool SourceQualifiesForTarget(const GameObject& object, const GameObject* target) const;
    bool AppliesToSelection(const std::vector<GameObject*>& candidates, EntityHandle target,
                            bool allowUntargeted) const;
    // 0 none can take it, 1 available, 2 active on every capable candidate.
    int32_t GetAvailability(const std::vector<GameObject*>& candidates, EntityHandle target) const;
};

// The object-type flag names of "source", "dest" and "sourceNot", in any
// case; an unknown name is ignored.
uint32_t ParseObjectTypeFlags(const std::vector<std::string>& names);
// The object's class's type flags; 0 without an object.
uint32_t ObjectTypeFlags(const GameObject* object);
