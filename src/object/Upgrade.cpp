/*
 * Turns upgrade definition lines into upgrade objects, installs copies of them on game objects and
 * folds them into upgraded values. A class's handler holds the offered upgrades. InstallByIndices
 * and GameObject::InstallUpgrade clone from that list, and Install puts the clone in the object's
 * own handler, runs its hook and recomputes the level of the system it names. Evaluate combines
 * the list afresh on each call, so adding or erasing an entry is enough to change a value. System
 * levels are the exception: they are stored in the system and must be recomputed after each change
 * to the list.
 */
#include "object/Upgrade.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

// An add upgrade may raise a system to this level and no further.
constexpr float kMaxSystemLevel = 2000.0f;
// One character of the name array is kept for the terminator, so 79 are usable.
constexpr size_t kWordChars = Upgrade::kNameChars - 1;

// strncpy leaves no terminator when the source fills the space, so the last byte is set by hand. A
// null source gives an empty name.
void CopyName(char (&to)[Upgrade::kNameChars], const char* from) {
    std::strncpy(to, from ? from : "", Upgrade::kNameChars - 1);
    to[Upgrade::kNameChars - 1] = 0;
}

// The name goes through a zeroed buffer so that the bytes after its terminator reach the writer as
// zeros, not as leftovers.
bool WriteName(FileWriter& w, const char* name, const char* key) {
    char buffer[Upgrade::kNameChars] = {};
    std::strncpy(buffer, name, Upgrade::kNameChars - 1);
    return FileWriteString(w, buffer, Upgrade::kNameChars, key);
}

// A damaged record may fill all 80 characters, so the terminator is forced before anyone reads the
// name as a string.
bool ReadName(FileReader& r, char (&name)[Upgrade::kNameChars]) {
    if (!FileReadString(r, name, Upgrade::kNameChars)) return false;
    name[Upgrade::kNameChars - 1] = 0;
    return true;
}

// The position in this table is the number passed to GameObject::GetSystem, so the order must not
// change: "weaponSystem" gives 4, the slot that UpgradeAdd::OnInstall reads as the weapons. An
// unknown word gives kNoSystem, 5, one past the table.
int32_t SystemFromWord(const char* word) {
    static const char* const kSystems[5] = {"hullSystem", "shieldSystem", "engineSystem", "sensorSystem",
                                            "weaponSystem"};
    for (int32_t i = 0; i < 5; ++i)
        if (strcasecmp(word, kSystems[i]) == 0) return i;
    return Upgrade::kNoSystem;
}

// The words of a definition line, split at blanks and tabs; a word longer
// than a name holds is cut, with a warning.
std::vector<std::string> SplitWords(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        // Trailing blanks end here, so they add no empty word.
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        size_t n = size_t(p - start);
        if (n > kWordChars) {
            LWARN("Upgrade definition: a word of %zu characters is cut to %zu: \"%.*s...\"\n", n, kWordChars,
                  20, start);
            n = kWordChars;
        }
        words.emplace_back(start, n);
    }
    return words;
}

// A missing word counts as 0, and so does one that doesn't start with a number. Digits followed by
// other text keep their value: "250x" gives 250.
int32_t WholeNumber(const std::vector<std::string>& words, size_t i) {
    return i < words.size() ? static_cast<int32_t>(std::strtol(words[i].c_str(), nullptr, 10)) : 0;
}

}  // namespace

// --- Upgrade ---

Upgrade* Upgrade::Create(int32_t kind) {
    switch (kind) {
        case KIND_ADD:
            return new UpgradeAdd();
        case KIND_MULT:
            return new UpgradeMult();
        case KIND_SPECIAL:
            return new UpgradeSpecial();
        case KIND_TOGGLE:
            return new UpgradeToggle();
        default:
            return nullptr;
    }
}

// The copy is made by kind, and the value travels through the virtual GetValue and SetValue, so
// special and toggle upgrades need no case of their own. The caller owns the result; it is null
// when the kind is unknown.
Upgrade* Upgrade::Clone() const {
    Upgrade* copy = Create(m_upgradeType);
    if (!copy) return nullptr;
    std::memcpy(copy->m_keyName, m_keyName, sizeof m_keyName);
    std::memcpy(copy->m_realName, m_realName, sizeof m_realName);
    copy->m_cost = m_cost;
    copy->m_flag = m_flag;
    copy->m_index = m_index;
    copy->m_systemType = m_systemType;
    copy->SetValue(GetValue());
    return copy;
}

bool Upgrade::KeyIs(const char* key) const { return key && strcasecmp(m_keyName, key) == 0; }

// Special and toggle upgrades keep nothing beyond the base fields, so there is nothing more to
// read for them.
bool Upgrade::Load(FileReader&) { return true; }

// UpgradeHandler::Load reads these fields back in exactly this order. A field added or moved here
// must be added or moved there too.
bool Upgrade::Save(FileWriter& w) const {
    return FileWriteSection(w, "[Upgrade]") && WriteName(w, m_keyName, "m_KeyName") &&
           WriteName(w, m_realName, "m_realName") && FileWriteInt(w, m_cost, "m_cost") &&
           FileWriteInt(w, m_upgradeType, "m_upgradeType") && FileWriteInt(w, m_systemType, "m_systemType") &&
           FileWriteInt(w, m_index, "m_index");
}

bool Upgrade::OnInstall(GameObject*) { return true; }
bool Upgrade::OnRemove(GameObject*) { return true; }
bool Upgrade::CanInstall(const GameObject*) const { return true; }

// --- UpgradeAdd, UpgradeMult ---

namespace {

// A value that is not finite would spread through Evaluate into a system's level, where converting
// it to an integer is undefined.
bool ReadValue(FileReader& r, float& value) {
    if (!FileReadFloat(r, value)) return false;
    if (!std::isfinite(value)) {
        LERROR("Upgrade: a saved value that is not finite: the record is refused\n");
        return false;
    }
    return true;
}

}  // namespace

bool UpgradeAdd::Load(FileReader& r) { return ReadValue(r, m_value); }
bool UpgradeAdd::Save(FileWriter& w) const {
    return Upgrade::Save(w) && FileWriteFloat(w, m_value, "m_value");
}

// Raising the aft capacity also fills the aft tubes at once. The capacity is evaluated from the
// owner's handler, so the upgrade must be in the list before this hook runs. With a class count of
// 1 and a value of 1 the capacity is 2, and 2 vexons are loaded; a fractional capacity is rounded
// down.
bool UpgradeAdd::OnInstall(GameObject* owner) {
    if (owner && KeyIs("aftVexonUpgrade")) {
        // Without weapons there are no aft tubes to fill.
        if (auto* weapons = dynamic_cast<WeaponSystem*>(owner->GetSystem(4)))
            weapons->SetAftVexonCount(std::floor(weapons->GetAftVexonCapacity()));
    }
    return true;
}

// The test uses the system's current level, earlier upgrades included. At level 1800 a value of
// 200 reaches 2000 and passes, while 201 is refused. Without an owner, a named system or that
// system on the owner there is no limit to check.
bool UpgradeAdd::CanInstall(const GameObject* owner) const {
    if (m_systemType == kNoSystem || !owner) return true;
    const ShipSystem* system = owner->GetSystem(m_systemType);
    if (!system) return true;
    return static_cast<float>(system->m_level) + m_value <= kMaxSystemLevel;
}

bool UpgradeMult::Load(FileReader& r) { return ReadValue(r, m_value); }
bool UpgradeMult::Save(FileWriter& w) const {
    return Upgrade::Save(w) && FileWriteFloat(w, m_value, "m_value");
}

// --- UpgradeHandler ---

bool UpgradeHandler::AddFromDefinition(const char* line, int32_t n) {
    // Word order on a line: key, shown name, kind, cost, flag, system, value. The first three are
    // required. "hullPlus Plating add 250 1 hullSystem 100" costs 250, sets the flag and adds 100
    // to the hull level. Blanks separate words, so a name can't contain one.
    if (!line) return false;
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() < 3) return false;
    int32_t kind = -1;
    if (strcasecmp(words[2].c_str(), "add") == 0)
        kind = Upgrade::KIND_ADD;
    else if (strcasecmp(words[2].c_str(), "mult") == 0)
        kind = Upgrade::KIND_MULT;
    else if (strcasecmp(words[2].c_str(), "toggle") == 0)
        kind = Upgrade::KIND_TOGGLE;
    else if (strcasecmp(words[2].c_str(), "special") == 0)
        kind = Upgrade::KIND_SPECIAL;
    Upgrade* u = Upgrade::Create(kind);
    if (!u) return false;
    CopyName(u->m_keyName, words[0].c_str());
    CopyName(u->m_realName, words[1].c_str());
    u->m_cost = WholeNumber(words, 3);
    u->m_flag = WholeNumber(words, 4) == 1;
    u->m_index = n;
    u->m_systemType = Upgrade::kNoSystem;
    // The system and value words count for add and multiply upgrades alone; for the other kinds
    // they are ignored.
    if ((kind == Upgrade::KIND_ADD || kind == Upgrade::KIND_MULT) && words.size() > 5) {
        u->m_systemType = SystemFromWord(words[5].c_str());
        if (words.size() > 6) {
            char* end = nullptr;
            const float v = std::strtof(words[6].c_str(), &end);
            // A value that isn't a finite number is dropped, and the upgrade keeps its
            // constructor's default.
            if (end != words[6].c_str() && std::isfinite(v)) u->SetValue(v);
        }
    }
    m_list.push_back(u);
    return true;
}

// The newest match decides how the sum starts and how it meets the base; the other matches only
// add to the sum. Two multiply upgrades of 0.25 and 0.5 on a base of 100 give 1 + 0.25 + 0.5 =
// 1.75, so 175, not 100 x 1.25 x 1.5. With no match, or a null key, the base comes back unchanged.
float UpgradeHandler::Evaluate(const char* key, float base) const {
    if (!key) return base;
    const Upgrade* combining = nullptr;
    float sum = 0.0f;
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
        const Upgrade* u = *it;
        if (!u->KeyIs(key)) continue;
        if (!combining) {
            combining = u;
            sum = u->GetIdentity();
        }
        sum = u->Accumulate(sum);
    }
    return combining ? combining->Combine(base, sum) : base;
}

bool UpgradeHandler::InstallByIndices(const std::vector<int32_t>& indices) {
    const UpgradeHandler* offered = m_owner ? m_owner->GetClass().m_upgradeHandler : nullptr;
    // A class that offers nothing can satisfy only an empty request.
    if (!offered) return indices.empty();
    bool ok = true;
    // CollectIndices lists the newest first, so walking its result backwards installs the oldest
    // first and restores the order.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        const Upgrade* source = offered->FindByIndex(*it);
        // An index the class no longer offers is skipped and doesn't count as a failure.
        if (!source) continue;
        Upgrade* copy = source->Clone();
        if (!copy || !Install(copy)) ok = false;
    }
    return ok;
}

// The upgrade joins the list before its hook and the level recomputation, because both evaluate
// the list. It stays there, owned, even when the hook returns false.
bool UpgradeHandler::Install(Upgrade* upgrade) {
    if (!upgrade) return false;
    m_list.push_back(upgrade);
    const bool installed = upgrade->OnInstall(m_owner);
    if (installed && upgrade->m_systemType != Upgrade::kNoSystem)
        ApplyToSystem(*upgrade, upgrade->m_systemType);
    // A craft's upgrades count in its team's fleet value.
    if (m_owner && m_owner->IsCraft() && !m_owner->IsPhysicsShip())
        Craft::AddFleetValue(m_owner->GetTeam(), float(upgrade->m_cost));
    return installed;
}

bool UpgradeHandler::ApplyToSystem(const Upgrade& upgrade, int32_t system) {
    ShipSystem* s = m_owner ? m_owner->GetSystem(system) : nullptr;
    if (!s) return false;
    // The sum starts from the class's level, not the current one, so repeated calls don't compound
    // and an uninstall returns to the plain value. A class level of 1000 with a multiply value of
    // 0.25 gives 1250; fractions are cut off.
    const float level = Evaluate(upgrade.m_keyName, static_cast<float>(s->GetClass().m_level));
    s->SetLevel(static_cast<int32_t>(level));
    return true;
}

// Refusal by OnRemove leaves everything as it was. Otherwise the entry is erased first, so that
// the recomputed level no longer counts it, and the fleet value added by Install is taken back.
// The object stays alive and passes to the caller.
bool UpgradeHandler::Uninstall(Upgrade* upgrade) {
    auto it = std::find(m_list.begin(), m_list.end(), upgrade);
    if (it == m_list.end() || !upgrade->OnRemove(m_owner)) return false;
    m_list.erase(it);
    if (upgrade->m_systemType != Upgrade::kNoSystem) ApplyToSystem(*upgrade, upgrade->m_systemType);
    if (m_owner && m_owner->IsCraft() && !m_owner->IsPhysicsShip())
        Craft::AddFleetValue(m_owner->GetTeam(), -float(upgrade->m_cost));
    return true;
}

// Only unlinks: no hook runs, and neither the system level nor the fleet value changes. The caller
// then owns the upgrade.
bool UpgradeHandler::Remove(Upgrade* upgrade) {
    auto it = std::find(m_list.begin(), m_list.end(), upgrade);
    if (it == m_list.end()) return false;
    m_list.erase(it);
    return true;
}

// Matches are appended newest first and stay owned by the handler. The result tells whether out
// holds anything at the end, so pass an empty vector to learn about this call alone.
bool UpgradeHandler::CollectByKey(const char* key, bool installableOnly, std::vector<Upgrade*>& out) const {
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) {
        Upgrade* u = *it;
        if (!u->KeyIs(key)) continue;
        if (installableOnly && !u->CanInstall(m_owner)) continue;
        out.push_back(u);
    }
    return !out.empty();
}

bool UpgradeHandler::CollectIndices(std::vector<int32_t>& out) const {
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) out.push_back((*it)->m_index);
    return !out.empty();
}

Upgrade* UpgradeHandler::FindByIndex(int32_t n) const {
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it)
        if ((*it)->m_index == n) return *it;
    return nullptr;
}

float UpgradeHandler::GetTotalCost() const {
    float total = 0.0f;
    for (const Upgrade* u : m_list) total += static_cast<float>(u->m_cost);
    return total;
}

void UpgradeHandler::Clear() {
    for (Upgrade* u : m_list) delete u;
    m_list.clear();
}

bool UpgradeHandler::Save(FileWriter& w) const {
    if (!FileWriteInt(w, static_cast<int32_t>(m_list.size()), "upgradeListSize")) return false;
    for (auto it = m_list.rbegin(); it != m_list.rend(); ++it)
        if (!(*it)->Save(w)) return false;
    return true;
}

// Entries are appended without being installed: no hook runs, and levels and fleet value stay
// untouched. On a failure, those already read stay in the list and the handler still owns them.
bool UpgradeHandler::Load(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Each upgrade takes at least one byte, so a larger count means a damaged record; checking
    // first keeps the loop bounded.
    if (count < 0 || count > r.Remaining()) {
        LERROR("UpgradeHandler: %d saved upgrades can't fit the %lld bytes left: the record is refused\n",
               int(count), static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        char key[Upgrade::kNameChars] = {}, name[Upgrade::kNameChars] = {};
        int32_t cost = 0, kind = 0, system = 0, index = 0;
        if (!FileReadSection(r, "[Upgrade]") || !ReadName(r, key) || !ReadName(r, name) ||
            !FileReadInt(r, cost) || !FileReadInt(r, kind) || !FileReadInt(r, system) ||
            !FileReadInt(r, index))
            return false;
        // The kind stands among the base fields, so these are read into locals first. Only then
        // can the right class be created to read its own value.
        Upgrade* u = Upgrade::Create(kind);
        if (!u) {
            LERROR("UpgradeHandler: saved upgrade %d has kind %d (not 0 to 3): the record is refused\n",
                   int(i), int(kind));
            return false;
        }
        std::memcpy(u->m_keyName, key, sizeof key);
        std::memcpy(u->m_realName, name, sizeof name);
        u->m_cost = cost;
        u->m_systemType = system;
        u->m_index = index;
        // Not yet in the list, so the handler wouldn't free it.
        if (!u->Load(r)) {
            delete u;
            return false;
        }
        m_list.push_back(u);
    }
    return true;
}

// --- the game object's upgrade access ---

bool GameObject::GetUpgrades(const char* key, std::vector<Upgrade*>& out) const {
    return m_upgradeHandler && m_upgradeHandler->CollectByKey(key, false, out);
}

// Offered upgrades the object doesn't have yet. Clones keep their index, which is how an installed
// one is recognised. The pointers added to out belong to the class's list and must not be deleted.
bool GameObject::GetAvailableUpgrades(const char* key, std::vector<Upgrade*>& out) const {
    const UpgradeHandler* offered = m_class ? m_class->m_upgradeHandler : nullptr;
    if (!offered) return false;
    std::vector<Upgrade*> candidates;
    // An offered list without an owner lets the level limit pass; InstallUpgrade checks it against
    // the real object.
    offered->CollectByKey(key, true, candidates);
    bool any = false;
    for (Upgrade* u : candidates) {
        if (m_upgradeHandler && m_upgradeHandler->FindByIndex(u->m_index)) continue;
        out.push_back(u);
        any = true;
    }
    return any;
}

bool GameObject::InstallUpgrade(const Upgrade& upgrade) {
    // Both refusals come before the clone, so no copy is left without an owner.
    if (!m_upgradeHandler || !upgrade.CanInstall(this)) return false;
    Upgrade* copy = upgrade.Clone();
    return copy && m_upgradeHandler->Install(copy);
}
