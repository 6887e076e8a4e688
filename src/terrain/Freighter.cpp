/*
 * Reads a freighter's limits from its data file and runs its hold, which carries one resource kind
 * and one load. The class record holds the limits, and each freighter copies its capacities when
 * it is made. Choosing a source through SetResource or adding cargo of another kind resets the
 * load, so kind and load change together. The load then feeds the speed cap in Simulate, the blast
 * radius in StartDying and the ore meshes in DrawObject. kResourceKinds as the cargo kind means
 * "no kind", and GetCapacity answers 0 for it.
 */
#include "terrain/Freighter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/LLog.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/TerrainServices.h"

namespace {
constexpr int32_t kAurex = 3;

float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

FreighterClass::FreighterClass() { m_signature = kSignature; }

FreighterClass::FreighterClass(const FreighterClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
    // A capacity whose key is absent comes from the base class. A negative or non-finite one
    // becomes 0, which the rest of the code reads as "cannot carry this kind".
    for (int32_t k = 0; k < kResourceKinds; ++k) {
        char key[32];
        std::snprintf(key, sizeof(key), "max%s", kResourceKeyWords[k]);
        file.GetFloat(key, m_capacity[k], base.m_capacity[k]);
        if (!std::isfinite(m_capacity[k]) || m_capacity[k] < 0.0f) {
            LWARN("%s: \"%s\" must be a number of 0 or more; 0 taken\n", file.FileName(), key);
            m_capacity[k] = 0.0f;
        }
    }
    file.GetFloat("explosionUnitsPerAurex", m_explosionUnitsPerAurex, base.m_explosionUnitsPerAurex);
    file.GetFloat("speedFractionCarryingAurex", m_speedFractionCarryingAurex,
                  base.m_speedFractionCarryingAurex);
    // A non-finite value falls back to the defaults of a fresh class, 3 and 0.33, not to the
    // base's.
    m_explosionUnitsPerAurex = FiniteOr(m_explosionUnitsPerAurex, 3.0f);
    m_speedFractionCarryingAurex = FiniteOr(m_speedFractionCarryingAurex, 0.33f);
    file.GetInt("weaponIndexForShips", m_weaponIndexForShips, base.m_weaponIndexForShips);
    char text[64] = "";
    file.GetString("aurex_spray_hardpoint", text, sizeof(text), base.m_aurexSprayHardpoint.c_str());
    m_aurexSprayHardpoint = text;
    file.GetString("aurex_spray_emitter", text, sizeof(text), base.m_aurexSprayEmitter.c_str());
    m_aurexSprayEmitter = text;
}

ObjectClass* FreighterClass::DeriveFromOdf(ParameterDB& file) { return new FreighterClass(*this, file); }

const NamedId* FreighterClass::GetType() const {
    return NamedIdRegister("FreighterClass", CraftClass::GetType());
}

GameObject* FreighterClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Freighter>(*this, outsideLockstep);
}

Freighter::Freighter(FreighterClass& freighterClass, bool outsideLockstep)
    : Craft(freighterClass, outsideLockstep) {
    m_kindFlags |= KIND_FREIGHTER;
    std::copy(std::begin(freighterClass.m_capacity), std::end(freighterClass.m_capacity), m_capacity);
    // An empty freighter starts on the first kind it has room for; with no capacity at all the
    // kind stays kResourceKinds.
    for (int32_t k = 0; k < kResourceKinds; ++k)
        if (m_capacity[k] > 0.0f) {
            m_cargoKind = k;
            break;
        }
}

const NamedId* Freighter::GetType() const { return NamedIdRegister("Freighter", Craft::GetType()); }

// A negative amount unloads. With a capacity of 100 and a load of 90, adding 20 gives 110, which
// is cut to 100, and adding -95 gives 0. The negated test also turns a sum that is not a number
// into 0.
void Freighter::AddCargo(float amount, int32_t kind) {
    if (kind != m_cargoKind) {
        m_load = 0.0f;
        m_cargoKind = kind;
    }
    const float capacity = GetCapacity(m_cargoKind);
    const float sum = m_load + amount;
    m_load = !(sum > 0.0f) ? 0.0f : sum >= capacity ? capacity : sum;
}

// The kind already in the hold wins while the source still has some of it and the class can handle
// it; otherwise the class chooses from the source's amounts. The range test comes first because
// kResourceKinds would index past both arrays.
int32_t Freighter::ChooseResource(const ResourceInterface& source) const {
    const CraftClass& c = GetCraftClass();
    if (m_cargoKind < kResourceKinds && source.GetAmount(m_cargoKind) > 0.0f &&
        c.m_resourcesCanHandle[m_cargoKind])
        return m_cargoKind;
    return c.ChooseResource(source.m_amounts);
}

int32_t Freighter::PreferredKind() const {
    const TerrainServices& s = GetTerrainServices();
    if (!s.resourceWeight || !IsAiTeam()) return kResourceKinds;
    const CraftClass& c = GetCraftClass();
    int32_t best = kResourceKinds;
    int32_t bestWeight = 0;
    // Veridium (2) to biomatter (5): crew and officers are not mined.
    for (int32_t k = 2; k < kResourceKinds; ++k) {
        if (!(m_capacity[k] > 0.0f) || !c.m_resourcesCanHandle[k]) continue;
        const int32_t w = s.resourceWeight(GetTeam(), k);
        // The first usable kind is taken whatever its weight, even 0 or less. With weights 0, 5,
        // 5, 1 the second kind wins, as an equal weight does not replace it.
        if (best == kResourceKinds || w > bestWeight) {
            best = k;
            bestWeight = w;
        }
    }
    return best;
}

// Only the owner's handle is kept, so a source that is gone resolves to null in
// GetResourceInterface. A null source clears the target and leaves the cargo alone.
void Freighter::SetResource(ResourceInterface* source) {
    if (!source) {
        m_resource = 0;
        return;
    }
    m_resource = source->GetOwner().GetHandle();
    int32_t kind = ChooseResource(*source);
    // A part-filled hold keeps its kind: switching would throw the cargo away.
    if (const int32_t preferred = PreferredKind();
        preferred < kResourceKinds && !(m_load > 0.0f) && source->GetAmount(preferred) > 0.0f)
        kind = preferred;
    // When no kind was found the hold keeps its kind and load.
    if (kind < kResourceKinds && kind != m_cargoKind) {
        m_cargoKind = kind;
        m_load = 0.0f;
    }
}

ResourceInterface* Freighter::GetResourceInterface() const {
    GameObject* o = HandleToLiveGameObject(m_resource);
    return o ? o->GetResources() : nullptr;
}

// Falls in a straight line from 1 when empty to the class's fraction when full. With 0.33, a hold
// of 50 out of 100 gives 0.5 * (0.33 - 1) + 1 = 0.665.
float Freighter::AurexSpeedFactor() const {
    const float capacity = m_capacity[kAurex];
    if (m_cargoKind != kAurex || !(capacity > 0.0f)) return 1.0f;
    return m_load / capacity * (GetFreighterClass().m_speedFractionCarryingAurex - 1.0f) + 1.0f;
}

float Freighter::FillFraction() const {
    const float capacity = GetCapacity(m_cargoKind);
    return capacity > 0.0f ? m_load / capacity : 0.0f;
}

// The cap is set before Craft::Simulate so that this step already runs with it.
void Freighter::Simulate(float dt) {
    // A hold of aurex weighs the engines down.
    if (auto* engines = static_cast<EngineSystem*>(GetSystem(SYSTEM_ENGINES));
        engines && m_cargoKind == kAurex && m_capacity[kAurex] > 0.0f) {
        const float cap = engines->GetMaxSpeed(10000.0f, true) * AurexSpeedFactor();
        // The setting is only lowered here, never raised as the hold empties. A negative cap,
        // which a negative speed fraction can give, is ignored.
        if (cap < engines->GetSpeedSetting() && cap >= 0.0f) engines->SetSpeedSetting(cap);
    }
    Craft::Simulate(dt);
}

// The radius must be set before the base starts the death. A load of 200 at 3 units each gives
// 600; an empty hold or another kind leaves the radius as it was.
void Freighter::StartDying() {
    if (m_cargoKind == kAurex && m_load > 0.0f)
        m_selfDestructRadius = m_load * GetFreighterClass().m_explosionUnitsPerAurex;
    Craft::StartDying();
}

void Freighter::UpdateCargoLights() {
    Quarn3D_Database* model = GetRootNode();
    Quarn3D_Node* ore = model ? model->FindNodeByType("ore", QUARN3D_NODE_GROUP) : nullptr;
    if (!ore) return;
    const float percent = FillFraction() * 100.0f;
    // "ore1" .. "ore10": three letters and the mesh's tenth of the hold.
    for (Quarn3D_Node* n = ore->GetFirstChild(); n; n = n->GetNextSibling()) {
        const char* name = n->GetName();
        if (!name || std::strlen(name) < 4) continue;
        const int32_t tenth = std::atoi(name + 3);
        // At 35 percent "ore3" shows, since 30 <= 35, and "ore4" is hidden. A suffix without
        // digits reads as 0 and therefore shows at any level.
        if (10.0f * float(tenth) <= percent)
            n->ClearFlags(Quarn3D_Node::FLAG_HIDDEN);
        else
            n->SetFlags(Quarn3D_Node::FLAG_HIDDEN);
    }
}

void Freighter::DrawObject(Quarn3D_Camera* camera) {
    UpdateCargoLights();
    Craft::DrawObject(camera);
}

bool Freighter::Save(FileWriter& w) {
    bool ok = true;
    if (w.IsSavedGame()) {
        ok = FileWriteInt(w, int32_t(m_station), "station");
        // The write stands before "&& ok" so that it still runs after an earlier one failed. Load
        // reads the fields in this same order, ahead of the craft's own.
        ok = FileWriteInt(w, int32_t(m_resource), "resource") && ok;
        ok = FileWriteLong(w, m_cargoKind, "undef_long") && ok;
        ok = FileWriteFloat(w, m_load, "undef_float") && ok;
        ok = FileWriteInt(w, m_value, "undef_int") && ok;
        ok = FileWriteVector(w, m_vector, "undef_vector3") && ok;
    }
    return ok && Craft::Save(w);
}

bool Freighter::Load(FileReader& r) {
    if (r.IsSavedGame() && r.GetVersion() >= kSaveFirstFullGameState) {
        int32_t station = 0, resource = 0, kind = 0, value = 0;
        float load = 0.0f;
        Vector3 v;
        // The fields go into locals first, so a short or refused record leaves the members below
        // unchanged.
        if (!FileReadInt(r, station) || !FileReadInt(r, resource) || !FileReadLong(r, kind) ||
            !FileReadFloat(r, load) || !FileReadInt(r, value) || !FileReadVector(r, v))
            return false;
        // A kind equal to kResourceKinds is valid: it is a freighter without a cargo kind.
        const char* bad = kind < 0 || kind > kResourceKinds     ? "undef_long"
                          : !std::isfinite(load) || load < 0.0f ? "undef_float"
                          : !Vector3IsFinite(v)                 ? "undef_vector3"
                                                                : nullptr;
        if (bad) {
            LERROR("Freighter::Load(): the field \"%s\" of %s is out of range: refused\n", bad,
                   GetOdfName() ? GetOdfName() : "?");
            return false;
        }
        m_station = EntityHandle(station);
        m_resource = EntityHandle(resource);
        m_cargoKind = kind;
        // The class may hold less than the saved load, so the load is cut to the present capacity,
        // and to 0 for no kind.
        m_load = std::min(load, GetCapacity(kind));
        m_value = value;
        m_vector = v;
    }
    return Craft::Load(r);
}

// The kind flag must be tested before the cast, and the range of the kind before it indexes the
// transfer rates.
bool AcceptsCargoOf(const ResourceTransferRates& rates, const Craft& ship) {
    if (!(ship.m_kindFlags & Freighter::KIND_FREIGHTER)) return false;
    const auto& f = static_cast<const Freighter&>(ship);
    const int32_t kind = f.GetCargoKind();
    return kind >= 0 && kind < kResourceKinds && rates.transfer[kind] > 0.0f && f.GetCargoAmount(kind) > 0.0f;
}
