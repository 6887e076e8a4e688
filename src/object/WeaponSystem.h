// The weapon system: a ship's weapons, the energy pool its beams drain while
// they fire, the fore and aft torpedo tubes with their loaded counts, and
// the range statistics of its weapons. It decides which weapons may fire now
// and fires them for the craft's fire logic and the AI.
#pragma once

#include <string>
#include <vector>

#include "object/ShipSystem.h"

// Forward declarations are enough here because this header only points at weapons. A file that
// calls into a Weapon or deletes one needs the full type, since deleting an incomplete type may
// skip its destructor.
class Weapon;
class WeaponClass;

extern int g_maxVexon;
extern float g_VexonRate;
extern float g_weaponsDiminish;
// The inline lock tests below read these two thresholds at each call, so a changed value applies
// at once and to the weapon systems of all ships.
extern float cfg_vorlanceLockedOnPercentage;
extern float cfg_vexonLockedOnPercentage;
extern float cfg_targetingBoostCalculationTimer;
extern float cfg_targetingBoostSensorMultiplier;
extern float cfg_minWeaponEnergyToFireVorlances;
extern float g_AiEnergyThreshold;

class WeaponSystemClass : public ShipSystemClass {
public:
    explicit WeaponSystemClass(ParameterDB& file);

    // The initialisers give each setting a value even where nothing assigns it later.
    float m_weaponsEnergyReplenishRate = 1.0f;
    int32_t m_maxExtraWeapons = 0;
    int32_t m_numberOfBeams = 1;
    int32_t m_foreTorpedoes = 1;
    int32_t m_aftTorpedoes = 1;
    int32_t m_torpedoSpread = 0;
    float m_torpedoReplenishRate = 1.0f;
    float m_poolDiminishRate = 1.0f;
    float m_energyPerTorpedo = 0.2f;
    float m_energyPerPulse = 0.001f;
    float m_beamBoostModifier = 0.02f, m_torpedoBoostModifier = 0.02f;
    float m_beamBoostThreshold = 0.36f, m_torpedoBoostThreshold = 0.8f;
    float m_maxBeamBoost = 0.8f, m_maxTorpedoBoost = 0.3f;
    float m_beamLockLossValue = 0.3f, m_torpedoLockLossValue = 0.3f;
    bool m_hasTargetingBoost = false;
    std::vector<WeaponClass*> m_weaponClasses;
    std::vector<std::vector<std::string>> m_weaponHardpoints;
};

// The ship's own changing state; limits and rates that belong to the kind of system stay in
// WeaponSystemClass, reached through GetWeaponClass.
class WeaponSystem : public ShipSystem {
public:
    // Taking a WeaponSystemClass, not just a ShipSystemClass, is what lets GetWeaponClass cast
    // back down.
    WeaponSystem(GameObject* owner, WeaponSystemClass* systemClass);
    ~WeaponSystem() override;

    void Initialize() override;
    float GetDamage() const override;
    float Repair(float amount) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    // The team-change path: the level again and a fresh set of the class's
    // weapons (the old ones are deleted first).
    virtual void Rebuild();
    virtual void StopWeaponsExceptSelfDestruct();

    void FindVexonLaunchers();
    float GetAftVexonCapacity() const;
    void SetWeaponsOwner();
    void CopyStateFrom(const WeaponSystem& other);

    // A disabled system reports an empty pool but keeps the stored amount: with 0.6 in
    // m_energyPool this answers 0 while disabled and 0.6 again afterwards. Code that reads the
    // field directly does not get that rule.
    float GetEnergyPool() const { return IsDisabled() ? 0.0f : m_energyPool; }
    int32_t GetVexonAmmo() const;
    Weapon* FindWeapon(const WeaponClass& weaponClass) const;
    int32_t FindWeaponIndex(const WeaponClass& weaponClass) const;
    Weapon* FindWeaponByClassId(OdfId id) const;
    bool SelectWeapon(Weapon* weapon);
    // Every weapon that is on but the cloaking devices is told to switch off.
    void ReleaseActiveWeapons();
    float GetLockStrength(GameObject* target, int32_t mask) const;
    // Asks with mask 1 and compares strictly, so a strength exactly equal to the vorlance
    // threshold is not a lock.
    bool IsLockedOn(GameObject* target) const {
        return GetLockStrength(target, 1) > cfg_vorlanceLockedOnPercentage;
    }
    // These two test a strength the caller already has, so one GetLockStrength result can be
    // checked against both thresholds without being computed again.
    static bool IsVorlanceLockValue(float v) { return v > cfg_vorlanceLockedOnPercentage; }
    static bool IsVexonLockValue(float v) { return v > cfg_vexonLockedOnPercentage; }
    bool CanAnyWeaponFireAt(GameObject* target) const;
    bool CanVorlanceFireAt(GameObject* target) const;
    int32_t ChooseReadyWeapon(GameObject* target) const;
    float GetBeamDamageRating() const;

    void FireVorlances(GameObject* target);
    void FirePulseVorlances(GameObject* target);
    void FireVexons(GameObject* target);
    bool FireSelectedAt(GameObject* target);
    bool FireSelectedAtPoint(const Vector3& point);
    void SetVorlanceFiring(bool on);
    void StampVorlanceStartTime();
    void SpendPulseEnergy();
    // Stored as given, with no clamp to the class's tube count, so the caller must pass a number
    // in range.
    void SetForeVexonCount(float n) { m_foreLoaded = n; }
    void SetAftVexonCount(float n) { m_aftLoaded = n; }
    float GetForeVexonCount() const { return m_foreLoaded; }
    float GetAftVexonCount() const { return m_aftLoaded; }
    void StopAllWeapons();
    void StopWeaponsExceptCloak();
    void StopWeaponsExceptCloakAndTractor();
    void ResetSpecialTimers();

    float UpdateReplenishRate();
    void Simulate(float dt);
    void ClearTargetingBoosts();

    void ResetRangeStats();
    void AddRangeStats(const Weapon& weapon);
    void RebuildRangeStats();
    // The range summaries again (a weapon enhancer came or went).
    void RecomputeWeaponStats() { RebuildRangeStats(); }

    const std::vector<Weapon*>& GetWeapons() const { return m_weapons; }
    // The cast is unchecked: m_class must be set and must be a WeaponSystemClass, or using the
    // result is undefined behaviour.
    WeaponSystemClass& GetWeaponClass() const { return static_cast<WeaponSystemClass&>(*m_class); }

    // Raw pointers. Rebuild deletes the old weapons, so a Weapon pointer kept across a team change
    // must be fetched again.
    std::vector<Weapon*> m_weapons;
    // This and the two launcher pointers start null, so test them before use.
    Weapon* m_selected = nullptr;
    Weapon* m_foreLauncher = nullptr;
    Weapon* m_aftLauncher = nullptr;
    bool m_beamBonus = false, m_torpedoBonus = false;
    float m_beamBoost = 0.0f, m_torpedoBoost = 0.0f;
    float m_beamBoostTimer = 0.0f, m_torpedoBoostTimer = 0.0f;
    // The starting values are an inverted, empty range, with the minimum above the maximum. A
    // first range of 300 is both below 1000000 and above -1, so plain comparisons can replace both
    // ends without a special first case.
    float m_minRangeNonSpecial = 1000000.0f, m_maxRangeNonSpecial = -1.0f;
    float m_minRangeAll = 1000000.0f, m_maxRangeAll = -1.0f;
    float m_maxTorpedoRange = -1.0f, m_maxBeamRange = -1.0f;
    int32_t m_nonSpecialCount = 0, m_specialCount = 0;
    float m_beamCharge = 0.0f;
    float m_torpedoCharge = 0.0f;
    float m_replenishRate = 1.0f;
    float m_energyPool = 1.0f;
    float m_lastBeamSoundTime = 0.0f;
    // Floats, while the class's tube counts are whole numbers, so do not assume that a loaded
    // count has no fraction.
    float m_foreLoaded = 0.0f, m_aftLoaded = 0.0f;
    bool m_beamsFiring = false;
    bool m_foreFired = false, m_aftFired = false;
    bool m_loading = false;
    bool m_foreLoadedLast = false;
    float m_torpedoTime = 0.0f;
    float m_beamStartTime = 0.0f;
    bool m_pulseFiring = false;

private:
    void DeleteWeapons();
    void CreateClassWeapons();
    bool IsComputerControlled() const;
    GameObject* CommandTarget() const;
    // Three bools in a row compile in whatever order they are given, so check each call against
    // this list: cloak, tractor, self-destruct.
    void StopActive(bool keepCloak, bool keepTractor, bool keepSelfDestruct);
};
