/*
 * Tracks living effects in one global list, which constructors join and the base destructor
 * leaves, while a victim's own list holds the same pointers. Saving walks the global list and
 * writes a kind name before the fields of an effect. Loading looks that name up in the kind
 * registry, builds an empty effect, and lets its Load find the victim by handle; the post-load
 * pass is separate and belongs after it. The rest is a reuse pool for small memory blocks, the
 * scrambled flags of the teams, the countdown shared by timed effects, and searches through one
 * object's effects.
 */
#include "weapons/SpecialObjectEffect.h"

#include <algorithm>
#include <cstring>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/WeaponClass.h"

namespace {

// Built on first use, so an effect with static storage can register itself during start-up. The
// list is complete before that effect's constructor ends, so it is also destroyed after it.
std::vector<SpecialObjectEffect*>& Global() {
    static std::vector<SpecialObjectEffect*> s_list;
    return s_list;
}

// The width of a kind name in a saved game: 25 characters and the ending zero. SaveAll and LoadAll
// must agree on it, and changing it changes the save layout.
constexpr int32_t kNameChars = 26;
constexpr int32_t kKindNameMax = 25;

struct Kind {
    char name[kKindNameMax + 1];
    SpecialObjectEffect::Factory factory;
};

// Gives a kind a plain function pointer as its factory. The default constructor already enters the
// new object in the global list, so the caller need not add it.
template <class T>
SpecialObjectEffect* Make() {
    return new T();
}

// The kinds in the order the game registers them: a load takes the first
// entry of a name.
std::vector<Kind>& Registry() {
    static std::vector<Kind> s_kinds;
    static bool s_filled = false;
    if (!s_filled) {
        s_filled = true;
        const struct {
            const char* name;
            SpecialObjectEffect::Factory factory;
        } builtIn[] = {
            {"BoardingParty", &Make<BoardingParty>},
            {"DisableEffect", &Make<Disable>},
            {"LineOfSight", &Make<LineOfSightEffect>},
            {"SlowEffect", &Make<SlowEffect>},
            {"TimedChangeTeam", &Make<TimedChangeTeam>},
            {"TimedCrewDisruption", &Make<TimedCrewDisruption>},
            {"TimedDamageEffect", &Make<TimedDamageEffect>},
            {"TimedDisable", &Make<TimedDisable>},
            {"TimedGiveVision", &Make<TimedGiveVision>},
            {"TimedGoRabid", &Make<TimedGoRabid>},
            {"TimedHoloEffect", &Make<TimedHoloEffect>},
            {"TimedHyper", &Make<TimedHyper>},
            {"TimedInvincible", &Make<TimedInvincible>},
            {"TimedPsionicInsanity", &Make<TimedPsionicInsanity>},
            {"TimedScramble", &Make<TimedScrambleInterface>},
            {"TimedSensorScrambler", &Make<TimedSensorScrambler>},
            {"TimedSpeedEnhancer", &Make<TimedSpeedEnhancer>},
            {"TimedWeaponEnhancer", &Make<TimedWeaponEnhancer>},
            {"VampireEffect", &Make<VampireEffect>},
            {"BaseEffect", &Make<SpecialObjectEffect>},
            {"TimedEffect", &Make<TimedSpecialObjectEffect>},
        };
        for (const auto& k : builtIn) {
            Kind entry{};
            // The entry starts zeroed and at most 25 of its 26 characters are copied, so the name
            // is terminated even when it is cut.
            std::strncpy(entry.name, k.name, kKindNameMax);
            entry.factory = k.factory;
            s_kinds.push_back(entry);
        }
    }
    return s_kinds;
}

// Indexed by team, 0 to 8, the same range that Load accepts for an owner team.
bool s_scrambled[9] = {};
bool s_closing = false;

// The flag test must come before the cast: a handle may resolve to an entity that is not a game
// object, which counts as none here.
GameObject* LiveGameObject(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

}  // namespace

SpecialEffectHooks& GetSpecialEffectHooks() {
    static SpecialEffectHooks s_hooks;
    return s_hooks;
}

// This is the live list, not a copy. It changes whenever an effect is made or deleted, so a caller
// whose loop may do either must copy it first, as PostLoadAll does.
const std::vector<SpecialObjectEffect*>& SpecialObjectEffect::GetGlobalList() { return Global(); }

namespace {
struct FreeBlocks {
    size_t size = 0;
    std::vector<void*> blocks;
};
// A handful of sizes (the plain kinds); never freed, as the kinds' static
// instances may outlive any order of destruction.
std::vector<FreeBlocks>& EffectBlocks() {
    static auto* s_blocks = new std::vector<FreeBlocks>();
    return *s_blocks;
}
uint32_t s_effectBlocksMade = 0;
}  // namespace

// Only a block of exactly the asked size is reused, the one returned last going out first. The
// counter rises only when the heap is used, so it stands still while returned blocks meet the
// demand.
void* TakeEffectBlock(size_t size) {
    for (FreeBlocks& f : EffectBlocks())
        if (f.size == size && !f.blocks.empty()) {
            void* p = f.blocks.back();
            f.blocks.pop_back();
            return p;
        }
    ++s_effectBlocksMade;
    return ::operator new(size);
}

// The size must be the one the block was taken with, since it alone decides who gets the block
// next. A larger value would later hand out a block that is too short.
void GiveEffectBlock(void* block, size_t size) {
    if (!block) return;
    // At most this many of one size wait for reuse; a burst beyond it goes
    // back to the heap.
    constexpr size_t kMostKept = 1024;
    for (FreeBlocks& f : EffectBlocks())
        if (f.size == size) {
            if (f.blocks.size() < kMostKept) {
                f.blocks.push_back(block);
                return;
            }
            ::operator delete(block);
            return;
        }
    // First return of this size: its entry is made here, not when a block is taken.
    EffectBlocks().push_back(FreeBlocks{size, {}});
    EffectBlocks().back().blocks.reserve(64);
    EffectBlocks().back().blocks.push_back(block);
}

uint32_t EffectBlocksMade() { return s_effectBlocksMade; }

// The empty form the factories use: no victim and no owner until Load fills them in. The base Load
// doesn't read the removal flags, so class A stays set unless the kind changes it.
SpecialObjectEffect::SpecialObjectEffect() {
    mRemovalClassA = true;
    Global().push_back(this);
}

SpecialObjectEffect::SpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType,
                                         bool removalClassA, bool removalClassB, float damage)
    : mSystemType(systemType),
      mDamage(damage),
      mOwnerHandle(owner),
      mRemovalClassA(removalClassA),
      mRemovalClassB(removalClassB),
      mVictim(victim) {
    Global().push_back(this);
    // The team is copied now, so it stays known after the owner is gone. Without a live owner it
    // stays 0.
    if (const GameObject* o = HandleToLiveGameObject(owner)) mOwnerTeam = o->GetTeam();
    // The derived part of the effect isn't built yet, so AddEffect must not depend on the concrete
    // kind: a virtual call or dynamic_cast made there sees only the base.
    if (victim) victim->AddEffect(this);
}

SpecialObjectEffect::~SpecialObjectEffect() {
    std::vector<SpecialObjectEffect*>& list = Global();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A victim that is deleting the effect itself calls ForgetVictim first, which skips this step.
    if (mVictim) mVictim->UnlinkEffect(this);
}

// Load reads these fields back in the same order, so a change here needs the same change there.
// The weapon class goes out as its id and the victim as its handle. An effect whose victim wasn't
// found at load writes the old handle again.
bool SpecialObjectEffect::Save(FileWriter& w) const {
    const OdfId weapon = mWeaponClass ? mWeaponClass->GetOdfId() : OdfId();
    const EntityHandle victim = mVictim ? mVictim->GetHandle() : mLoadedVictim;
    return weapon.Save(w, "weaponID") && FileWriteInt(w, static_cast<int32_t>(victim), "victimID") &&
           FileWriteBool(w, mRemoveMe, "mRemoveMe") && FileWriteInt(w, mSystemType, "mSystemType") &&
           FileWriteFloat(w, mDamage, "mDamage") &&
           FileWriteInt(w, static_cast<int32_t>(mOwnerHandle), "mOwnerHandle") &&
           FileWriteInt(w, mOwnerTeam, "mOwnerTeam");
}

bool SpecialObjectEffect::Load(FileReader& r) {
    OdfId weapon;
    int32_t victim = 0, owner = 0;
    if (!weapon.Load(r) || !FileReadInt(r, victim) || !FileReadBool(r, mRemoveMe) ||
        !FileReadInt(r, mSystemType) || !FileReadFloat(r, mDamage) || !FileReadInt(r, owner) ||
        !FileReadInt(r, mOwnerTeam))
        return false;
    // Checked before the victim is linked, so a refusal here leaves no victim's list pointing at
    // the effect.
    if (mOwnerTeam < 0 || mOwnerTeam > 8) {
        LERROR("Special effects: a %s effect's owner team %d is not a team: the saved game is refused\n",
               GetTypeName(), mOwnerTeam);
        return false;
    }
    mOwnerHandle = static_cast<EntityHandle>(owner);
    mWeaponClass = weapon.Get() ? WeaponClass::GetWeaponClass(weapon) : nullptr;
    mLoadedVictim = static_cast<EntityHandle>(victim);
    // A stale victim leaves the effect in the global list only.
    if (GameObject* o = LiveGameObject(mLoadedVictim)) {
        mVictim = o;
        o->AddEffect(this);
    }
    return true;
}

// Returns the new entry's index. Entries go after the built-in ones and CreateByName takes the
// first match, so reusing a built-in name never replaces that kind. A name over 25 characters is
// stored cut, and only the cut form finds it.
int32_t SpecialObjectEffect::RegisterKind(const char* name, Factory factory) {
    Kind entry{};
    std::strncpy(entry.name, name ? name : "", kKindNameMax);
    entry.factory = factory;
    Registry().push_back(entry);
    return static_cast<int32_t>(Registry().size()) - 1;
}

int32_t SpecialObjectEffect::KindCount() { return static_cast<int32_t>(Registry().size()); }

const char* SpecialObjectEffect::KindName(int32_t index) {
    if (index < 0 || index >= KindCount()) return nullptr;
    // The text lies inside the registry's vector, so the pointer holds only until another kind is
    // registered.
    return Registry()[size_t(index)].name;
}

SpecialObjectEffect* SpecialObjectEffect::CreateByName(const char* name) {
    if (!name) return nullptr;
    for (const Kind& k : Registry())
        if (std::strcmp(k.name, name) == 0) return k.factory();
    return nullptr;
}

void SpecialObjectEffect::RenderAll(Quarn3D_Camera* camera) {
    // An effect's drawing may not change the list, but a copy costs little.
    const std::vector<SpecialObjectEffect*> list = Global();
    for (SpecialObjectEffect* e : list) e->Render(camera);
}

bool SpecialObjectEffect::SaveAll(FileWriter& w) {
    const std::vector<SpecialObjectEffect*>& list = Global();
    if (!FileWriteInt(w, static_cast<int32_t>(list.size()), "EffectListSize")) return false;
    for (const SpecialObjectEffect* e : list) {
        char name[kNameChars] = {};
        // Cut to 25 characters just as the registry cuts its names, so a long name still matches
        // on loading.
        std::strncpy(name, e->GetTypeName(), kNameChars - 1);
        if (!FileWriteString(w, name, kNameChars, "typeName") || !e->Save(w)) return false;
    }
    return true;
}

bool SpecialObjectEffect::LoadAll(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Each effect takes at least its kind name's bytes.
    if (count < 0 || count > r.Remaining() / kNameChars) {
        // With 100 bytes left, 100 / 26 gives 3, so a count of 4 is refused before any effect is
        // made.
        LERROR("Special effects: %d saved effects can't fit the %lld bytes left: the saved game is refused\n",
               count, static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[kNameChars] = {};
        if (!FileReadString(r, name, kNameChars)) {
            LERROR("Special effects: saved effect %d can't be read: the saved game is refused\n", i);
            return false;
        }
        name[kNameChars - 1] = 0;
        SpecialObjectEffect* e = CreateByName(name);
        if (!e) {
            LERROR(
                "Special effects: saved effect %d is of the unknown kind \"%s\": the saved game is refused\n",
                i, name);
            return false;
        }
        if (!e->Load(r)) {
            LERROR("Special effects: saved effect %d (%s) can't be read: the saved game is refused\n", i,
                   name);
            // A derived Load can fail after the base part has linked the victim, as when a timed
            // effect has a bad time. The link is undone and forgotten first, so the destructors
            // run without a victim. Effects loaded before this one stay in the list.
            if (GameObject* v = e->GetVictim()) v->UnlinkEffect(e);
            e->ForgetVictim();
            delete e;
            return false;
        }
    }
    return true;
}

void SpecialObjectEffect::PostLoadAll() {
    // Works on a copy, so PostLoad may create effects, which this pass then doesn't visit. It must
    // not delete an effect still waiting in the copy.
    const std::vector<SpecialObjectEffect*> list = Global();
    for (SpecialObjectEffect* e : list) e->PostLoad();
}

void SpecialObjectEffect::DeleteAll() {
    // Set before the first deletion, so destructors that ask IsClosing see it for the whole loop.
    s_closing = true;
    while (!Global().empty()) {
        SpecialObjectEffect* e = Global().back();
        if (GameObject* v = e->GetVictim()) v->UnlinkEffect(e);
        e->ForgetVictim();
        // The base destructor takes the effect out of the global list, and that is what ends the
        // loop.
        delete e;
    }
    // Cleared after the loop, so no flag set by an ending effect remains.
    std::fill(std::begin(s_scrambled), std::end(s_scrambled), false);
    s_closing = false;
}

void SpecialObjectEffect::SetClosing(bool on) { s_closing = on; }
bool SpecialObjectEffect::IsClosing() { return s_closing; }

bool SpecialObjectEffect::IsTeamScrambled(int32_t team) { return team >= 0 && team < 9 && s_scrambled[team]; }

void SpecialObjectEffect::SetTeamScrambled(int32_t team, bool on) {
    if (team >= 0 && team < 9) s_scrambled[team] = on;
}

// --- timed ---

TimedSpecialObjectEffect::TimedSpecialObjectEffect() { mRemoveMe = false; }

TimedSpecialObjectEffect::TimedSpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType,
                                                   float duration, bool removalClassA, bool removalClassB,
                                                   int32_t damage)
    : SpecialObjectEffect(victim, owner, systemType, removalClassA, removalClassB,
                          static_cast<float>(damage)),
      mTimeLeft(duration) {
    // The base starts out finished. Without this the effect would count as finished before its
    // first update.
    mRemoveMe = false;
}

TimedSpecialObjectEffect::~TimedSpecialObjectEffect() { delete mInstance; }

// The time must fall below zero, not just reach it. With 1.0 left and steps of 0.5, the second
// step gives 0.0 and the effect goes on; the third gives -0.5 and finishes it. Nothing is deleted
// here, only marked.
void TimedSpecialObjectEffect::Update(float dt) {
    mTimeLeft -= dt;
    if (mTimeLeft < 0.0f) mRemoveMe = true;
}

// The attach entity is looked up by handle at each drawing, so once it is gone nothing is drawn,
// though the effect keeps counting down.
void TimedSpecialObjectEffect::Render(Quarn3D_Camera* camera) {
    if (!mAttach || !mInstance || !mInstance->GetDatabase()) return;
    Entity* e = GetEntityPointerManager().Lookup(mAttach);
    if (!e) return;
    mInstance->SetTransform(e->GetMatrix());
    mInstance->Render(camera, nullptr);
}

bool TimedSpecialObjectEffect::Save(FileWriter& w) const {
    return SpecialObjectEffect::Save(w) && FileWriteFloat(w, mTimeLeft, "mTimeLeft");
}

bool TimedSpecialObjectEffect::Load(FileReader& r) {
    if (!SpecialObjectEffect::Load(r) || !FileReadFloat(r, mTimeLeft)) return false;
    // Only NaN differs from itself, and the limits catch the infinities. A NaN would never compare
    // below zero, so the effect would never end.
    if (!(mTimeLeft == mTimeLeft) || mTimeLeft > 1e9f || mTimeLeft < -1e9f) {
        LERROR("Special effects: a %s effect's time left is not a number: the saved game is refused\n",
               GetTypeName());
        return false;
    }
    return true;
}

// --- finders ---

namespace {
// Goes by list order and by dynamic_cast, so an effect of a class derived from T matches too.
template <class T>
T* FindFirst(const GameObject* object) {
    if (!object) return nullptr;
    for (SpecialObjectEffect* e : object->GetEffects())
        if (T* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
}
}  // namespace

TimedWeaponEnhancer* FindTimedWeaponEnhancer(const GameObject* object) {
    return FindFirst<TimedWeaponEnhancer>(object);
}

TimedHoloEffect* FindTimedHoloEffect(const GameObject* object) { return FindFirst<TimedHoloEffect>(object); }

TimedDamageEffect* FindTimedDamageEffect(const GameObject* object) {
    return FindFirst<TimedDamageEffect>(object);
}

BoardingParty* FindBoardingParty(const GameObject* object) { return FindFirst<BoardingParty>(object); }

TimedPsionicInsanity* FindTimedPsionicInsanity(const GameObject* object) {
    return FindFirst<TimedPsionicInsanity>(object);
}

// Marks the effects and leaves them in the list, since deleting one here would disturb the loop.
// The negative time keeps the countdown in step with the mark.
void ExpireTimedDamageEffects(GameObject* object) {
    if (!object) return;
    for (SpecialObjectEffect* e : object->GetEffects())
        if (TimedDamageEffect* d = dynamic_cast<TimedDamageEffect*>(e)) {
            d->mTimeLeft = -1.0f;
            d->mRemoveMe = true;
        }
}
