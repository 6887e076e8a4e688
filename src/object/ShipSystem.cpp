/*
 * Holds what the ship's systems share: health, damage, repair, voice lines, destruction effects
 * and the saved record. Health is divided into equal parts by the class's break-off nodes;
 * ApplyDamage walks down through them, breaking nodes as it passes, and RepairWithinNodes cannot
 * climb past the nodes still attached. Damage disables a system at one threshold and repair brings
 * it back at a higher one. The class object is read from the parameter file and supplies names and
 * level, while work on the model and particles goes through optional service callbacks. Initialize
 * must follow construction, since it sets level and health.
 */
#include "object/ShipSystem.h"

#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Captain.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"

// The gap to the enable threshold stops a system from flickering: one disabled at 20 percent
// health stays down until repair brings it to 30.
float cfg_systemDisabledThreshold = 0.2f;
float cfg_systemEnableThreshold = 0.3f;
float g_hullHitPoints = 500.0f;  // registered only; nothing reads it
float cfg_minSystemPerformance = 0.5f;
float cfg_baseHullHitPoints = 500.0f;
float cfg_baseHullHitPointsWeight = 1.0f;
int g_bDisableChunks = 0;
// In milliseconds, while the game clock runs in seconds; AnnounceDamage converts.
float cfg_TakeDamageVOTime = 15000.0f;
float cfg_SignificantDamagePercent = 0.2f;
// Registered only; nothing reads them.
int cfg_AlwaysFireShieldSubsystemDestructionEffects = 0;
int cfg_AlwaysFireEngineSubsystemDestructionEffects = 0;
int cfg_AlwaysFireSensorSubsystemDestructionEffects = 0;
int cfg_AlwaysFireWeaponSubsystemDestructionEffects = 0;

namespace {
const char* const kPath = "Source/Game Object/ShipSystem";
LConfigValue::Registrar s_r1("cfg_systemDisabledThreshold", kPath, &cfg_systemDisabledThreshold, 0.2f, true);
LConfigValue::Registrar s_r2("cfg_systemEnableThreshold", kPath, &cfg_systemEnableThreshold, 0.3f, true);
LConfigValue::Registrar s_r3("g_hullHitPoints", kPath, &g_hullHitPoints, 500.0f, true);
LConfigValue::Registrar s_r4("cfg_minSystemPerformance", kPath, &cfg_minSystemPerformance, 0.5f, true);
LConfigValue::Registrar s_r5("cfg_baseHullHitPoints", kPath, &cfg_baseHullHitPoints, 500.0f, true);
LConfigValue::Registrar s_r6("cfg_baseHullHitPointsWeight", kPath, &cfg_baseHullHitPointsWeight, 1.0f, true);
LConfigValue::Registrar s_r7("g_bDisableChunks", kPath, &g_bDisableChunks, 0, true);
LConfigValue::Registrar s_r8("cfg_TakeDamageVOTime", kPath, &cfg_TakeDamageVOTime, 15000.0f, true);
LConfigValue::Registrar s_r9("cfg_SignificantDamagePercent", kPath, &cfg_SignificantDamagePercent, 0.2f,
                             true);
LConfigValue::Registrar s_r10("cfg_AlwaysFireShieldSubsystemDestructionEffects", kPath,
                              &cfg_AlwaysFireShieldSubsystemDestructionEffects, 0, true);
LConfigValue::Registrar s_r11("cfg_AlwaysFireEngineSubsystemDestructionEffects", kPath,
                              &cfg_AlwaysFireEngineSubsystemDestructionEffects, 0, true);
LConfigValue::Registrar s_r12("cfg_AlwaysFireSensorSubsystemDestructionEffects", kPath,
                              &cfg_AlwaysFireSensorSubsystemDestructionEffects, 0, true);
LConfigValue::Registrar s_r13("cfg_AlwaysFireWeaponSubsystemDestructionEffects", kPath,
                              &cfg_AlwaysFireWeaponSubsystemDestructionEffects, 0, true);

// Indexed by system kind, like the voice tables below, so the order of entries must follow the
// kind numbers.
const char* const kPrefix[SYSTEM_COUNT] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};

// Voice events by system kind (no hull lines).
const char* const kDestroyed[SYSTEM_COUNT] = {nullptr, nullptr, "enginesdead", "sensorsdead", "weaponsdead"};
// A null entry means silence, because Speak ignores it.
const char* const kDown[SYSTEM_COUNT] = {nullptr, "shieldgendown", "enginesdown", "sensorsdown",
                                         "weaponsdown"};
const char* const kHitToAttacker[SYSTEM_COUNT] = {nullptr, "hitenemyshieldgen", "hitenemyengines",
                                                  "hitenemysensors", "hitenemyweapons"};
const char* const kDownToAttacker[SYSTEM_COUNT] = {nullptr, "enemyshieldgen", "enemyengines", "enemysensors",
                                                   "enemyweapons"};
const char* const kOnline[SYSTEM_COUNT] = {nullptr, "shieldonline", "engineonline", "sensoronline",
                                           "weapononline"};

// The last shooter, when it is a craft that is a player's focus ship.
GameObject* FocusAttacker(const GameObject& owner) {
    GameObject* a = HandleToLiveGameObject(owner.WhoShotMe);
    return a && a->IsCraft() && a->m_IsCurrentlyFocusEntity ? a : nullptr;
}
}  // namespace

ShipSystemServices& GetShipSystemServices() {
    static ShipSystemServices s_services;
    return s_services;
}

// The prefix Engine and the word BreakNodes give EngineBreakNodes. A kind out of range gets the
// bare word instead of reading past the table.
std::string ShipSystemClass::MakeKey(int32_t kind, const char* word) {
    return std::string(kind >= 0 && kind < SYSTEM_COUNT ? kPrefix[kind] : "") + word;
}

ShipSystemClass::ShipSystemClass(int32_t kind, ParameterDB& file, const char* levelKey) : m_systemKind(kind) {
    // With chunks disabled the node count stays 0, and health then counts as one undivided whole
    // in SetLevel and repair.
    if (!g_bDisableChunks) {
        std::vector<std::string> names;
        file.GetStringList(MakeKey(kind, "BreakNodes").c_str(), names);
        // The record has room for three; the rest would never break off.
        if (names.size() > static_cast<size_t>(kMaxBreakNodes))
            LWARN("%s: %s lists %d break nodes; only the first %d are used\n", file.FileName(),
                  MakeKey(kind, "BreakNodes").c_str(), static_cast<int>(names.size()), kMaxBreakNodes);
        for (size_t i = 0; i < names.size() && i < static_cast<size_t>(kMaxBreakNodes); ++i)
            m_breakNodes[m_breakNodeCount++] = names[i];
    }
    file.GetOdfId(MakeKey(kind, "DestructionEffect").c_str(), m_destructionEffect);
    file.GetFloat(MakeKey(kind, "DestructionEffectSize").c_str(), m_destructionEffectSize, 1.0f);
    file.GetStringList(MakeKey(kind, "DestructionHardpoints").c_str(), m_destructionHardpoints);
    file.GetStringList(MakeKey(kind, "TargetHardpoints").c_str(), m_targetHardpoints);
    file.GetInt(levelKey, m_level, 1000);
}

// The caller owns the new class. An unknown kind gives null, which has to be checked before use.
ShipSystemClass* ShipSystemClass::Create(int32_t kind, ParameterDB& file) {
    switch (kind) {
        case SYSTEM_HULL:
            return new HullSystemClass(file);
        case SYSTEM_SHIELDS:
            return new ShieldSystemClass(file);
        case SYSTEM_ENGINES:
            return new EngineSystemClass(file);
        case SYSTEM_SENSORS:
            return new SensorSystemClass(file);
        case SYSTEM_WEAPONS:
            return new WeaponSystemClass(file);
        default:
            return nullptr;
    }
}

ShipSystem::ShipSystem(GameObject* owner, ShipSystemClass* systemClass)
    : m_class(systemClass), m_owner(owner) {
    // The class must not be null. All its nodes start attached.
    m_breakOffNodesLeft = systemClass->m_breakNodeCount;
    // Call site: Quarn3D_PreloadParticleSystem of the class's destruction
    // effect (particle systems).
}

ShipSystem::~ShipSystem() {
    // A handle of 0 means there is no effect to stop.
    if (m_destructionEffect && GetShipSystemServices().stopParticleSystem)
        GetShipSystemServices().stopParticleSystem(m_destructionEffect);
    m_destructionEffect = 0;
}

// SetLevel is virtual, so this has to run after construction for a derived version to be reached.
void ShipSystem::Initialize() { SetLevel(m_class->m_level); }

// Damage of the full maximum empties any remaining health. It goes through ApplyDamage so that
// nodes break and effects start as for a real hit, but without voice lines.
void ShipSystem::DestroySystem() { ApplyDamage(m_maxHealth, false); }

float ShipSystem::GetHealthFraction() const { return m_maxHealth > 0.0f ? m_health / m_maxHealth : 0.0f; }

float ShipSystem::GetPerformance() const {
    // A disabled system keeps a hundredth instead of 0. A working one never falls below the
    // configured minimum: with 0.5, 30 percent health performs at 0.5 and 80 percent at 0.8.
    if (IsDisabled()) return 0.01f;
    const float f = GetHealthFraction();
    return f < cfg_minSystemPerformance ? cfg_minSystemPerformance : f;
}

// Health is set to what the attached nodes allow: 2 of 3 left with a maximum of 300 give 200. A
// class without nodes gets full health, which also avoids a division by 0.
void ShipSystem::SetLevel(int32_t level) {
    m_level = level;
    if (m_class->m_breakNodeCount > 0)
        m_health = static_cast<float>(m_breakOffNodesLeft) * m_maxHealth /
                   static_cast<float>(m_class->m_breakNodeCount);
    else
        m_health = m_maxHealth;
}

float ShipSystem::GetDamage() const { return m_maxHealth - m_health; }

// Returns the damage left over once health is gone, so the caller can pass it on.
float ShipSystem::ApplyDamage(float damage, bool announce) {
    // A system already at 0 passes the whole hit on, with no voice line and no new damage time.
    if (m_health == 0.0f) return damage;
    const bool wasDown = IsDisabled();
    // The state before the hit is kept because the voice lines depend on which marks the hit
    // crosses.
    const float before = GetHealthFraction();
    const bool wasAtOrBelowHalf = before <= 0.5f;
    const bool wasAtOrBelowTenth = before <= 0.1f;
    const bool significant = m_maxHealth > 0.0f && damage / m_maxHealth > cfg_SignificantDamagePercent;
    const float n = static_cast<float>(NodeUnits());
    // A maximum of 0 leaves no health to take: the whole hit passes.
    if (m_maxHealth <= 0.0f) return damage;
    // Health and damage are counted in node units. With 3 units, a maximum of 300, health 250 and
    // damage 120, u is 2.5 and d is 1.2: the first step takes 0.5 and breaks node 2, then 0.7 is
    // left and health ends at (2 - 0.7) / 3 * 300 = 130.
    float u = n * m_health / m_maxHealth;
    float d = n * damage / m_maxHealth;
    for (;;) {
        float boundary = std::floor(u);
        // On an exact boundary the next one is a whole unit lower; floor alone would give a step
        // of 0.
        if (boundary == u) boundary = u - 1.0f;
        const float step = u - boundary;
        // A step that is not positive (a value no health gives) would never end.
        if (!(step > 0.0f)) break;
        // The hit ends inside this unit, so no further node breaks. A hit that reaches the
        // boundary exactly goes on and breaks it.
        if (d < step) {
            m_health = (u - d) / n * m_maxHealth;
            d = 0.0f;
            // A system that was down already keeps its flag as it is, which also keeps it from
            // counting as newly disabled.
            if (!wasDown && GetHealthFraction() <= cfg_systemDisabledThreshold) m_disabled = true;
            break;
        }
        if (m_owner && m_owner->IsCraft() && m_class->m_breakNodeCount > 0) {
            // The boundary just reached is the index of the node that breaks, so nodes go from the
            // highest index down to 0.
            const int32_t node = static_cast<int32_t>(boundary);
            if (node >= 0 && node < m_class->m_breakNodeCount && GetShipSystemServices().breakNode)
                GetShipSystemServices().breakNode(*m_owner, m_class->m_breakNodes[node].c_str());
        }
        d -= step;
        // A system without break-off nodes has none to lose (a saved -1
        // would refuse the record).
        if (m_breakOffNodesLeft > 0) --m_breakOffNodesLeft;
        u = boundary;
        // Reaching 0 always disables a system that was working, whatever the threshold is set to.
        if (boundary <= 0.0f) {
            m_health = 0.0f;
            if (!wasDown) m_disabled = true;
            CreateDestructionEffects();
            break;
        }
    }
    // Called after health and the disabled flag are final, since AnnounceDamage reads both.
    if (announce) AnnounceDamage(significant, wasAtOrBelowHalf, wasAtOrBelowTenth, !wasDown && m_disabled);
    m_lastDamageTime = GameClockGetTime();
    // Converts the rest back from units: health 50 of 300 hit by 120 in 3 units leaves 0.7, which
    // is 70.
    return d / n * m_maxHealth;
}

// Returns the part of the amount that was not needed: 280 of 300 repaired by 50 returns 30.
float ShipSystem::Repair(float amount) {
    if (amount == 0.0f || m_health == m_maxHealth) return amount;
    const float before = m_health;
    m_health += amount;
    if (m_health >= m_maxHealth) {
        m_health = m_maxHealth;
        // Nodes go back on only when health is full, not one by one as it climbs.
        if (m_owner && m_owner->IsCraft() && GetShipSystemServices().reattachNode)
            for (int32_t i = 0; i < m_class->m_breakNodeCount; ++i)
                GetShipSystemServices().reattachNode(*m_owner, m_class->m_breakNodes[i].c_str());
    }
    return amount - (m_health - before);
}

// Returns the unused part, like Repair, but the ceiling is set by the attached nodes and a
// disabled system can come back here.
float ShipSystem::RepairWithinNodes(float amount) {
    const float before = m_health;
    m_health += amount;
    // With 2 of 3 nodes left and a maximum of 300 the limit is 200, so health 180 repaired by 50
    // stops at 200 and returns 30.
    const float limit = m_class->m_breakNodeCount > 0
                            ? static_cast<float>(m_breakOffNodesLeft) * m_maxHealth /
                                  static_cast<float>(m_class->m_breakNodeCount)
                            : m_maxHealth;
    if (m_health > limit) m_health = limit;
    // Tested after the limit is applied: if the attached nodes allow less than the enable
    // threshold, the system stays disabled.
    if (m_disabled && m_maxHealth > 0.0f && GetHealthFraction() >= cfg_systemEnableThreshold) {
        m_disabled = false;
        if (m_owner && m_owner->IsCraft()) AnnounceOnline();
    }
    return amount - (m_health - before);
}

void ShipSystem::Speak(GameObject& who, const char* event) const {
    // Null names are the kinds without a line in the voice tables.
    if (event) who.PlayCaptainVoice(VoiceEventFromName(event));
}

// Picks the voice lines for one hit by the marks it crossed. Only crafts speak. With skipToEnd
// set, the general lines for damage and for the attacker are left out.
void ShipSystem::AnnounceDamage(bool significant, bool wasAtOrBelowHalf, bool wasAtOrBelowTenth,
                                bool newlyDisabled) {
    if (!m_owner || !m_owner->IsCraft()) return;
    GameObject& o = *m_owner;
    const float f = GetHealthFraction();
    const float nowMs = GameClockGetTime() * 1000.0f;
    bool skipToEnd = false;
    if (GetKind() == SYSTEM_HULL) {
        // The lower mark is tested first, so a hit from 60 to 5 percent speaks hull10 alone.
        if (!wasAtOrBelowTenth && f <= 0.1f) {
            Speak(o, "hull10");
            skipToEnd = true;
        } else if (!wasAtOrBelowHalf && f <= 0.5f) {
            Speak(o, "hull50");
            skipToEnd = true;
        }
    } else if (m_health <= 0.0f) {
        AnnounceDestroyed();
        skipToEnd = true;
    } else if (newlyDisabled) {
        // Does not skip to the end, so the general lines can still follow.
        AnnounceDownToAttacker();
    } else if (!wasAtOrBelowHalf && f <= 0.5f && o.m_IsCurrentlyFocusEntity) {
        AnnounceDown();
        skipToEnd = true;
    }
    if (!skipToEnd) {
        // With a wait of 15000, a craft last hit at 10 s can speak again after 25 s.
        if (!o.m_IsCurrentlyFocusEntity && nowMs > o.m_lastDamageVoiceTime * 1000.0f + cfg_TakeDamageVOTime)
            Speak(o, "takingdamage");
        const DamageReport* report = o.GetDamageReport();
        // The attacker hears of a hit only when it was heavy and the report says aim mode 2.
        if (significant && report && report->m_damage.m_aimMode == 2) AnnounceHitToAttacker();
    }
    // Stamped even when nothing was spoken, so each announced hit restarts the wait and
    // takingdamage needs a quiet spell first.
    o.m_lastDamageVoiceTime = GameClockGetTime();
}

void ShipSystem::AnnounceDestroyed() {
    // A ship that is dead or dying does not report its lost systems.
    if (m_owner && !m_owner->IsDead() && !m_owner->IsDying()) Speak(*m_owner, kDestroyed[GetKind()]);
}
void ShipSystem::AnnounceDown() {
    if (m_owner) Speak(*m_owner, kDown[GetKind()]);
}
void ShipSystem::AnnounceHitToAttacker() {
    if (GameObject* a = m_owner ? FocusAttacker(*m_owner) : nullptr) Speak(*a, kHitToAttacker[GetKind()]);
}
void ShipSystem::AnnounceDownToAttacker() {
    if (GameObject* a = m_owner ? FocusAttacker(*m_owner) : nullptr) Speak(*a, kDownToAttacker[GetKind()]);
}
void ShipSystem::AnnounceOnline() {
    if (m_owner) Speak(*m_owner, kOnline[GetKind()]);
}

// Returns the squared distance: a hardpoint at (3, 4, 0) seen from the origin gives 25. When no
// hardpoint is found it returns 0 and leaves out unchanged.
float ShipSystem::FindFarthestTargetHardpoint(const Vector3& from, Vector3& out) const {
    ShipSystemServices& s = GetShipSystemServices();
    if (!m_owner || !s.nodePosition) return 0.0f;
    float best = 0.0f;
    bool found = false;
    for (const std::string& name : m_class->m_targetHardpoints) {
        Vector3 p;
        if (!s.nodePosition(*m_owner, name.c_str(), p)) continue;
        const float dx = p.x - from.x, dy = p.y - from.y, dz = p.z - from.z;
        const float d = dx * dx + dy * dy + dz * dz;
        // Ties keep the earlier hardpoint.
        if (!found || d > best) {
            best = d;
            out = p;
            found = true;
        }
    }
    return found ? best : 0.0f;
}

void ShipSystem::UpdateDestructionEffect() {
    // The effect does not follow the ship by itself here; this has to be called again as the owner
    // moves.
    if (m_destructionEffect && m_owner && GetShipSystemServices().moveParticleSystem)
        GetShipSystemServices().moveParticleSystem(m_destructionEffect, m_owner->GetTransformPosition());
}

// ApplyDamage calls this when health reaches 0. It does nothing for an owner that is not a craft
// or a class without an effect.
void ShipSystem::CreateDestructionEffects() {
    // The hardpoint node lookup in the owner's model and the particle system
    // belong to the engine; a missing node is skipped there.
    if (!m_owner || !m_owner->IsCraft() || !m_class->m_destructionEffect) return;
    ShipSystemServices& s = GetShipSystemServices();
    if (!s.createDestructionEffect) return;
    for (const std::string& name : m_class->m_destructionHardpoints) {
        const int32_t handle = s.createDestructionEffect(*m_owner, m_class->m_destructionEffect, name.c_str(),
                                                         m_class->m_destructionEffectSize);
        // A handle of 0 counts as no effect and must not overwrite one already kept.
        if (handle) m_destructionEffect = handle;
    }
}

// Load reads the fields in this same order, so both must change together. The chain stops at the
// first write that fails.
bool ShipSystem::Save(FileWriter& w) const {
    return FileWriteInt(w, m_level, "Level") && FileWriteInt(w, m_breakOffNodesLeft, "BreakOffNodesLeft") &&
           FileWriteFloat(w, m_health, "Health") &&
           FileWriteBool(w, m_permanentlyDisabled, "PermanentDisable") &&
           FileWriteBool(w, m_disabled, "Disabled") && FileWriteBool(w, m_nebulaDisabled, "NebulaDisabled");
}

bool ShipSystem::Load(FileReader& r) {
    // Values go into locals first, so this function leaves the system unchanged when it refuses a
    // record.
    int32_t level = 0, nodes = 0;
    float health = 0.0f;
    bool permanent = false, disabled = false, nebula = false;
    if (!(FileReadInt(r, level) && FileReadInt(r, nodes) && FileReadFloat(r, health) &&
          FileReadBool(r, permanent) && FileReadBool(r, disabled) && FileReadBool(r, nebula)))
        return false;
    // The count is used as a share of the class's nodes, so more than the class has would put
    // health above its maximum.
    if (nodes < 0 || nodes > m_class->m_breakNodeCount) {
        LERROR("ship system record: %d break-off nodes left of %d\n", nodes, m_class->m_breakNodeCount);
        return false;
    }
    // The maximum must be set before loading, as health is checked against it. NaN would pass the
    // comparisons, hence the finite test.
    if (!std::isfinite(health) || health < 0.0f || health > m_maxHealth || level < 0) {
        LERROR("ship system record: health %g of %g or level %d out of range: the record is refused\n",
               double(health), double(m_maxHealth), level);
        return false;
    }
    m_level = level;
    m_breakOffNodesLeft = nodes;
    m_health = health;
    m_permanentlyDisabled = permanent;
    m_disabled = disabled;
    m_nebulaDisabled = nebula;
    return true;
}

HullSystem::HullSystem(GameObject* owner, HullSystemClass* systemClass) : ShipSystem(owner, systemClass) {
    const float l = static_cast<float>(systemClass->m_level);
    const float b = cfg_baseHullHitPoints, w = cfg_baseHullHitPointsWeight;
    // The factor 0.0005 is 1 / 2000, the same scale as in the shield and sensor formulas: level
    // 1000 with b = 500 and w = 1 gives 250. Only the maximum is set here; Initialize fills the
    // health.
    m_maxHealth = l * b * w * 0.0005f + (1.0f - w) * b;
}
