/*
 * Runs a group attack in stages: the ships form a ring around a leader and approach the target,
 * the others fire at the leader, and after a delay the leader fires at the target and a steady
 * drain begins. FormBioPulseFleet fills the fleet, and Update then carries m_state from 0 to 5.
 * AddShip and RemoveShip set m_reform, which makes the next Update choose a new ring and start
 * again from stage 0. Whatever the stage, a lost target or a member list that no longer meets the
 * weapon's requirements disbands the fleet.
 */
#include "strategy/BioPulseFleet.h"

#include <cmath>
#include <cstdio>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicTeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "weapons/BioPulse.h"

namespace {
constexpr float kPi = 3.14159265358979f;

// Gives null when the ship has no weapon system, when no class is set, or when the weapon found is
// not a BioPulse, so callers need only one test.
BioPulse* WeaponOf(const Craft& c, const BioPulseClass* weaponClass) {
    const WeaponSystem* ws = c.GetWeaponSystem();
    return ws && weaponClass ? dynamic_cast<BioPulse*>(ws->FindWeapon(*weaponClass)) : nullptr;
}

// A member other than the leader holds its slot.
bool HoldsSlot(const Craft& c) {
    // A ship without a craft process counts as not in its slot, which holds the stages back.
    const CraftProcess* p = c.GetCraftProcess();
    return p && p->inFormationSlot;
}
}  // namespace

AIFleetFactory& BioPulseFleetFactory() {
    static AIFleetKindFactory<BioPulseFleet> f("BioPulse");
    return f;
}

void FormBioPulseFleet(BioPulseClass& weaponClass, const std::vector<uint32_t>& members, uint32_t target) {
    auto* fleet = new BioPulseFleet();
    fleet->m_state = 1;
    // Must be set before the AddShip calls below, which use it to find each ship's weapon.
    fleet->m_weaponClass = &weaponClass;
    const Craft* first = members.empty() ? nullptr : goals::LiveCraft(members[0]);
    fleet->m_race = first ? first->m_race : nullptr;
    fleet->m_targetHandle = target;
    // AddShip also marks the fleet for reforming, so the stage set above gives way to 0 once
    // Update has chosen the ring.
    for (uint32_t h : members) fleet->AddShip(h);
}

const AIFleetFactory* BioPulseFleet::GetFactory() const { return &BioPulseFleetFactory(); }

void BioPulseFleet::GetStageName(char* buffer, int32_t length) const {
    if (length > 0) std::snprintf(buffer, size_t(length), "%s", "BioPulse Fleet");
}

void BioPulseFleet::AddShip(uint32_t handle) {
    // Ties the weapon to this fleet; IsMemberDetached later compares that number with fleetID.
    if (const Craft* c = goals::LiveCraft(handle))
        if (BioPulse* w = WeaponOf(*c, m_weaponClass)) w->SetFleet(fleetID);
    m_reform = true;
    AIFleet::AddShip(handle);
}

int32_t BioPulseFleet::RemoveShip(int32_t position) {
    // The weapon is stopped and released before the base call, while the position still names this
    // ship. A ship that is no longer live has no weapon to release and is just taken off the list.
    if (position >= 0 && position < int32_t(shipsInFleet.size()))
        if (const Craft* c = goals::LiveCraft(shipsInFleet[size_t(position)]))
            if (BioPulse* w = WeaponOf(*c, m_weaponClass)) {
                w->Stop();
                w->SetFleet(-1);
            }
    m_reform = true;
    return AIFleet::RemoveShip(position);
}

// A member counts as attached only while it lives and its weapon both carries this fleet's ID and
// is switched on.
bool BioPulseFleet::IsMemberDetached(uint32_t member) const {
    const Craft* c = goals::LiveCraft(member);
    const BioPulse* w = c ? WeaponOf(*c, m_weaponClass) : nullptr;
    return !(w && w->m_weaponFleet == fleetID && w->m_on);
}

void BioPulseFleet::OnCancelled() {
    // The event is placed at the first live member; with none left, first ends as null and only
    // the stored race goes with it.
    const Craft* first = nullptr;
    for (uint32_t h : shipsInFleet)
        if ((first = goals::LiveCraft(h))) break;
    AudioOverlayPlayEventAt(AdvisorEventNumber("ConstructionCancelled"), first, m_race);
}

// Returns the ring formation for this many members, building it on first use. It is registered
// under the weapon's base name plus the ring size, so fleets with the same weapon and size share
// one. Fewer than two members give -1, as there is no ring to form.
int32_t BioPulseFleet::ChooseFormation(int32_t members) const {
    FormationManager* manager = GetFormationManager();
    if (!manager || !m_weaponClass || members < 2) return -1;
    // The leader takes slot 0 at the centre, so 4 members give a ring of n = 3.
    const int32_t n = members - 1;
    char base[64] = "";
    m_weaponClass->GetOdfId().GetBaseName(base, sizeof(base));
    char name[96];
    std::snprintf(name, sizeof(name), "%s%d", base, int(n));
    if (Formation* f = manager->FindFormationByName(name)) return f->m_formationID;
    auto* f = new BioPulseFormation(n);
    f->m_name = name;
    const int32_t priorities[FormationSlot::kPriorities] = {9, 9, 9, 9, 9, 9, 9};
    f->SetSlot(0, 3, Vector3(0.0f, 0.0f, 0.0f), priorities);
    const float r = m_weaponClass->m_formationRadius, behind = m_weaponClass->m_formationBehind;
    for (int32_t i = 0; i < n; ++i) {
        // Spreads the ring evenly: with n = 3 the angles are 0, 120 and 240 degrees, so slot 1
        // sits at (0, r, -behind) and slot 2 near (0.87r, -0.5r, -behind).
        const double a = 2.0 * double(kPi) * double(i) / double(n);
        f->SetSlot(i + 1, 1, Vector3(r * float(LDetMath::Sin(a)), r * float(LDetMath::Cos(a)), -behind),
                   priorities);
    }
    const int32_t id = manager->AddDynamicFormation(f);
    // A negative ID means the manager did not take the formation, so it is freed here; otherwise
    // it must stay alive for later lookups by name.
    if (id < 0) delete f;
    return id;
}

void BioPulseFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    // Collected afresh after the base update, so that the checks, the ring size and the drain
    // below count only ships still alive.
    std::vector<Craft*> members;
    std::vector<const GameObjectClass*> classes;
    for (uint32_t h : shipsInFleet)
        if (Craft* c = goals::LiveCraft(h)) {
            members.push_back(c);
            classes.push_back(&c->GetClass());
        }
    GameObject* target = HandleToLiveGameObject(m_targetHandle);
    // This is also how stage 5 ends, since that stage has no exit of its own: once the target is
    // no longer live, the fleet disbands here.
    if (!m_weaponClass || !target || !m_weaponClass->MeetsRequirements(classes)) {
        OnCancelled();
        RemoveAllShips();
        return;
    }
    // A change of members uses up one whole update: a new ring is chosen for the new size and the
    // attack starts over from stage 0, even if it had already reached the drain.
    if (m_reform) {
        m_formationId = ChooseFormation(int32_t(members.size()));
        if (m_formationId >= 0) {
            formation = m_formationId;
            SetFormation(m_formationId);
            // The ring forms where the members stand, the others following
            // the leader to their slots: nothing else brings them to the
            // slots the next stage waits for.
            if (FormationManager* manager = GetFormationManager()) {
                std::vector<uint32_t> handles;
                Vector3 centre(0.0f, 0.0f, 0.0f);
                for (Craft* c : members) {
                    handles.push_back(c->GetHandle());
                    centre += c->GetPosition();
                }
                // The division is sound because an ID of 0 or more needs at least two members.
                centre = centre * (1.0f / float(members.size()));
                manager->MoveGroupInFormation(CMD_GO, centre, handles.data(), int32_t(handles.size()), 1,
                                              m_formationId, false);
            }
        }
        // The leader takes the ring's leader slot.
        ChooseLeadShip();
        // Falls back to the first live member when the choice above leaves no live leader, because
        // the stages below do nothing without one.
        if (!goals::LiveCraft(leadShip)) SetLeadShip(members[0]->GetHandle());
        m_state = 0;
        m_reform = false;
        return;
    }
    Craft* leader = goals::LiveCraft(leadShip);
    if (!leader) return;
    const Vector3 L = leader->GetPosition(), T = target->GetPosition();
    // True when each live member other than the leader is in its slot. The leader is left out
    // because the others form up on it.
    const auto othersHold = [&] {
        for (Craft* c : members)
            if (c != leader && !HoldsSlot(*c)) return false;
        return true;
    };
    switch (m_state) {
        case 0:
            // Turns the ring to face the target before stage 1 starts waiting for the slots to
            // fill.
            SetFormationOrientation(T - L);
            m_state = 1;
            break;
        case 1: {
            if (!othersHold()) break;
            const double d = (T - L).Length();
            // At d = 0 the point is the leader's own.
            Vector3 P = L;
            // Picks the point on the line to the target that lies 50 inside weapon range. With a
            // range of 500 and d = 1000 the factor is (1000 - 450) / 1000 = 0.55, which leaves 450
            // to go. At d = 300 it is -0.5, so the fleet backs off by 150 to the same distance.
            if (d > 0.0) P = L + (T - L) * float((d - (double(m_weaponClass->m_range) - 50.0)) / d);
            std::vector<uint32_t> handles;
            for (Craft* c : members) handles.push_back(c->GetHandle());
            if (FormationManager* manager = GetFormationManager())
                manager->MoveGroupInFormation(tryToWarp ? CMD_GO_WARP : CMD_GO, P, handles.data(),
                                              int32_t(handles.size()), 1, m_formationId, false);
            leader->m_bioPulseCharging = true;
            m_state = 2;
            break;
        }
        case 2: {
            // Both radii count towards the reach: with a range of 500 and radii of 60 and 40 it is
            // 60 + 500 + 40 - 100 = 500. Squares are compared, which saves a square root.
            const double reach =
                double(target->GetRadius()) + m_weaponClass->m_range + leader->GetRadius() - 100.0;
            if ((T - L).LengthSquared() <= reach * reach) m_state = 3;
            break;
        }
        case 3:
            // Checked again because the approach may have pulled ships out of their slots.
            if (!othersHold()) break;
            // The others aim at the leader, not at the target; the leader's own shot follows in
            // stage 4.
            for (Craft* c : members)
                if (c != leader)
                    if (BioPulse* w = WeaponOf(*c, m_weaponClass))
                        w->FireGroupShot(m_weaponClass->m_battleOrdnance, leader, false);
            m_timer = m_weaponClass->m_mainDelay;
            m_state = 4;
            // The delay starts to run in this same update. With m_mainDelay at 2 and steps of 0.5
            // seconds, the leader fires in the fourth update, counting this one.
            [[fallthrough]];
        case 4: {
            m_timer -= seconds;
            if (m_timer > 0.0f) break;
            BioPulse* w = WeaponOf(*leader, m_weaponClass);
            // Only a shot that was really fired leads on to the drain; a missing weapon or a
            // refused shot disbands the fleet.
            if (w && w->FireGroupShot(m_weaponClass->m_frigateOrdnance, target, false))
                m_state = 5;
            else
                RemoveAllShips();
            break;
        }
        case 5: {
            DamageInfo drain;
            // Scaled by the step, so the drain per second does not depend on the update rate. Five
            // members at a rate of 10 over 0.1 seconds do 5 points, and each lost ship lowers it.
            drain.m_amount = float(members.size()) * m_weaponClass->m_damageRate * seconds;
            drain.m_shooter = leader->GetHandle();
            target->TakeDamage(drain, nullptr, 0);
            break;
        }
        default:
            break;
    }
}

bool BioPulseFleet::Save(FileWriter& w) {
    // Race and weapon class are saved by name and ID, since pointers mean nothing in a later run.
    // No race is written as an empty name.
    char race[64] = "";
    if (m_race) std::snprintf(race, sizeof(race), "%s", m_race->name);
    const OdfId weapon = m_weaponClass ? m_weaponClass->GetOdfId() : OdfId();
    return AIFleet::Save(w) && FileWriteInt(w, m_state, "m_state") &&
           FileWriteBool(w, m_reform, "m_reform") &&
           FileWriteInt(w, int32_t(m_targetHandle), "m_targetHandle") &&
           FileWriteInt(w, m_formationId, "m_formationId") && FileWriteFloat(w, m_timer, "m_timer") &&
           weapon.Save(w, "biopulseClass") && FileWriteString(w, race, int32_t(sizeof(race)), "raceName");
}

bool BioPulseFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    // The fleet's own fields go through locals in the order Save wrote them, and are assigned only
    // after the checks. The base part has already been loaded by then, even if this part is
    // refused.
    int32_t state = 0, target = 0, formation = -1;
    bool reform = false;
    float timer = 0.0f;
    OdfId weapon;
    char race[64] = "";
    if (!FileReadInt(r, state) || !FileReadBool(r, reform) || !FileReadInt(r, target) ||
        !FileReadInt(r, formation) || !FileReadFloat(r, timer) || !weapon.Load(r) ||
        !FileReadString(r, race, int32_t(sizeof(race))))
        return false;
    // Ends the text inside the buffer whatever the file held, before it is searched for and
    // logged.
    race[sizeof(race) - 1] = 0;
    auto* weaponClass = dynamic_cast<BioPulseClass*>(WeaponClass::GetWeaponClass(weapon));
    // An empty name: crafts of no race.
    Race* kind = race[0] ? RaceLoader::FindRaceByName(race) : nullptr;
    // The stage must be one that Update knows, and the timer finite, because a NaN would never
    // compare as above 0 and stage 4 would fire at once. A race name that is given but not found
    // is refused, while an empty one is accepted.
    if (state < 0 || state > kLastStage || !std::isfinite(timer) || !weaponClass || (race[0] && !kind)) {
        LLOG(FLEET_LOG, LOG_WARN,
             "BioPulseFleet::Load(): fleet %d: stage %d, weapon class or race \"%s\" refused\n", int(fleetID),
             int(state), race);
        return false;
    }
    m_state = state;
    m_reform = reform;
    m_targetHandle = uint32_t(target);
    m_formationId = formation;
    m_timer = timer;
    m_weaponClass = weaponClass;
    m_race = kind;
    return true;
}
