// The kinds of special-object effect. Each kind's constructor is the whole
// act of applying it; its destructor is the end action. The empty
// constructors are the loader's.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "weapons/SpecialObjectEffect.h"

// Only pointers to it are used below, so the full type is not needed here.
class Race;

// A plain effect: present in the victim's list for one pass.
class Disable : public SpecialObjectEffect {
public:
    Disable() = default;
    // The form without an owner: owner and damage both reach the base class as 0.
    Disable(GameObject* victim, int32_t systemType, bool removalClassA, bool removalClassB);
    Disable(GameObject* victim, EntityHandle owner, int32_t systemType, bool removalClassA,
            bool removalClassB, float damage);
    const char* GetTypeName() const override { return "DisableEffect"; }
    // Memory comes from TakeEffectBlock and must go back through GiveEffectBlock with the same
    // size, so the two operators have to be kept or removed as a pair.
    static void* operator new(size_t size) { return TakeEffectBlock(size); }
    static void operator delete(void* p, size_t size) { GiveEffectBlock(p, size); }
};

// Adds nothing but its type name; its state and behaviour come from the base class.
class SlowEffect : public SpecialObjectEffect {
public:
    const char* GetTypeName() const override { return "SlowEffect"; }
};

// Differs from the base class only in its name and its block allocation. The damage value is
// handed to the base class unchanged.
class VampireEffect : public SpecialObjectEffect {
public:
    VampireEffect() = default;
    VampireEffect(GameObject* victim, EntityHandle owner, int32_t systemType, bool removalClassA,
                  bool removalClassB, float damage)
        : SpecialObjectEffect(victim, owner, systemType, removalClassA, removalClassB, damage) {}
    const char* GetTypeName() const override { return "VampireEffect"; }
    // The same paired block allocation as in Disable.
    static void* operator new(size_t size) { return TakeEffectBlock(size); }
    static void operator delete(void* p, size_t size) { GiveEffectBlock(p, size); }
};

// Crew sent aboard the victim; it fights or joins when its time is up.
class BoardingParty : public TimedSpecialObjectEffect {
public:
    BoardingParty() = default;
    // race null: the owner's crew race; team -1: the owner's team.
    BoardingParty(GameObject* victim, EntityHandle owner, float duration, int32_t partySize, Race* race,
                  int32_t team, bool takeFromOwner);
    void Update(float dt) override;
    const char* GetTypeName() const override { return "BoardingParty"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    // Virtual, so a derived party can replace what happens here.
    virtual void Resolve();

    // A float although the constructor takes a whole number, so it can hold fractions of a crew
    // member.
    float mSize = 0.0f;
    // A plain pointer that this class declares no destructor to free.
    Race* mRace = nullptr;
    int32_t mTeam = 0;

private:
    void Capture();
};

// Lets the owner's team see through the victim's team while it lives, but only if vision was asked
// for and the victim is a starbase. The constructor adds the grant and the destructor removes it.
class LineOfSightEffect : public TimedSpecialObjectEffect {
public:
    LineOfSightEffect() = default;
    LineOfSightEffect(GameObject* victim, EntityHandle owner, float duration, bool removalClassA,
                      bool removalClassB, bool grantVision);
    ~LineOfSightEffect() override;
    // Shorter than the class name. Load also uses it in the message that refuses a bad team.
    const char* GetTypeName() const override { return "LineOfSight"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // The team whose view was granted, or -1 if there is no grant to remove.
    int32_t mVictimTeam = -1;
};

// Moves the victim to the owner's team, in fact, in appearance or both, and puts it back on
// destruction. When changes overlap, each one remembers the state from before the first, not the
// one it found.
class TimedChangeTeam : public TimedSpecialObjectEffect {
public:
    TimedChangeTeam() = default;
    // mode 0: team and perceived team, 1: perceived team only, 2: team only.
    TimedChangeTeam(GameObject* victim, EntityHandle owner, float duration, bool removalClassA,
                    bool removalClassB, int32_t mode);
    ~TimedChangeTeam() override;
    // Empty on purpose of the override: this kind draws nothing, whatever the base class would do.
    void Render(Quarn3D_Camera* /*camera*/) override {}
    const char* GetTypeName() const override { return "TimedChangeTeam"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    // Another live team change on the object than this one, or null.
    static TimedChangeTeam* FindOther(const GameObject* object, const TimedChangeTeam* self);

    // The teams to restore. They are copied from an earlier change on the same ship if there is
    // one, and otherwise both hold the team the ship had.
    int32_t mOldTeam = 0, mOldPerceivedTeam = 0;
    bool mOldSpecialForces = false;
    // The mode from the constructor, 0 to 2. The destructor depends on it to undo only what was
    // applied, so it must not change during the effect's life.
    int32_t mType = 0;
    // The selection group to give back, from 0 to 9; -1 means none.
    int32_t mOldGroup = -1;
};

// Works through a hook: Update reports the crew as disrupted while time is left, and the
// destructor reports the end. If the hook is not set, only the time runs.
class TimedCrewDisruption : public TimedSpecialObjectEffect {
public:
    ~TimedCrewDisruption() override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedCrewDisruption"; }
};

// Hurts the victim on each Update at a rate looked up by the victim's class, and releases the
// drone swarm when it ends.
class TimedDamageEffect : public TimedSpecialObjectEffect {
public:
    TimedDamageEffect() = default;
    TimedDamageEffect(GameObject* victim, WeaponClass* droneClass, float duration, int32_t groupId,
                      bool removalClassA, bool removalClassB);
    ~TimedDamageEffect() override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedDamageEffect"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void PostLoad() override;

    // Null until PostLoad on a loaded effect. Not owned here.
    WeaponClass* mDroneClass = nullptr;
    // The saved form of mDroneClass. The two must name the same class, since a load rebuilds the
    // pointer from this id.
    OdfId mDroneClassId;
    // Handed to the release hook by the destructor, to tell it which swarm to let go.
    int32_t mGroupId = 0;
};

// Leaves Update and the end to the base class, and adds only two fields that travel with the saved
// game.
class TimedDisable : public TimedSpecialObjectEffect {
public:
    TimedDisable() = default;
    TimedDisable(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                 bool removalClassA, bool removalClassB);
    const char* GetTypeName() const override { return "TimedDisable"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    float mOldValue = 0.0f;
    bool mFirstTime = true;
};

// Gives one team the view of the team the ship belonged to. It ends early, at the next Update,
// once the ship is no longer held by the receiving team.
class TimedGiveVision : public TimedSpecialObjectEffect {
public:
    TimedGiveVision() = default;
    TimedGiveVision(GameObject* victim, int32_t teamToGive, float duration, bool removalClassA,
                    bool removalClassB);
    ~TimedGiveVision() override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedGiveVision"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // This and the next field are either both teams from 0 to 8, with a grant in place, or both -1
    // without one. The destructor removes a grant only in the first case.
    int32_t mTeamToGive = -1;
    int32_t mVictimsOriginalTeam = -1;
};

// Raises the victim's goneRabid flag on creation and lowers it on destruction; the time between is
// the base class's business.
class TimedGoRabid : public TimedSpecialObjectEffect {
public:
    TimedGoRabid() = default;
    TimedGoRabid(GameObject* victim, float duration, bool removalClassA, bool removalClassB);
    ~TimedGoRabid() override;
    const char* GetTypeName() const override { return "TimedGoRabid"; }
};

// Disguises the victim: it is perceived under another team, and a model of another class is drawn
// at its position. The victim keeps a pointer to this effect, which the destructor withdraws.
class TimedHoloEffect : public TimedSpecialObjectEffect {
public:
    TimedHoloEffect() = default;
    TimedHoloEffect(GameObject* victim, OdfId look, float duration, bool removalClassA, bool removalClassB,
                    int32_t enemyPerceivedTeam, int32_t creatorWord);
    ~TimedHoloEffect() override;
    void Render(Quarn3D_Camera* camera) override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedHoloEffect"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    // The victim poses under the perceived team and shows the look class.
    void Apply(bool loading);
    // The decoy may attack (the creator's word is 1).
    bool CanAttack() const { return mCreatorWord == 1; }

    int32_t mEnemyPerceivedTeam = 0;
    int32_t mCreatorWord = 0;
    // An index into the victim's weapon list, or -1 for none. Load refuses an index beyond the end
    // of that list.
    int32_t mOwnerWeapon = -1;
    OdfId mDesiredLook;

private:
    // Owned, created in Apply and deleted in the destructor. Null when the look class is missing
    // or has no model, and then Render draws nothing.
    Quarn3D_Instance* mLookAlike = nullptr;
};

// Holds six modifiers for others to read and marks the craft with a billboard while it lives.
class TimedHyper : public TimedSpecialObjectEffect {
public:
    TimedHyper() = default;
    TimedHyper(GameObject* victim, float duration, float fire, float repair, float turn, float damage,
               float speed, float hit, bool removalClassA, bool removalClassB);
    ~TimedHyper() override;
    const char* GetTypeName() const override { return "TimedHyper"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // Each starts at 1, and Save and Load pass them in the order declared here.
    float mFireModifier = 1.0f, mRepairModifier = 1.0f, mTurnModifier = 1.0f, mDamageModifier = 1.0f,
          mSpeedModifier = 1.0f, mHitModifier = 1.0f;
};

// Keeps the victim's Invincible flag raised. Only the first such effect on a ship does the work; a
// later one marks itself a duplicate, gets no time and leaves the flag and glow alone.
class TimedInvincible : public TimedSpecialObjectEffect {
public:
    TimedInvincible() = default;
    TimedInvincible(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                    bool removalClassA, bool removalClassB);
    ~TimedInvincible() override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedInvincible"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    // -1 when there is no glow.
    int32_t GetShieldHitId() const { return mShieldHit; }

    float mOldValue = 0.0f;
    bool mFirstTime = true;

private:
    int32_t mShieldHit = -1;
    // Set only by the constructor, when the victim already carries another effect of this kind.
    bool mDuplicate = false;
};

class TimedPsionicInsanity : public TimedSpecialObjectEffect {
public:
    TimedPsionicInsanity() = default;
    explicit TimedPsionicInsanity(GameObject* victim);
    const char* GetTypeName() const override { return "TimedPsionicInsanity"; }
};

class TimedScrambleInterface : public TimedSpecialObjectEffect {
public:
    static constexpr int32_t kMaxPanels = 16;
    TimedScrambleInterface();
    TimedScrambleInterface(GameObject* victim, EntityHandle owner, int32_t systemType, float duration);
    ~TimedScrambleInterface() override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedScramble"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Build();

    // Plain data without a destructor: copies made as the vector grows share the same panel
    // pointer, and destroying an entry frees nothing.
    struct Panel {
        void* panel = nullptr;
        int32_t home[4] = {};  // x, y, width, height
        float xSpeed = 0.0f, ySpeed = 0.0f, timer = 0.0f, xRemainder = 0.0f, yRemainder = 0.0f;
    };
    // The first other panel whose region overlaps rect makes the moving one
    // turn; exposed for the tests.
    static void Bounce(Panel& panel, const int32_t own[4], const int32_t other[4]);

    float mOldValue = 0.0f;
    bool mFirstTime = true;
    std::vector<Panel> mPanels;
    int32_t mMovementSpeed = 2;
    float mMinTime = 2.0f, mMaxTime = 5.0f, mStartReturnTime = 2.0f;
    bool mBuilt = false;

private:
    int32_t mFlagTeam = -1;
    EntityHandle mVictimHandle = 0;
    void Step(float dt);
};

class TimedSensorScrambler : public TimedSpecialObjectEffect {
public:
    const char* GetTypeName() const override { return "TimedSensorScrambler"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    float mPercentReduction = 0.0f;
};

class TimedSpeedEnhancer : public TimedSpecialObjectEffect {
public:
    const char* GetTypeName() const override { return "TimedSpeedEnhancer"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    float mPercentIncrease = 0.0f;
};

// Its factors count for as long as it is on the victim's list. The weapon stats are recomputed
// after a load and again at the end, when the factors have gone back to 1.
class TimedWeaponEnhancer : public TimedSpecialObjectEffect {
public:
    ~TimedWeaponEnhancer() override;
    const char* GetTypeName() const override { return "TimedWeaponEnhancer"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void PostLoad() override;

    // 1 leaves a stat unchanged. Load refuses values that are not finite.
    float mDamageFactor = 1.0f, mRangeFactor = 1.0f;
    Vector3 mCycleColor;
};
