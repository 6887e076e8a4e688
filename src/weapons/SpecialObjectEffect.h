// Special-object effects: small objects attached to a victim game object (a
// team change, a disabled system, a disguise, a boarding party, shared
// vision, a scrambled interface). Each lives in the global effect list and in
// its victim's own list, which owns it, updates it once per cycle and deletes
// it once finished. Every kind registers a name and a factory, so a saved
// game re-creates its effects by name.
// Threads: main thread only. State: simulation state (the scrambled panels
// are the local screen's presentation).
#pragma once

#include <cstdint>
#include <vector>

#include "object/Entity.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class GameObject;
class Quarn3D_Camera;
class Quarn3D_Instance;
class WeaponClass;

// What the effects ask of higher folders; an unset entry does nothing.
struct SpecialEffectHooks {
    // hud (the display manager's panels): the panels that let themselves be
    // scrambled, in the display list's order; at most max of them.
    int32_t (*collectScramblePanels)(void** panels, int32_t max) = nullptr;
    // hud: a collected panel's region (x, y, width, height) and its change.
    bool (*getPanelRegion)(void* panel, int32_t region[4]) = nullptr;
    void (*setPanelRegion)(void* panel, const int32_t region[4]) = nullptr;
    // hud: the screen's size in pixels.
    bool (*screenSize)(int32_t& width, int32_t& height) = nullptr;
    // command (the main overview screen): the object rejoins a selection group.
    void (*restoreSelectionGroup)(GameObject& object, int32_t group) = nullptr;
    // tactical (craft processes): the object's craft process is marked
    // crew-disrupted, or the mark is cleared.
    void (*setCrewDisrupted)(GameObject& object, bool on) = nullptr;
};
SpecialEffectHooks& GetSpecialEffectHooks();

class SpecialObjectEffect {
public:
    SpecialObjectEffect();
    // Appended to the global list and, with a victim, to the victim's list.
    SpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType, bool removalClassA,
                        bool removalClassB, float damage);
    virtual void Render(Quarn3D_Camera* /*camera*/) {}
    // Leaves the global list and the victim's list.
    virtual ~SpecialObjectEffect();
    virtual void Update(float /*dt*/) {}
    // The registered kind name ("BaseEffect", "LineOfSight", "TimedScramble").
    virtual const char* GetTypeName() const { return "BaseEffect"; }
    // The fields in save order; false (logged) refuses the saved game.
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void PostLoad() {}

    bool IsFinished() const { return mRemoveMe; }
    GameObject* GetVictim() const { return mVictim; }
    // The victim dropped it from its list (it is being deleted by the victim).
    void ForgetVictim() { mVictim = nullptr; }
    void SetWeaponClass(WeaponClass* weaponClass) { mWeaponClass = weaponClass; }
    WeaponClass* GetWeaponClass() const { return mWeaponClass; }

    static const std::vector<SpecialObjectEffect*>& GetGlobalList();

    // --- the registry of kinds ---
    using Factory = SpecialObjectEffect* (*)();
    static int32_t RegisterKind(const char* name, Factory factory);
    static int32_t KindCount();
    static const char* KindName(int32_t index);
    // A new empty effect of the first kind of that exact name; null when none.
    static SpecialObjectEffect* CreateByName(const char* name);

    // --- the module's passes ---
    static void RenderAll(Quarn3D_Camera* camera);
    static bool SaveAll(FileWriter& w);
    static bool LoadAll(FileReader& r);
    static void PostLoadAll();
    // Every effect goes (the game closes; their victims are gone). It ends
    // the closing state.
    static void DeleteAll();
    // While the game closes, ending effects hand nothing on and make nothing.
    static void SetClosing(bool on);
    static bool IsClosing();

    // The scrambled-interface flag of a team (0..8); false out of range.
    static bool IsTeamScrambled(int32_t team);
    static void SetTeamScrambled(int32_t team, bool on);

    WeaponClass* mWeaponClass = nullptr;
    bool mRemoveMe = true;  // plain kinds are finished from construction
    int32_t mSystemType = -1;
    float mDamage = 0.0f;
    EntityHandle mOwnerHandle = 0;
    int32_t mOwnerTeam = 0;
    bool mRemovalClassA = false;
    bool mRemovalClassB = false;

protected:
    GameObject* mVictim = nullptr;
    // The saved victim handle while loading (the effect may have none).
    EntityHandle mLoadedVictim = 0;
};

// Counts its time down and finishes itself.
class TimedSpecialObjectEffect : public SpecialObjectEffect {
public:
    TimedSpecialObjectEffect();
    TimedSpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                             bool removalClassA, bool removalClassB, int32_t damage);
    ~TimedSpecialObjectEffect() override;
    void Render(Quarn3D_Camera* camera) override;
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedEffect"; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    virtual void SetAttachEntity(Entity* entity) { mAttach = entity ? entity->GetHandle() : 0; }

    float mTimeLeft = 0.0f;

protected:
    // The effect's own visual, drawn at the attach entity when it has a model.
    Quarn3D_Instance* mInstance = nullptr;
    EntityHandle mAttach = 0;
};

// The first effect of the kind in the object's list, or null.
class TimedWeaponEnhancer;
class TimedPsionicInsanity;
class TimedHoloEffect;
class BoardingParty;
// Blocks for the plain effects that beams and devices make every cycle and
// their victims delete the next: kept by size and handed out again, so a
// steady fight allocates nothing. Counts the blocks taken from the heap.
void* TakeEffectBlock(size_t size);
void GiveEffectBlock(void* block, size_t size);
uint32_t EffectBlocksMade();

TimedWeaponEnhancer* FindTimedWeaponEnhancer(const GameObject* object);
TimedHoloEffect* FindTimedHoloEffect(const GameObject* object);
// The drones' timed damage on the object (a swarm holds it), or null.
class TimedDamageEffect* FindTimedDamageEffect(const GameObject* object);
BoardingParty* FindBoardingParty(const GameObject* object);
TimedPsionicInsanity* FindTimedPsionicInsanity(const GameObject* object);
// Drone damage on the object ends (nebulas that clear drones).
void ExpireTimedDamageEffects(GameObject* object);
