/*
 * Turns a craft's odf into a class object and then into the figures its crafts fly and fight with.
 * DeriveFromOdf makes a new class with the current one as its base, and the constructor reads
 * every setting through ReadCraftOdf, which calls ReadPhysics for the flight model first. LoadOnce
 * is the later, second stage: it needs the model, in which it looks up named nodes and from whose
 * box it works out mass and inertia. A setting missing from the odf falls back either to the base
 * class or to a fixed number, depending on the key. The remaining functions are queries on the
 * finished class, and the static prototype at the end is the root from which classes can be
 * derived.
 */
#include "object/CraftClass.h"
#include "object/ResourceInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "rules/GameEvent.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WeaponLists.h"

float g_maxSensorRange = 60.0f;
float cfg_DedicatedRepairPoints = 15.0f;
static const char kConfigPath[] = "Game Object/Craft/Craft Runtime Class/CraftClass";
// The last number repeats the variable's initial value, here and for the repair points, so a
// changed default belongs in both places.
static LConfigValue::Registrar s_regSensor("g_maxSensorRange", kConfigPath, &g_maxSensorRange, 60.0f, true);
static LConfigValue::Registrar s_regRepair("cfg_DedicatedRepairPoints", kConfigPath,
                                           &cfg_DedicatedRepairPoints, 15.0f, true);

// ReadCraftOdf stores the position of a matching name as m_shipClass, so the order here must
// follow the SHIPCLASS values.
const char* const CraftClass::kShipClassNames[SHIPCLASS_COUNT] = {
    "artillery", "battleship", "cruiser", "destroyer", "science", "scout", "support", "other"};

// The position of a key is also the index into m_events and m_eventNames, so moving an entry moves
// the event it fills.
const char* const CraftClass::kEventKeys[kEventCount] = {"eventSelect",
                                                         "eventAttack",
                                                         "eventRedAlert",
                                                         "eventYellowAlert",
                                                         "eventGreenAlert",
                                                         "eventStop",
                                                         "eventMove",
                                                         "eventRepair",
                                                         "eventTransport",
                                                         "eventCloakEngage",
                                                         "eventCloakDisengage",
                                                         "eventStandDown",
                                                         "eventAcknowledge",
                                                         "eventCancelBuild",
                                                         "eventRepairTargetShip",
                                                         "eventRepairTargetStation"};

// Entry i fills m_particleLists[i]; code that asks for a list by number depends on this order. The
// sound group keys below work the same way.
const char* const CraftClass::kParticleListKeys[kParticleLists] = {
    "explosionParticleSystemsMajor", "explosionParticleSystemsMinor", "explosionParticleSystemsSecondary",
    "breakParticleSystemsMajor",     "breakParticleSystemsSecondary", "ChunkSmokeParticleSystems",
    "ChunkFireParticleSystems"};

const char* const CraftClass::kSoundGroupKeys[kSoundGroups] = {
    "explosionMajorSoundGroup", "explosionMinorSoundGroup", "breakMajorSoundGroup", "breakMinorSoundGroup"};

// The object is built at the first call, so it can be used during start-up whatever the order in
// which static objects of other files are built. Each call returns the same object.
CraftServices& GetCraftServices() {
    static CraftServices s_services;
    return s_services;
}

CraftPlannerServices& GetCraftPlannerServices() {
    static CraftPlannerServices s_services;
    return s_services;
}

namespace {

// Until a localize hook is installed the key itself is returned, so the caller still gets readable
// text.
const char* Localize(const char* key) {
    const GameObjectServices& s = GetGameObjectServices();
    return s.localize ? s.localize(key) : key;
}

// A text value: the quoted text, or the bare value when it has no quotes.
bool ReadText(const ParameterDB& file, const char* key, std::string& out, const char* def) {
    // The result tells whether the key was there, not whether the text is non-empty: a value of
    // two quotes gives an empty text and true.
    const char* v = file.FindValue(key);
    if (!v) {
        out = def ? def : "";
        return false;
    }
    // With both quotes found, only what lies between them counts: "Alpha" 2 gives Alpha. With a
    // quote missing the whole value is taken, a lone quote included, and only blanks and tabs at
    // its end are dropped.
    const char* open = std::strchr(v, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (open && close) {
        out.assign(open + 1, static_cast<size_t>(close - open - 1));
    } else {
        out = v;
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    return true;
}

// The first node with the name wins, upper and lower case being the same. Nodes without a name are
// skipped, and null means no model or no such node.
const void* FindModelNode(Quarn3D_Database* model, const char* name) {
    if (!model) return nullptr;
    for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n))
        if (n->GetName() && strcasecmp(n->GetName(), name) == 0) return n;
    return nullptr;
}

}  // namespace

// Sets no more than the signature, because the prototype has no odf to read.
CraftClass::CraftClass() { m_signature = kSignature; }

CraftClass::CraftClass(const CraftClass& base, ParameterDB& file) : GameObjectClass(base, file) {
    ReadCraftOdf(base, file);
}

CraftClass::~CraftClass() {
    // Each class owns its parameter set. ReadPhysics clones the base's set instead of sharing the
    // pointer, so this delete cannot free a set that another class still uses.
    delete m_physicsSet;
    m_physicsSet = nullptr;
}

ObjectClass* CraftClass::DeriveFromOdf(ParameterDB& file) { return new CraftClass(*this, file); }

const NamedId* CraftClass::GetType() const {
    return NamedIdRegister("CraftClass", GameObjectClass::GetType());
}

// Two cases: without a "physicsFile" the whole flight model comes from the base class; with one,
// type and parameters come from that file and the base supplies only a missing warp speed.
void CraftClass::ReadPhysics(const CraftClass& base, ParameterDB& file) {
    char physicsFile[64] = "";
    file.GetString("physicsFile", physicsFile, sizeof(physicsFile), "");
    m_physicsFile = physicsFile;
    // An earlier set is freed and the pointer cleared first, since some of the paths below leave
    // without making a new one.
    delete m_physicsSet;
    m_physicsSet = nullptr;
    if (!physicsFile[0]) {
        m_physicsType = base.m_physicsType;
        m_warpSpeed = base.m_warpSpeed;
        m_combatSpeed = base.m_combatSpeed;
        // An inherited smooth or skarn type takes a copy of the base's set;
        // without one its crafts fly with cNoControl.
        if (base.m_physicsSet) m_physicsSet = base.m_physicsSet->Clone();
        return;
    }
    ParameterDB physics(physicsFile);
    // A file that does not open is not fatal. The kind then reads as empty, so the type becomes
    // PHYSICS_NONE and no parameter set is made.
    if (physics.EntryCount() == 0)
        LWARN("CraftClass: physics file %s of %s did not open: the class has no flight model\n", physicsFile,
              file.FileName());
    std::string kind;
    ReadText(physics, "physics", kind, "");
    // Only the beginning of the word is compared, ignoring case, so "SmoothFast" counts as smooth.
    // Anything unknown ends as PHYSICS_NONE.
    if (strncasecmp(kind.c_str(), "smooth", 6) == 0)
        m_physicsType = PHYSICS_SMOOTH;
    else if (strncasecmp(kind.c_str(), "skarn", 5) == 0)
        m_physicsType = PHYSICS_SKARN;
    else if (strncasecmp(kind.c_str(), "station", 7) == 0)
        m_physicsType = PHYSICS_STATION;
    else
        m_physicsType = PHYSICS_NONE;
    // A station gets no parameter set, and neither of its speeds is touched here.
    if (m_physicsType != PHYSICS_STATION) {
        // A missing combat speed becomes -1 and does not come from the base, unlike the warp
        // speed. It has to be read before the set, whose Read takes it as an argument.
        physics.GetFloat("combatSpeed", m_combatSpeed, -1.0f);
        physics.GetFloat("warpSpeed", m_warpSpeed, base.m_warpSpeed);
        if (m_physicsType == PHYSICS_SMOOTH)
            m_physicsSet = new SmoothParameterSet();
        else if (m_physicsType == PHYSICS_SKARN)
            m_physicsSet = new SkarnParameterSet();
        if (m_physicsSet) m_physicsSet->Read(&physics, nullptr, m_combatSpeed);
    }
}

void CraftClass::ReadCraftOdf(const CraftClass& base, ParameterDB& file) {
    m_signature = kSignature;
    // The nodes belong to a model, which LoadOnce searches later; until then they must read as not
    // found.
    m_crewNode = m_enginesNode = m_sensorsNode = m_shieldsNode = m_targetNode = m_skarnNode = nullptr;
    m_orientationNodes.clear();
    m_nameUses.clear();

    ReadPhysics(base, file);

    // The list is not inherited: a class handles just the kinds its own odf names. A name that
    // gives no index from 0 to 5 is ignored.
    for (bool& b : m_resourcesCanHandle) b = false;
    std::vector<std::string> resources;
    file.GetStringList("resourcesCanHandle", resources);
    for (const std::string& r : resources) {
        const int32_t kind = ResourceIndexFromName(r.c_str());
        if (kind >= 0 && kind < 6) m_resourcesCanHandle[kind] = true;
    }

    file.GetBool("shipIsBuiltByShips", m_shipIsBuiltByShips, false);
    file.GetBool("shipIsBuiltByEvolution", m_shipIsBuiltByEvolution, false);
    file.GetBool("hasHullPlating", m_hasHullPlating, false);
    // The configured value is copied at the time of reading, so changing the setting later does
    // not reach classes already read.
    file.GetFloat("dedicatedRepairPoints", m_dedicatedRepairPoints, cfg_DedicatedRepairPoints);
    file.GetBool("receivesRandomSystemDamage", m_receivesRandomSystemDamage, true);
    file.GetFloat("vexonHullDamageReduction", m_vexonHullDamageReduction, 1.0f);
    file.GetFloat("maximumCrew", m_maximumCrew, 100.0f);
    file.GetFloat("intrinsicValue", m_intrinsicValue, base.m_intrinsicValue);
    file.GetFloat("attackPower", m_attackPower, base.m_attackPower);
    file.GetBool("defaultGreenAlert", m_defaultGreenAlert, false);
    file.GetBool("alwaysUseSpecialWeapons", m_alwaysUseSpecialWeapons, false);
    file.GetBool("canAttack", m_canAttack, true);
    file.GetBool("canAttackPlanets", m_canAttackPlanets, false);
    file.GetBool("canOnlyAttackPlanets", m_canOnlyAttackPlanets, false);
    file.GetBool("hasCaptain", m_hasCaptain, false);
    file.GetBool("escortMe", m_escortMe, false);
    file.GetBool("scout", m_scout, false);
    file.GetBool("is_starbase", m_isStarbase, base.m_isStarbase);
    file.GetBool("isHero", m_isHero, base.m_isHero);
    file.GetBool("easyTractorTarget", m_easyTractorTarget, false);
    m_possibleCraftNames.clear();
    file.GetStringList("possibleCraftNames", m_possibleCraftNames);
    m_logoFileNames.clear();
    file.GetStringList("logoFileNames", m_logoFileNames);
    file.GetBool("addToPlanner", m_addToPlanner, base.m_addToPlanner);
    file.GetInt("shipSize", m_shipSize, 1);
    file.GetFloat("warpSuppressionRadiusMultiplier", m_warpSuppressionRadiusMultiplier, 0.0f);
    file.GetFloat("longRangeSensorRangeMultiplier", m_longRangeSensorRangeMultiplier, g_maxSensorRange);
    m_trailHardpoints.clear();
    file.GetStringList("trailHardpoints", m_trailHardpoints);
    // The four defaults add up to 1. Each is read on its own, and changing one does not rescale
    // the others.
    file.GetFloat("chanceFlyBy", m_chanceFlyBy, 0.25f);
    file.GetFloat("chanceCircle", m_chanceCircle, 0.25f);
    file.GetFloat("chanceCloverleaf", m_chanceCloverleaf, 0.25f);
    file.GetFloat("chanceChase", m_chanceChase, 0.25f);
    // The shared default shield colour is the renderer's; without it, the
    // prototype's.
    Vector3 shield(base.m_shieldColor.r, base.m_shieldColor.g, base.m_shieldColor.b);
    file.GetTriple("shieldColor", shield, shield, true);
    m_shieldColor = Quarn3D_Color(shield.x, shield.y, shield.z);

    // For a starbase the "shipClass" key is not even read; its class is fixed as other.
    if (m_isStarbase) {
        m_shipClass = SHIPCLASS_OTHER;
    } else {
        std::string value;
        ReadText(file, "shipClass", value, "other");
        m_shipClass = SHIPCLASS_OTHER;
        for (int32_t i = 0; i < SHIPCLASS_COUNT; ++i)
            if (strcasecmp(value.c_str(), kShipClassNames[i]) == 0) m_shipClass = i;
        if (m_shipClass < 0 || m_shipClass > SHIPCLASS_SUPPORT) {
            m_shipClass = SHIPCLASS_OTHER;
            LWARN("Ship class definition was not found!\n");
        }
    }

    file.GetFloat("commandPointCost", m_commandPointCost, 0.0f);
    file.GetInt("startYear", m_startYear, 0);
    file.GetInt("endYear", m_endYear, 0);

    file.GetString("tooltip", m_craftTooltip, sizeof(m_craftTooltip), "unspecified");
    LLOG(LOG_NET_XBOX, LOG_LOG, "craft_class_init('%s') nameCount=%d\n", m_craftTooltip, NameCount());
    for (int32_t i = 0; i < NameCount(); ++i)
        LLOG(LOG_NET_XBOX, LOG_LOG, "craft_class_init('%s') name(%d)='%s'\n", m_craftTooltip, i,
             m_possibleCraftNames[static_cast<size_t>(i)].c_str());
    // One counter per possible name, all at zero. The two lists must keep the same length, because
    // a name's index is used for both.
    m_nameUses.assign(m_possibleCraftNames.size(), 0);

    ReadText(file, "selfDestruct", m_selfDestruct, "xSelfDestruct");
    file.GetFloat("selfDestructRadius", m_selfDestructRadius, -1.0f);
    file.GetFloat("selfDestructDamage", m_selfDestructDamage, 0.0f);
    file.GetBool("recyclesInPlace", m_recyclesInPlace, base.m_recyclesInPlace);
    file.GetFloat("boardingPartyStrength", m_boardingPartyStrength, base.m_boardingPartyStrength);
    std::string showclass;
    ReadText(file, "showclass", showclass, base.m_showclass);
    // The buffer also holds the closing zero, so a text as long as the buffer is already too long.
    // It is reported here and cut to fit below.
    if (showclass.size() >= sizeof(m_showclass))
        LWARN("Error! showClass %s in odf %s is too long!\n", showclass.c_str(), file.FileName());
    std::snprintf(m_showclass, sizeof(m_showclass), "%s", showclass.c_str());
    file.GetFloat("percentNebulaWarn", m_percentNebulaWarn, base.m_percentNebulaWarn);

    for (int32_t i = 0; i < kEventCount; ++i) {
        std::string name;
        ReadText(file, kEventKeys[i], name, "");
        // Game event names are at most 39 characters.
        if (name.size() > 39) name.resize(39);
        m_eventNames[i] = name;
        // Two different marks are kept: kNoEvent when the odf names no event, kEventNotFound when
        // it names one that the game does not know. The lookup uses the name after it was cut.
        if (name.empty()) {
            m_events[i] = kNoEvent;
            continue;
        }
        const int32_t found = FindGameEventNumber(name.c_str());
        m_events[i] = found >= 0 ? found : kEventNotFound;
    }
    ReadText(file, "missileDetonator", m_missileDetonator, "");
    // The class stays null when no detonator is named, when the weapon list hook is not installed
    // yet or when the name gives a zero id.
    m_missileDetonatorClass = nullptr;
    if (!m_missileDetonator.empty() && GetWeaponListServices().getWeaponClass) {
        OdfId detonator;
        detonator.SetName(m_missileDetonator.c_str());
        if (detonator.Get() != 0) m_missileDetonatorClass = GetWeaponListServices().getWeaponClass(detonator);
    }
    for (int32_t i = 0; i < kParticleLists; ++i) {
        m_particleLists[i].clear();
        file.GetStringList(kParticleListKeys[i], m_particleLists[i]);
    }
    for (int32_t i = 0; i < kSoundGroups; ++i)
        ReadText(file, kSoundGroupKeys[i], m_soundGroups[i], "VX_GRP_EXP_Ship_Medium");
    file.GetFloat("massScale", m_massScale, 1.0f);
    file.GetFloat("repairRate", m_repairRate, base.m_repairRate);
    static const char* const kAvoidance[7] = {"avoidanceMaxLookaheadTime",
                                              "avoidanceMinTimeForMaxSteeringUrgency",
                                              "avoidanceMaxSearchRadius",
                                              "avoidanceTimeToInterpolateBackToDesiredChase",
                                              "avoidanceBoundingEllipsoidScaleForCraft",
                                              "avoidanceBoundingEllipsoidScaleForNonCraft",
                                              "avoidanceHysteresisScaleForAwareness"};
    file.GetInt("avoidanceUse", m_avoidanceUse, base.m_avoidanceUse);
    for (int32_t i = 0; i < 7; ++i) file.GetFloat(kAvoidance[i], m_avoidance[i], base.m_avoidance[i]);
    ReadText(file, "specificCaptain", m_specificCaptain, "");
}

// The model's box is only moved to p, not turned, so it does not follow a craft's heading.
void CraftClass::GetBoundsAt(Vector3& minCorner, Vector3& maxCorner, const Vector3& p) const {
    Vector3 lo, hi;
    if (m_model) {
        lo = m_model->m_boxMin;
        hi = m_model->m_boxMax;
    }
    minCorner = lo + p;
    maxCorner = hi + p;
}

// Every node named "damage" is hidden together with its children. Unlike the node searches
// elsewhere here, this comparison minds upper and lower case.
void CraftClass::PrepareModel() {
    if (!m_model) return;
    for (Quarn3D_Node* n = m_model->GetFirstNode(); n; n = m_model->GetNextNode(n))
        if (n->GetName() && std::strcmp(n->GetName(), "damage") == 0)
            n->SetFlags(Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN);
}

void CraftClass::MassFromBox(const Vector3& lo, const Vector3& hi, float massScale, float& mass,
                             Vector3& centre, float inertia[3]) {
    const float w = hi.x - lo.x, h = hi.y - lo.y, d = hi.z - lo.z;
    // Mass grows a little slower than volume. A box of 10 by 10 by 10 has volume 1000 and, at
    // scale 1, a mass of about 501.
    mass = LDetMath::PowF(w * h * d, 0.9f) * massScale;
    centre = Vector3((hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f);
    const float w2 = 0.7f * w, h2 = 0.7f * h, d2 = 0.7f * d;
    // This is the solid box formula, a twelfth of the mass times the sum of two squared sides,
    // with the sides shortened to 0.7. For the box of 10 the sides count as 7, so each axis gets
    // 501 / 12 * 98, about 4093. Each axis uses the two sides across it.
    const float r = mass * 0.083333336f;
    inertia[0] = r * (h2 * h2 + d2 * d2);
    inertia[1] = r * (d2 * d2 + w2 * w2);
    inertia[2] = r * (h2 * h2 + w2 * w2);
}

void CraftClass::LoadOnce(ParameterDB& file) {
    if (m_loaded) return;
    // The base class loads first, because everything below reads m_model as that call leaves it.
    GameObjectClass::LoadOnce(file);
    m_crewNode = FindModelNode(m_model, "crew");
    m_enginesNode = FindModelNode(m_model, "engines");
    m_sensorsNode = FindModelNode(m_model, "sensors");
    m_shieldsNode = FindModelNode(m_model, "shields");
    m_targetNode = FindModelNode(m_model, "target");
    m_skarnNode = FindModelNode(m_model, "skarn");
    // Call site: the engines, sensors, shields and target nodes are marked
    // as system nodes (ship systems).
    m_orientationNodes.clear();
    // Unlike the single nodes above, all nodes with this name are collected, each of them once.
    if (m_model)
        for (Quarn3D_Node* n = m_model->GetFirstNode(); n; n = m_model->GetNextNode(n))
            if (n->GetName() && strcasecmp(n->GetName(), "orientation") == 0 &&
                std::find(m_orientationNodes.begin(), m_orientationNodes.end(), n) ==
                    m_orientationNodes.end())
                m_orientationNodes.push_back(n);

    Vector3 lo, hi;
    if (m_model) {
        lo = m_model->m_boxMin;
        hi = m_model->m_boxMax;
    }
    MassFromBox(lo, hi, m_massScale, m_mass, m_centre, m_inertia);
    // The impulse interface divides by mass and inertia: a flat (or
    // missing) model would give 0.
    bool floored = false;
    // The negated test also catches a value that is not a number, which a plain "less than" would
    // let through. For a box of 10 by 10 by 0 the mass is 0 and, as inertia was computed from it,
    // all three inertias are 0 too; each is raised to 0.001 by itself.
    if (!(m_mass >= 1e-3f)) m_mass = 1e-3f, floored = true;
    for (float& i : m_inertia)
        if (!(i >= 1e-3f)) i = 1e-3f, floored = true;
    // A class without a model gets the same floors without a warning.
    if (floored && m_model)
        LWARN("CraftClass: the model of %s is flat: its mass and inertia are floored at 0.001\n",
              GetOdfName());
}

GameObject* CraftClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Craft>(*this, outsideLockstep);
}

// Returns a kind from 0 to 5, or 6 for none. The lowest index wins, not the largest amount:
// holding 5 of kind 2 and 9 of kind 3 gives 2 if both are allowed. With a transfer table,
// m_resourcesCanHandle is not consulted.
int32_t CraftClass::ChooseResource(const float held[6]) const {
    // A class with a transfer table takes the first kind it transfers.
    if (m_transferRates) {
        for (int32_t k = 0; k < 6; ++k)
            if (m_transferRates->transfer[k] > 0.0f && held[k] > 0.0f) return k;
        return 6;
    }
    for (int32_t k = 0; k < 6; ++k)
        if (held[k] > 0.0f && m_resourcesCanHandle[k]) return k;
    return 6;
}

// Kinds 0 and 1 are never chosen and the transfer table plays no part. Holding 5, 9 and 9 of kinds
// 2, 3 and 4, all handled, gives 3, since a tie keeps the lower index. The first handled kind is
// taken even at amount 0, so 6 means that none of the kinds 2 to 5 is handled, not that the hold
// is empty.
int32_t CraftClass::ChooseLargestResource(const float held[6]) const {
    int32_t best = 6;
    for (int32_t k = 2; k < 6; ++k)
        if (m_resourcesCanHandle[k] && (best == 6 || held[k] > held[best])) best = k;
    return best;
}

const char* CraftClass::GetShipClassName() const {
    // The class "other" has no name to show and gives an empty text, as does an index out of
    // range.
    if (m_shipClass < 0 || m_shipClass >= SHIPCLASS_OTHER) return "";
    return Localize(kShipClassNames[m_shipClass]);
}

void CraftClass::GetShipClassName(int32_t index, char* buffer, int32_t size) {
    // With no room to write, nothing happens; otherwise the buffer always ends up terminated, with
    // a long name cut to fit.
    if (!buffer || size <= 0) return;
    const char* name = index >= 0 && index < SHIPCLASS_OTHER ? Localize(kShipClassNames[index]) : "";
    std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
}

const char* CraftClass::GetLocalizedShowClass() const { return Localize(m_showclass); }

// The prototype: the "craft" maker, built at start-up.
static CraftClass s_craftPrototype;
