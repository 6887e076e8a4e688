/*
 * Decides whether an object may be picked by testing it against include and exclude groups of
 * named text rules. ReadXml collects the groups from a layout, and Accepts runs them through
 * GroupPasses and RulePasses. Several rules ask for the local team or the focus craft at the
 * moment of the test, so the answer for one object can change during play and shouldn't be kept.
 */
#include "command/GameObjectFilter.h"

#include <cstdlib>
#include <cstring>

#include "command/InterfaceState.h"
#include "core/LStr.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/NamedId.h"

namespace {

// The shipyard kind bit.
constexpr uint32_t kShipyardKind = 0x200;

// Locale-free: a layout's number never takes the user's decimal comma.
float ReadDistance(const std::string& text) {
    if (text.empty()) return 0.0f;
    return std::strtof(text.c_str(), nullptr);
}

}  // namespace

void GameObjectFilter::ReadXml(const LXMLElement* element) {
    if (!element) return;
    for (const LXMLElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::vector<Group>* target = nullptr;
        if (std::strcmp(e->GetName(), "Include") == 0)
            target = &m_include;
        else if (std::strcmp(e->GetName(), "Exclude") == 0)
            target = &m_exclude;
        if (!target) continue;
        // An element without children still adds an empty group, and an empty group never passes:
        // a lone empty "Include" refuses every object, while an empty "Exclude" refuses none.
        Group group;
        for (const LXMLElement* r = e->FirstChildElement(); r; r = r->NextSiblingElement()) {
            LStr text;
            r->GetText(text);
            group.push_back(std::make_unique<Rule>(Rule{r->GetName(), text.c_str()}));
        }
        target->push_back(std::move(group));
    }
}

void GameObjectFilter::Clear() {
    m_include.clear();
    m_exclude.clear();
}

bool GameObjectFilter::RulePasses(const Rule& rule, const GameObject& object) {
    const std::string& n = rule.name;
    const std::string& v = rule.value;
    const int32_t localTeam = GetLocalPlayerTeam();
    if (n == "Range") {
        const Craft* focus = GetFocusCraft(false);
        if (!focus) return false;
        const float range = ReadDistance(v);
        const Vector3 d = object.GetPosition() - focus->GetPosition();
        // Measured from hull to hull: centres 1000 apart with radii 100 and 50 leave 850, so a
        // range of 900 passes.
        const float surface = float(d.Length()) - focus->GetRadius() - object.GetRadius();
        // The range must also exceed the focus craft's own radius, so a very short range fails
        // even for an object that touches it.
        return range > surface && range > focus->GetRadius();
    }
    if (n == "ClassType") return NamedId::IsAByName(object.GetType(), v.c_str());
    if (n == "ClassTypeNot") return !NamedId::IsAByName(object.GetType(), v.c_str());
    if (n == "Team") {
        if (v == "Player") return object.GetTeam() == localTeam;
        if (v == "Friend") return object.IsFriendlyToTeam(localTeam);
        if (v == "Enemy") return object.IsHostileToTeam(localTeam);
        if (v == "Neutral") return object.IsNeutralToTeam(localTeam);
        // An unknown team word passes, so it doesn't restrict anything.
        return true;
    }
    if (n == "CanUserSee") return object.IsVisibleToLocalTeam() == (v == "true");
    if (n == "IsStation") {
        // Objects that are not craft count as stations here; the two branches are exact opposites.
        if (v == "true") return !object.IsCraft() || object.IsStation();
        return object.IsCraft() && !object.IsStation();
    }
    if (n == "IsShipyard") {
        // A shipyard with a docking record: its repair bay.
        const auto docks = GetCraftServices().shipyardDocks;
        // The order matters: the object must be known as a craft before the cast, and the service
        // must be set before it is called.
        const bool shipyard = object.IsCraft() && (object.m_kindFlags & kShipyardKind) != 0 && docks &&
                              docks(static_cast<const Craft&>(object));
        if (v == "true") return !object.IsCraft() || shipyard;
        return object.IsCraft() && !shipyard;
    }
    if (n == "IsSkarn") {
        // This asks about the focus craft, so the rule holds or fails for all objects alike.
        const Craft* focus = GetFocusCraft(false);
        return focus && RaceLoader::GetRaceIndex(focus->GetClass().m_race) == 1;
    }
    // Rule names not known here pass and leave the decision to the group's other rules.
    return true;
}

bool GameObjectFilter::GroupPasses(const Group& group, const GameObject& object) {
    if (group.empty()) return false;
    for (const auto& rule : group)
        if (!RulePasses(*rule, object)) return false;
    return true;
}

bool GameObjectFilter::Accepts(const GameObject* object) const {
    // No object at all is accepted, whatever the groups say.
    if (!object) return true;
    // Without include groups everything starts as included, and only the exclude groups can refuse
    // it.
    bool included = m_include.empty();
    for (const Group& group : m_include)
        if (GroupPasses(group, *object)) {
            included = true;
            break;
        }
    if (!included) return false;
    for (const Group& group : m_exclude)
        if (GroupPasses(group, *object)) return false;
    return true;
}
