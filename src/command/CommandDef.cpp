/*
 * Reads a command button's descriptor from an object definition file and answers whether the
 * command fits a selection and a target. Load turns the type names into bit masks once, and the
 * later tests are mask comparisons against an object's class flags. GetAvailability yields a state
 * of 0, 1 or 2; GetTargetMode and CanIssueTo take a state and treat 2 on a toggle as a request to
 * switch off. AppliesToSelection combines an object's own acceptance of the command kind with the
 * source and target masks.
 */
#include "command/CommandDef.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/LLog.h"
#include "core/LStr.h"
#include "net/AiCmdInfo.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/Localized_Strings.h"
#include "services/ParameterDB.h"
#include "ui/InputControls.h"
#include "ui/UIFramework.h"

// A name's position is the value stored in m_menu, so reordering the table changes what the stored
// numbers mean.
const char* const CommandDef::kMenuNames[kMenuCount] = {"normal", "orders", "build", "", "trade", "ai", ""};

namespace {

// Also stands for empty space: a command whose m_dest has this bit can be aimed at a point instead
// of an object.
constexpr uint32_t kSpatialObject = 1u << 10;

// The text cut to the field, with a warning when it did not fit.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text, const char* key, const char* file) {
    if (text.size() >= N)
        LLOG_WARN(LogInterface(), "Command definition %s: \"%s\" longer than %d characters, cut\n", file, key,
                  int(N - 1));
    // At most N - 1 bytes are copied, which leaves room for the terminator. With a 32-byte field,
    // 40 characters become 31 plus the zero at index 31.
    const size_t n = text.size() < N ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

void ReadText(const ParameterDB& db, const char* key, std::string& out) {
    out.clear();
    db.GetStdString(key, out, "");
}

int32_t MenuIndex(const char* name) {
    for (int32_t i = 0; i < CommandDef::kMenuCount; ++i)
        if (strcasecmp(name, CommandDef::kMenuNames[i]) == 0) return i;
    return CommandDef::kMenuUnknown;
}

// Two empty masks count as meeting, otherwise one shared bit is needed: 0 and 0 pass, 6 and 4
// pass, 0 and 4 do not.
bool Meet(uint32_t a, uint32_t b) { return (a == 0 && b == 0) || (a & b) != 0; }

}  // namespace

uint32_t ParseObjectTypeFlags(const std::vector<std::string>& names) {
    uint32_t flags = 0;
    for (const std::string& name : names)
        for (int32_t bit = 0; bit < GameObjectClass::kFlagCount; ++bit)
            if (strcasecmp(name.c_str(), GameObjectClass::kFlagNames[bit]) == 0) flags |= 1u << bit;
    return flags;
}

uint32_t ObjectTypeFlags(const GameObject* object) { return object ? object->GetClass().m_flags : 0; }

void CommandDef::Load(const char* fileName) {
    *this = CommandDef();
    const std::string file = fileName ? fileName : "";
    CopyField(m_fileName, file, "file name", file.c_str());
    ParameterDB db(file.c_str());
    std::string text;
    ReadText(db, "buttonName", text);
    CopyField(m_buttonName, text, "buttonName", file.c_str());
    ReadText(db, "tooltip", text);
    CopyField(m_tooltip, text, "tooltip", file.c_str());
    ReadText(db, "verbose", text);
    CopyField(m_verbose, text, "verbose", file.c_str());
    ReadText(db, "hotkeyName", text);
    CopyField(m_hotkeyName, text, "hotkeyName", file.c_str());
    ReadText(db, "commandName", text);
    // CMD_COUNT marks a definition that names no command, without a lookup of the empty name.
    m_commandKind = text.empty() ? CMD_COUNT : CommandKindFromName(text.c_str());
    db.GetBool("needsTarget", m_needsTarget, false);
    db.GetBool("sourceTypeOr", m_sourceTypeOr, false);
    db.GetInt("param", m_param, -1);
    db.GetBool("displayTrade", m_displayTrade, false);
    db.GetBool("isBuy", m_isBuy, false);
    db.GetBool("isToggle", m_isToggle, false);
    db.GetInt("preferredPosition", m_preferredPosition, 0);
    std::vector<std::string> names;
    db.GetStringList("source", names);
    m_source = ParseObjectTypeFlags(names);
    // One vector serves all three lists, so it is emptied to keep names of the previous list out
    // of the next mask.
    names.clear();
    db.GetStringList("dest", names);
    m_dest = ParseObjectTypeFlags(names);
    names.clear();
    db.GetStringList("sourceNot", names);
    m_sourceNot = ParseObjectTypeFlags(names);
    m_menu = 0;
    // Without the key the menu stays 0, "normal"; "trade" in any case gives 4, and a name outside
    // the table gives kMenuUnknown.
    if (db.FindValue("menu")) {
        ReadText(db, "menu", text);
        m_menu = MenuIndex(text.c_str());
    }
}

LStr CommandDef::GetSpriteName() const {
    std::string name = "b_";
    name += m_buttonName;
    return LStr(name.c_str());
}

void CommandDef::WriteTooltip(LStr& out) const {
    std::string text = LocalizedText(m_tooltip);
    text += ControlsGetLocalizedHotkey(m_hotkeyName).c_str();
    out = LStr(text.c_str());
}

void CommandDef::WriteVerboseTooltip(LStr& out) const {
    std::string text = LocalizedText(m_verbose);
    text += ControlsGetLocalizedHotkey(m_hotkeyName).c_str();
    out = LStr(text.c_str());
}

// The toggle test comes first, so an active toggle switches off whatever the target. A param of -1
// means none: without needsTarget, param 3 gives TARGET_OBJECT_PARAM with a target and
// TARGET_PARAM without, while -1 gives TARGET_KIND either way.
int32_t CommandDef::GetTargetMode(const GameObject* target, int32_t state) const {
    if (m_isToggle && state == 2) return TARGET_TOGGLE_OFF;
    if (m_needsTarget) {
        if (target) return TARGET_OBJECT;
        return (m_dest & kSpatialObject) ? TARGET_POINT : TARGET_NONE;
    }
    if (target && m_param != -1) return TARGET_OBJECT_PARAM;
    return m_param == -1 ? TARGET_KIND : TARGET_PARAM;
}

bool CommandDef::CanIssueTo(const GameObject* source, const GameObject* target, int32_t state,
                            bool force) const {
    if (m_isToggle && state == 2) return true;
    if (source && source == target) return !m_needsTarget;
    // Force skips the target type test, but a command that needs a target must still pass it.
    if (force && !m_needsTarget) return true;
    // No target is judged as a spatial object, so a command that needs a target accepts empty
    // space when m_dest has that bit.
    const uint32_t flags = target ? ObjectTypeFlags(target) : kSpatialObject;
    if (m_needsTarget || !(flags & kSpatialObject)) {
        if ((flags != 0 || m_dest != 0) && (flags & m_dest) == 0) return false;
    }
    return true;
}

bool CommandDef::SourceQualifies(const GameObject& object) const {
    const uint32_t t = ObjectTypeFlags(&object);
    // Exclusion is tested before either source rule, so a match here overrides a matching source.
    if (Meet(t, m_sourceNot)) return false;
    if (m_sourceTypeOr) return Meet(t, m_source);
    // Without sourceTypeOr the object needs each listed flag: source 6 accepts flags 7 but refuses
    // 4, which the "or" rule would accept.
    return (t & m_source) == m_source;
}

bool CommandDef::SourceQualifiesForTarget(const GameObject& object, const GameObject* target) const {
    return SourceQualifies(object) && Meet(ObjectTypeFlags(target), m_dest);
}

bool CommandDef::AppliesToSelection(const std::vector<GameObject*>& candidates, EntityHandle targetHandle,
                                    bool allowUntargeted) const {
    const GameObject* target = HandleToLiveGameObject(targetHandle);
    bool targetIsCandidate = false;
    // A target that is itself a candidate is treated below as no target, so just the source rules
    // decide.
    for (const GameObject* c : candidates) targetIsCandidate = targetIsCandidate || (target && c == target);
    for (const GameObject* c : candidates) {
        // The object's own test of the kind; it has no use for the flags yet.
        if (!c->CanAcceptCommand(m_commandKind)) continue;
        if (!target || targetIsCandidate) {
            if (SourceQualifies(*c)) return true;
        } else if (SourceQualifiesForTarget(*c, target) || (allowUntargeted && SourceQualifies(*c))) {
            return true;
        }
    }
    return false;
}

int32_t CommandDef::GetAvailability(const std::vector<GameObject*>& candidates, EntityHandle target) const {
    // With two or more candidates the target is not counted as one of its own executors; a lone
    // candidate stays in.
    const bool leaveOutTarget = candidates.size() >= 2;
    bool anyCapable = false, anyActive = false;
    for (const GameObject* c : candidates) {
        if (leaveOutTarget && target && c->GetHandle() == target) continue;
        if (!c->CanAcceptCommand(m_commandKind)) continue;
        anyCapable = true;
        const bool active = c->IsCommandSettingCurrent(m_commandKind, m_param);
        anyActive = anyActive || active;
        // One capable but inactive candidate settles the answer, except for transport, which must
        // look at the rest. With three capable and one active, an ordinary command gives 1 and
        // transport gives 2.
        if (m_commandKind != CMD_TRANSPORT && !active) return 1;
    }
    if (m_commandKind == CMD_TRANSPORT) return !anyCapable ? 0 : anyActive ? 2 : 1;
    return anyCapable ? 2 : 0;
}
