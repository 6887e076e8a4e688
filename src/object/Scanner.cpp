/*
 * Works out which teams detect each entity and keeps the answer on the entity as bit masks.
 * Scanners link themselves into a shared list when built and, if they qualify, into a grid that
 * narrows the search by position. UpdateScanners first refreshes the scanners' volumes, nebulas
 * and team masks, then runs DetectEntity over the entity list, and last collects the hostiles
 * around the focus craft from the fresh masks. OpenScanners has to run before scanners are built;
 * CloseScanners drops the grid, the list and the hostiles together.
 */
#include "object/Scanner.h"

#include "core/LConfigValue.h"
#include "object/Craft.h"
#include "object/Entity.h"
#include "object/SensorSystem.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/NamedId.h"

int cfg_ShowAllCloakedShips = 0;

namespace {
struct Scanners {
    ScannerGrid* grid = nullptr;
    Scanner* head = nullptr;
    std::vector<uint32_t> nearbyHostiles;
};
// Built on first use, so code running during static initialisation can reach the state too.
Scanners& S() {
    static Scanners s_scanners;
    return s_scanners;
}

LConfigValue::Registrar s_showAllCloaked("cfg_ShowAllCloakedShips", "Source/Game Object/CloakingDevice",
                                         &cfg_ShowAllCloakedShips, 0, true);

constexpr uint32_t kKindAsteroidField = 0x8000;
constexpr uint32_t kKindScrap = 0x80000;

bool DeclaresAlwaysVisible(const Entity& e) { return e.IsPlanet() || e.IsNebulaSet(); }

// A team number outside the table, no teams yet or an absent team gives 0, and a scanner whose
// mask is 0 adds nothing in DetectEntity.
uint32_t TeamVisibleMask(int32_t team) {
    if (team < 0 || team >= kTeamTableSize) return 0;
    const Team* t = TeamsExist() ? GetTeam(team) : nullptr;
    return t ? t->visibleTeamsMask : 0u;
}

void* NebulaAt(const Vector3& p) {
    // Call site: the nebula lookup of the terrain (no nebulas yet: none).
    return GetScannerServices().nebulaAt ? GetScannerServices().nebulaAt(p) : nullptr;
}

// Which teams detect one entity (steps a to f of the pass).
void DetectEntity(Entity& e, uint32_t cycle, float now) {
    if (DeclaresAlwaysVisible(e) || (e.m_kindFlags & kKindAsteroidField) || (e.m_kindFlags & kKindScrap) ||
        e.IsScrap()) {
        // The low 16 team bits are set without a search, and wasVisible is not updated on this
        // path.
        e.isVisible = 0xffff;
        e.seen |= 0xffff;
        return;
    }
    // The old mask must be saved before the reset. An entity off the map or hidden returns below
    // with 0, its seen bits untouched.
    e.wasVisible = e.isVisible;
    e.isVisible = 0;
    const Vector3 p = e.GetTransformPosition();
    if (!GetTerramap().Contains(p)) return;
    GameObject* object = (e.m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(&e) : nullptr;
    uint32_t mask = 0;
    void* nebula = nullptr;
    if (object) {
        // The switch overrides isHidden, but not a class marked hidden.
        if (object->GetClass().m_hidden || (object->isHidden && cfg_ShowAllCloakedShips == 0)) return;
        const int32_t team = object->GetTeam();
        // An object starts out visible to its own team: team 3 gives 1 << 3 = 8. The range check
        // keeps the shift defined.
        mask = team >= 0 && team < 32 ? 1u << team : 0u;
        if (object->IsOutsideLockstep()) {
            e.isVisible = mask;
            e.seen |= mask;
            return;
        }
        if (object->IsCraft() && static_cast<Craft*>(object)->m_inNebula) nebula = NebulaAt(p);
    }
    mask |= e.m_spare;
    const float radius = e.GetSphere().radius;
    const bool cloaked = object && object->IsFullyCloaked() && cfg_ShowAllCloakedShips == 0;
    const bool blocking = nebula && GetScannerServices().nebulaBlocksSensors &&
                          GetScannerServices().nebulaBlocksSensors(nebula);
    // The grid only preselects by position; the exact distance test follows in the loop.
    // UpdateScanners has already checked that the grid exists.
    for (ScannerGridEntry* entry = S().grid->FindAt(p, radius); entry; entry = entry->resultLink) {
        Scanner* s = static_cast<Scanner*>(entry->owner);
        // Skips a scanner that would add no team: its mask 0x6 against a gathered 0x2 still offers
        // 0x4, but against 0x6 nothing. This comes first because it is the cheapest test.
        if ((s->m_teamMask & ~mask) == 0) continue;
        if (cloaked && !s->m_seesCloaked) continue;
        Entity* owner = s->GetOwner();
        if (!owner) continue;
        const float reach = s->GetRange() + radius;
        // Squares are compared to avoid a root: a range of 2000 and a radius of 50 reach a centre
        // up to 2050 away.
        if (reach * reach < (p - owner->GetTransformPosition()).LengthSquared()) continue;
        // Inside a blocking nebula only scanners in the same nebula detect the craft, so m_nebula
        // must be current for this cycle.
        if (blocking && nebula != s->m_nebula) continue;
        mask |= s->m_teamMask;
        const int32_t team = s->GetTeam();
        if (object && object->IsCraft() && team >= 0 && team < kTeamTableSize) {
            object->m_lastSeen[team] = static_cast<float>(cycle);
            object->m_lastSeenTime[team] = now;
        }
    }
    e.isVisible = mask;
    e.seen |= mask;
}

float SensorRange(const GameObject& craft) {
    const SensorSystem* sensors = dynamic_cast<const SensorSystem*>(craft.GetSystem(SYSTEM_SENSORS));
    return sensors ? sensors->GetRange() : 0.0f;
}

// Relies on this cycle's visibility masks and appends to a list that UpdateScanners has already
// emptied.
void BuildNearbyHostiles(Craft& focus) {
    struct Found {
        float d2;
        uint32_t handle;
    };
    std::vector<Found> found;
    const Vector3 at = focus.GetTransformPosition();
    const float range = SensorRange(focus);
    const int32_t localTeam = GetLocalPlayerTeam();
    const NamedId* portal = GetFarvaultPortalClassId();
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, range); e; e = e->resultLink) {
        Craft* c = static_cast<Craft*>(e->owner);
        if (!c || c == &focus || c->IsDead()) continue;
        if (!c->IsHostileToTeam(localTeam) || !c->IsVisibleToLocalTeam() || DeclaresAlwaysVisible(*c))
            continue;
        const NamedId* type = c->GetType();
        if (portal && type && type->IsA(portal)) continue;
        const float d2 = (c->GetTransformPosition() - at).LengthSquared();
        // The grid may list crafts beyond the sensor range: keep only those within it.
        if (d2 > range * range) continue;
        // Insertion keeps the list sorted by squared distance, and a tie goes after the earlier
        // find: 100 put into {100, 400} lands at index 1.
        size_t i = 0;
        while (i < found.size() && found[i].d2 <= d2) ++i;
        found.insert(found.begin() + static_cast<std::ptrdiff_t>(i), Found{d2, c->GetHandle()});
    }
    // Handles are stored instead of pointers, so an entry does not dangle when its craft is
    // deleted.
    for (const Found& f : found) S().nearbyHostiles.push_back(f.handle);
}
}  // namespace

ScannerServices& GetScannerServices() {
    static ScannerServices s_services;
    return s_services;
}

void UpdateScanners(float /*dt*/) {
    // Cleared before the grid check, so no old handles remain when there is no grid.
    S().nearbyHostiles.clear();
    if (!S().grid) return;
    const Terramap& map = GetTerramap();
    // This loop must finish before the first DetectEntity, which may read any scanner's mask and
    // nebula.
    for (Scanner* s = S().head; s; s = s->GetNext()) {
        Entity* owner = s->GetOwner();
        if (!owner) continue;
        const Vector3 p = owner->GetTransformPosition();
        // Passing the current range lets the volume grow or shrink with it, replacing the radius
        // given at construction.
        if (s->m_gridEntries) S().grid->Move(s->m_gridEntries, p, s->GetRange());
        s->m_nebula = map.Contains(p) ? NebulaAt(p) : nullptr;
        s->m_teamMask = TeamVisibleMask(s->GetTeam());
    }
    const uint32_t cycle = GameCycleCount();
    for (Entity* e = Entity::GetFirst(); e; e = e->GetNext()) DetectEntity(*e, cycle, GameClockGetTime());
    // Call site: the command interface's focus craft (none until it exists).
    if (Craft* focus = GetScannerServices().focusCraft ? GetScannerServices().focusCraft() : nullptr)
        BuildNearbyHostiles(*focus);
}

// GetRange belongs to the derived class, which is not built yet here, so the first radius comes in
// as a parameter. A scanner without a volume is still linked on the list, but a grid search cannot
// find it.
Scanner::Scanner(bool seesCloaked, Entity* owner, float radius) : m_seesCloaked(seesCloaked) {
    if (owner && !owner->IsOutsideLockstep() && S().grid) {
        m_gridEntries = S().grid->Insert(this, owner->GetTransformPosition(), radius);
    }
    m_next = S().head;
    S().head = this;
}

Scanner::~Scanner() {
    // Walking the links themselves lets the head be removed like any other node. After
    // CloseScanners the list is empty and the loop ends at once.
    for (Scanner** p = &S().head; *p; p = &(*p)->m_next)
        if (*p == this) {
            *p = m_next;
            break;
        }
    if (m_gridEntries && S().grid) S().grid->Remove(m_gridEntries);
    m_gridEntries = nullptr;
}

Scanner* Scanner::GetFirst() { return S().head; }

ScannerGrid* GetScannerGrid() { return S().grid; }

void OpenScanners() {
    // The list restarts empty, while an existing grid is kept.
    S().head = nullptr;
    if (!S().grid) S().grid = new ScannerGrid(300.0f, 4, 128);
}

void CloseScanners() {
    // The entries must be cleared while the list still exists; otherwise a later destructor could
    // hand a dead entry to a new grid.
    if (S().grid) {
        // Scanners still alive lose their volumes with the grid.
        for (Scanner* s = S().head; s; s = s->GetNext()) s->m_gridEntries = nullptr;
        S().grid->Shutdown();
        delete S().grid;
        S().grid = nullptr;
    }
    S().head = nullptr;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint32_t>().swap(S().nearbyHostiles);
}

std::vector<uint32_t>& GetNearbyHostiles() { return S().nearbyHostiles; }
