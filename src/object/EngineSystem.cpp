/*
 * Turns engine level, health, energy share and speed setting into the limits a ship may fly by,
 * and drives the engine sound. Most limits start from LevelCurve, which picks a value between a
 * low and a high figure, and are then scaled by GetPerformance and GetPowerFactor. Initialize must
 * run before the speed getters give useful results, since it fetches the two level speeds.
 * SetSpeedSetting feeds GetMaxSpeed and TurnFactor, while UpdateSound works from the owner's
 * actual velocity.
 */
#include "object/EngineSystem.h"

#include "audio/AudioSound3D.h"
#include "object/ObjectAudio.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EnergyDistribution.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"

float cfg_engineIdleVolumeMod = 0.35f;
float cfg_minEngineSystemPerformance = 0.5f;
float cfg_enginePerformanceSlope = 0.3333f;
float cfg_minEnginePower = 0.5f;
float cfg_WARP_SPEED_MODIFIER = 2.0f;
float cfg_ACCEL_MULTIPLIER = 1.0f;
float cfg_angularAccelerationStopReduction = 0.1f;
float cfg_directControlTurnModifier = 1.0f;

namespace {
const char* const kPath = "Source/Game Object/EngineSystem";
LConfigValue::Registrar s_r1("cfg_engineIdleVolumeMod", kPath, &cfg_engineIdleVolumeMod, 0.35f, true);
LConfigValue::Registrar s_r2("cfg_minEngineSystemPerformance", kPath, &cfg_minEngineSystemPerformance, 0.5f,
                             true);
LConfigValue::Registrar s_r3("cfg_enginePerformanceSlope", kPath, &cfg_enginePerformanceSlope, 0.3333f, true);
LConfigValue::Registrar s_r4("cfg_minEnginePower", kPath, &cfg_minEnginePower, 0.5f, true);
LConfigValue::Registrar s_r5("cfg_WARP_SPEED_MODIFIER", kPath, &cfg_WARP_SPEED_MODIFIER, 2.0f, true);
LConfigValue::Registrar s_r6("cfg_ACCEL_MULTIPLIER", kPath, &cfg_ACCEL_MULTIPLIER, 1.0f, true);
LConfigValue::Registrar s_r7("cfg_angularAccelerationStopReduction", kPath,
                             &cfg_angularAccelerationStopReduction, 0.1f, true);
LConfigValue::Registrar s_r8("cfg_directControlTurnModifier", kPath, &cfg_directControlTurnModifier, 1.0f,
                             true);
}  // namespace

EngineSystemClass::EngineSystemClass(ParameterDB& file)
    : ShipSystemClass(SYSTEM_ENGINES, file, "enginesLevel") {
    char sound[128] = "";
    // The frequency keys are read only when a sound is named; otherwise the defaults from the
    // class declaration stay.
    if (file.GetString("engineSound", sound, sizeof(sound), "") && sound[0]) {
        // A sound this machine lacks is not played, but the name stays: the
        // saved sound state follows it, the same on every machine.
        m_engineSoundMissing = !AudioSoundExists(sound);
        if (m_engineSoundMissing)
            LLOG(LogDefaultSource(), LOG_ERROR, "Engine Sound %s missing for object %s\n", sound,
                 file.FileName());
        m_engineSound = sound;
        file.GetFloat("EngineBaseFreq", m_baseFrequency, 12000.0f);
        file.GetFloat("EngineMaxFreq", m_maxFrequency, 22050.0f);
        file.GetFloat("EngineOffFreq", m_offFrequency, 3000.0f);
        file.GetFloat("EngineRampTime", m_rampTime, 3.0f);
    }
    file.GetInt("enginesMinLevel", m_bottomLevel, 0);
    file.GetInt("enginesMaxLevel", m_topLevel, 0);
}

EngineSystem::EngineSystem(GameObject* owner, EngineSystemClass* systemClass)
    : ShipSystem(owner, systemClass) {}

EngineSystem::~EngineSystem() {
    // The sound loops, so it has to be ended here; dropping the pointer alone is not a request to
    // stop.
    if (AudioSound3D* sound = m_engineSound.Get()) sound->End(true);
    m_engineSound = nullptr;
}

void EngineSystem::Initialize() {
    ShipSystem::Initialize();
    // The flight model's speeds: its copy of the class's set is the class's.
    if (m_owner)
        if (const CraftClass* c = dynamic_cast<const CraftClass*>(&m_owner->GetClass()))
            PhysicsShipSpeeds(c->m_physicsSet, m_topLevelSpeed, m_bottomLevelSpeed);
    // A missing sound leaves m_engineSound null. UpdateSound still runs its state changes then,
    // and skips only the calls on the sound.
    if (!GetEngineClass().m_engineSound.empty() && !GetEngineClass().m_engineSoundMissing && m_owner)
        m_engineSound = AudioPlaySound3DOnEntity(GetEngineClass().m_engineSound.c_str(), m_owner,
                                                 kSoundLoops | kSoundFrequencyControl, nullptr);
}

float EngineSystem::GetPerformance() const {
    // Disabled engines keep a hundredth of their performance rather than zero, so products built
    // on it stay small but positive.
    if (IsDisabled()) return 0.01f;
    // With the default settings full health gives 0.3333 + 0.5 = 0.8333 and half health about
    // 0.667. The cap at 1 matters only when the settings are raised.
    const float p = GetHealthFraction() * cfg_enginePerformanceSlope + cfg_minEngineSystemPerformance;
    return p > 1.0f ? 1.0f : p;
}

float EngineSystem::GetPowerFactor() const {
    const float m = cfg_minEnginePower;
    const EnergyDistribution* e = m_owner ? m_owner->GetEnergyDistribution() : nullptr;
    // Uses the split in force, not the requested one, so engine power shifts gradually after a new
    // request. Without a distribution an even third is assumed.
    const float share = e ? e->m_current[EnergyDistribution::ENGINES] : 0.33333334f;
    // With a minimum of 0.5, a share of 0 gives 0.5, a third gives about 0.708 and a full share
    // gives 1.125, so the factor can exceed 1.
    return m + 1.25f * share * (1.0f - m);
}

float EngineSystem::LevelCurve(float low, float high) const {
    const EngineSystemClass& c = GetEngineClass();
    // A bottom level of 0 means the class has no level range, and the high figure applies at every
    // level.
    if (c.m_bottomLevel == 0) return high;
    if (m_level <= c.m_bottomLevel) return low;
    if (m_level >= c.m_topLevel) return high;
    // Reached only with the level strictly between bottom and top, so the divisor cannot be 0. For
    // levels 1 to 5, level 2 with low 100 and high 200 gives 100 + 1/4 * 100 = 125.
    return low + static_cast<float>(m_level - c.m_bottomLevel) /
                     static_cast<float>(c.m_topLevel - c.m_bottomLevel) * (high - low);
}

float EngineSystem::GetMaxSpeed(float limit, bool applyModifiers) const {
    // An override of 0 counts here and holds the ship still; only a negative value means none. It
    // is returned without applying the limit.
    if (m_maxSpeedOverride >= 0.0f) return m_maxSpeedOverride;
    float v = LevelCurve(m_bottomLevelSpeed, m_topLevelSpeed);
    // The unmodified speed ignores the limit as well as health, power and speed setting.
    if (!applyModifiers) return v;
    v = GetPerformance() * GetPowerFactor() * m_speedSetting * v;
    // At warp the setting is 10, so a curve speed of 100 with full health and an even split
    // becomes 0.8333 * 0.7083 * 10 * 100, about 590, then doubles to about 1180 before the limit.
    if (m_speedSetting > 1.0f) v = v * cfg_WARP_SPEED_MODIFIER;
    return std::min(v, limit);
}

float EngineSystem::GetNominalMaxSpeed(float limit) const {
    if (m_maxSpeedOverride >= 0.0f) return m_maxSpeedOverride;
    // Performance as it would be at full health, without the energy share. The speed setting does
    // not scale the result either; it only decides whether the warp modifier applies, so 100 gives
    // about 83 below warp and 167 at warp.
    float v = LevelCurve(m_bottomLevelSpeed, m_topLevelSpeed) *
              std::min(cfg_enginePerformanceSlope + cfg_minEngineSystemPerformance, 1.0f);
    if (m_speedSetting > 1.0f) v = v * cfg_WARP_SPEED_MODIFIER;
    return std::min(v, limit);
}

float EngineSystem::GetWarpSpeed() const {
    // Unlike in GetMaxSpeed, an override of 0 is not taken here. The factor 10 below is the warp
    // speed setting, so the result does not depend on the current setting, and no limit is
    // applied.
    if (m_maxSpeedOverride > 0.0f) return m_maxSpeedOverride;
    return LevelCurve(m_bottomLevelSpeed, m_topLevelSpeed) * GetPerformance() * GetPowerFactor() * 10.0f *
           cfg_WARP_SPEED_MODIFIER;
}

float EngineSystem::GetAcceleration(float low, float high) const {
    if (m_accelerationOverride > 0.0f) return m_accelerationOverride;
    const float p = GetPowerFactor();
    // The power factor is squared, so acceleration reacts more strongly to the energy split than
    // speed does: an even split gives about 0.708 for speed but 0.502 here.
    return LevelCurve(low, high) * GetPerformance() * p * p * cfg_ACCEL_MULTIPLIER;
}

float EngineSystem::TurnFactor() const {
    // The reduction needs both a zero setting and a velocity of exactly zero. A ship still
    // drifting to a stop turns at its full rate.
    if (m_owner && m_speedSetting == 0.0f) {
        const Vector3& v = m_owner->m_velocity;
        if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) == 0.0f) return cfg_angularAccelerationStopReduction;
    }
    return 1.0f;
}

float EngineSystem::GetTurnRate(float low, float high) const {
    float r = LevelCurve(low, high) * GetPerformance() * GetPowerFactor();
    const float f = TurnFactor();
    if (f != 1.0f) r = r * f;
    return r;
}

float EngineSystem::GetTurnAcceleration(float low, float high) const {
    float r = LevelCurve(low, high) * GetPerformance() * GetPowerFactor();
    const Craft* owner = dynamic_cast<const Craft*>(GetOwner());
    // This modifier affects turn acceleration only; GetTurnRate leaves it out.
    if (owner && (owner->IsPhysicsShip() || owner->m_mirror)) r = r * cfg_directControlTurnModifier;
    const float f = TurnFactor();
    if (f != 1.0f) r = r * f;
    return r;
}

void EngineSystem::SetSpeedSetting(float s) {
    const float c = m_speedSetting;
    // Any raise above 1 asks for warp, so a request of 1.5 is stored as 10 and no value between 1
    // and 10 arises here. CanWarp runs with the setting already at 10, and a refusal puts the old
    // value back.
    if (s > c && s > 1.0f) {
        m_speedSetting = 10.0f;
        const bool mayWarp = m_owner && m_owner->IsCraft() && static_cast<const Craft*>(m_owner)->CanWarp();
        if (!mayWarp) m_speedSetting = c;
        return;
    }
    // Leaving warp takes one call by itself: a request of 0.2 at 10 gives 1, and a second call is
    // needed to reach 0.2. A repeated request for 10 changes nothing.
    if (c > 1.0f) {
        if (s < c) {
            // Call site: a player's craft in warp travel asks to leave warp
            // and stays at 10 (warp travel); every other craft drops to full
            // impulse.
            m_speedSetting = 1.0f;
        }
        return;
    }
    m_speedSetting = s <= 0.0f ? 0.0f : (s >= 1.0f ? 1.0f : s);
}

void EngineSystem::UpdateSound() {
    // Presentation: the hum follows the ship; nothing simulated reads it.
    if (IsDisabled() || GetEngineClass().m_engineSound.empty()) return;
    // Doubles on each call until it reaches 1, for example 0.3, 0.6, 1; a value of 0 stays 0.
    m_currentThrottle = std::clamp(2.0f * m_currentThrottle, 0.0f, 1.0f);
    // Without the modifiers the limit argument has no effect. Pitch is therefore measured against
    // the level's plain speed, and the ratio can pass 1 at warp.
    const float max = GetMaxSpeed(10000.0f, false);
    const Vector3& v = m_owner ? m_owner->m_velocity : Vector3Zero;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A maximum speed of 0 gives a ratio of 0, never a division by 0.
    const float ratio = max > 0.0f ? speed / max : 0.0f;
    // The sound state is saved with the game: it follows the speed alone,
    // whether this machine has a sound object or not (audio is local).
    AudioSound3D* sound = m_engineSound.Get();
    const EngineSystemClass& c = GetEngineClass();
    const DbSoundInfo* record = sound ? sound->GetRecord() : nullptr;
    const float volume = record ? cfg_engineIdleVolumeMod * record->volume : 0.25f;
    // Uses the sound unchecked, so callers must first know it is not null. Frequency and fade are
    // requested only when they differ, which avoids repeating them on every update.
    auto idle = [&] {
        if (sound->GetFrequency() != uint32_t(int32_t(c.m_offFrequency)))
            sound->SetFrequency(uint32_t(int32_t(c.m_offFrequency)));
        if (sound->GetTargetVolume() != volume) sound->FadeTo(volume);
    };
    if (m_soundState == SOUND_IDLE) {
        // The state moves on even without a sound object; the pitch is first set on the next
        // update.
        if (ratio > 0.0f) {
            if (sound && sound->IsActive()) sound->FadeIn();
            m_soundState = SOUND_MOVING;
        } else if (sound) {
            if (sound->IsActive())
                idle();
            else
                sound->Play();
        }
        return;
    }
    if (sound) {
        if (sound->IsActive()) {
            const float f = c.m_baseFrequency + (c.m_maxFrequency - c.m_baseFrequency) * ratio;
            // Halfway between 12000 and 22050 is 17025 Hz. The clamp holds the pitch at the
            // maximum when the ratio exceeds 1, and it requires the base frequency not to be above
            // the maximum.
            const int32_t hz = std::clamp(int32_t(f), int32_t(c.m_baseFrequency), int32_t(c.m_maxFrequency));
            sound->SetFrequency(uint32_t(hz));
        } else {
            sound->Play();
        }
    }
    if (ratio <= 0.0f) {
        m_soundState = SOUND_IDLE;
        if (sound && sound->IsActive()) idle();
    }
}

void EngineSystem::ResetSound() {
    if (GetEngineClass().m_engineSound.empty()) m_engineSound = nullptr;
    // The next UpdateSound decides again from the ship's speed whether it is moving. A sound
    // object of a class that names one is kept.
    m_soundState = SOUND_IDLE;
}

bool EngineSystem::Save(FileWriter& w) const {
    // Load reads these in the same order, with the base system's record last; a field added to one
    // must be added at the same place in the other.
    return FileWriteInt(w, m_soundState, "SoundState") && FileWriteFloat(w, m_soundTimer, "soundTimer") &&
           FileWriteFloat(w, m_currentThrottle, "currentThrottle") &&
           FileWriteFloat(w, m_speedSetting, "impulseModifier") && ShipSystem::Save(w);
}

bool EngineSystem::Load(FileReader& r) {
    if (!(FileReadInt(r, m_soundState) && FileReadFloat(r, m_soundTimer) &&
          FileReadFloat(r, m_currentThrottle) && FileReadFloat(r, m_speedSetting)))
        return false;
    // The speed setting is a share of full impulse, or 10 at warp.
    const bool setting = (m_speedSetting >= 0.0f && m_speedSetting <= 1.0f) || m_speedSetting == 10.0f;
    // A NaN speed setting fails every comparison and so is refused here too. States between idle
    // and moving are accepted, and UpdateSound treats them as moving.
    if (!setting || m_soundState < SOUND_IDLE || m_soundState > SOUND_MOVING ||
        !std::isfinite(m_soundTimer) || !std::isfinite(m_currentThrottle)) {
        LERROR(
            "engine record: speed setting %g, sound state %d or a timer can't be right: the record is "
            "refused\n",
            double(m_speedSetting), int(m_soundState));
        return false;
    }
    return ShipSystem::Load(r);
}
