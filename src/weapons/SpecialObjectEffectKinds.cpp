/*
 * Applies, runs, saves and ends the timed effects that hang on a game object, such as view grants,
 * team swaps, drone damage, hologram looks, invincibility and weapon boosts. A constructor changes
 * the victim and records what is needed to undo it, Update works around the base class's
 * countdown, and the destructor reverses the change. The victim can be gone by then, so mVictim is
 * tested wherever the ship itself is touched. Loading takes another route: Load fills an empty
 * effect and checks its values, and PostLoad finishes the kinds that depend on other objects.
 * Fields are read by position, so each Save and Load pair must keep one order.
 */
#include "weapons/SpecialObjectEffectKinds.h"

#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "object/WorldEffectHooks.h"
#include "weapons/Drones.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponClass.h"

namespace {

// Teams run from 0 to 8. Both 9 and -1 fail, so code that accepts "no team" has to allow -1
// itself.
bool ValidTeam(int32_t team) { return team >= 0 && team < 9; }

// Returns true when the value must be refused, so a Load method fails on true. With allowNone, -1
// passes as well as 0 to 8: LineOfSightEffect accepts a victimTeam of -1, while TimedChangeTeam
// refuses an oldTeam of -1.
bool RefuseTeam(const char* kind, const char* field, int32_t team, bool allowNone) {
    if (ValidTeam(team) || (allowNone && team == -1)) return false;
    LERROR("Special effects: a %s effect's \"%s\" %d is not a team: the saved game is refused\n", kind, field,
           team);
    return true;
}

// The static cast is valid only because IsCraft is asked first. Null and objects that are no craft
// both give null, so callers need a single test.
Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }

// Null counts as no starbase, which lets a caller put this test ahead of its first use of the
// pointer.
bool IsStarbase(const GameObject* o) {
    return o && o->IsCraft() && static_cast<const Craft*>(o)->GetCraftClass().m_isStarbase;
}

}  // namespace

// --- plain kinds ---

Disable::Disable(GameObject* victim, int32_t systemType, bool removalClassA, bool removalClassB)
    : SpecialObjectEffect(victim, 0, systemType, removalClassA, removalClassB, 0.0f) {}

// Carries an owner and a damage value to the base class; the shorter overload passes 0 for both.
Disable::Disable(GameObject* victim, EntityHandle owner, int32_t systemType, bool removalClassA,
                 bool removalClassB, float damage)
    : SpecialObjectEffect(victim, owner, systemType, removalClassA, removalClassB, damage) {}

// --- line of sight ---

LineOfSightEffect::LineOfSightEffect(GameObject* victim, EntityHandle owner, float duration,
                                     bool removalClassA, bool removalClassB, bool grantVision)
    : TimedSpecialObjectEffect(victim, owner, 0, duration, removalClassA, removalClassB, 0) {
    // -1 means that no view grant was made, and the destructor goes by this mark.
    mVictimTeam = -1;
    // The order matters: IsStarbase turns a null victim away before GetTeam is called on it. With
    // owner team 2 and a starbase of team 5 the grant (2, 5) is added; with an ordinary ship, or
    // an owner team of -1, none is.
    if (grantVision && IsStarbase(victim) && ValidTeam(victim->GetTeam()) && ValidTeam(mOwnerTeam)) {
        // Stored rather than asked for again at the end, because the starbase may change teams
        // meanwhile and the removal must name the same pair as the grant.
        mVictimTeam = victim->GetTeam();
        AddViewGrant(mOwnerTeam, mVictimTeam);
    }
}

LineOfSightEffect::~LineOfSightEffect() {
    // Needs only the two team numbers, so the grant is taken back even when the victim no longer
    // exists.
    if (mVictimTeam >= 0) RemoveViewGrant(mOwnerTeam, mVictimTeam);
}

bool LineOfSightEffect::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteInt(w, mVictimTeam, "victimTeam");
}

// An effect that granted nothing saves -1, so -1 has to be accepted here.
bool LineOfSightEffect::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadInt(r, mVictimTeam) &&
           !RefuseTeam(GetTypeName(), "victimTeam", mVictimTeam, true);
}

// --- team change ---

TimedChangeTeam::TimedChangeTeam(GameObject* victim, EntityHandle owner, float duration, bool removalClassA,
                                 bool removalClassB, int32_t mode)
    : TimedSpecialObjectEffect(victim, owner, 0, duration, removalClassA, removalClassB, 0), mType(mode) {
    // Leaves the old values at their defaults; the destructor has the same guard and never uses
    // them.
    if (!victim) return;
    // A ship of team 1 is turned to team 3 and then to team 4. The second effect copies 1 from the
    // first one; asking the ship would give 3, and the ship would be left on team 3 at the end.
    if (const TimedChangeTeam* other = FindOther(victim, this)) {
        // The end restores what the ship was before the first change.
        mOldTeam = other->mOldTeam;
        mOldPerceivedTeam = other->mOldPerceivedTeam;
        mOldSpecialForces = other->mOldSpecialForces;
        mOldGroup = other->mOldGroup;
    } else {
        // The old values must be read before the calls below alter the ship. Both teams start from
        // the real one, so the end shows the ship under its own team again.
        mOldTeam = mOldPerceivedTeam = victim->GetTeam();
        const Craft* c = AsCraft(victim);
        mOldSpecialForces = c && c->SpecialForces;
        mOldGroup = victim->selectGroup;
    }
    // Mode 0 passes this test and the next, mode 2 only this one, mode 1 only the next. The
    // destructor repeats the same tests so that it undoes just what was done here.
    if (mType == 0 || mType == 2) victim->ChangeTeamAndStop(mOwnerTeam, false);
    if (mType == 0 || mType == 1) victim->SetPerceivedTeam(mOwnerTeam);
    SetAttachEntity(victim);
}

TimedChangeTeam::~TimedChangeTeam() {
    GameObject* v = mVictim;
    if (!v) return;
    if (mType == 0 || mType == 2) v->ChangeTeamAndStop(mOldTeam, false);
    if (mType == 0 || mType == 1) v->SetPerceivedTeam(mOldPerceivedTeam);
    if (Craft* c = AsCraft(v)) {
        c->SpecialForces = mOldSpecialForces;
        // Call site: the special-forces timer is zeroed when the flag is set
        // (the object model has no such timer yet).
    }
    // The hook is optional, and a group of -1 leaves nothing to restore. This follows the team
    // calls, so the group is given back to a ship that is on its old team.
    if (GetSpecialEffectHooks().restoreSelectionGroup && mOldGroup >= 0)
        GetSpecialEffectHooks().restoreSelectionGroup(*v, mOldGroup);
    // Issued after the team calls, since ChangeTeamAndStop would otherwise have the last word on
    // what the ship does.
    v->SetCommand(AiCmdInfo(CMD_ATTACK));
}

// Returns the first match in the victim's list. The self test is needed because the list may
// already hold the effect that is asking; a null self excludes nothing.
TimedChangeTeam* TimedChangeTeam::FindOther(const GameObject* object, const TimedChangeTeam* self) {
    if (!object) return nullptr;
    for (SpecialObjectEffect* e : object->GetEffects())
        if (TimedChangeTeam* t = dynamic_cast<TimedChangeTeam*>(e))
            if (t != self) return t;
    return nullptr;
}

// The labels are not passed to the reads in Load, so a field added or moved here must be added or
// moved there too.
bool TimedChangeTeam::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteInt(w, mOldTeam, "oldTeam") &&
           FileWriteInt(w, mOldPerceivedTeam, "oldPerceivedTeam") &&
           FileWriteBool(w, mOldSpecialForces, "oldSpecialForces") && FileWriteInt(w, mType, "m_type") &&
           FileWriteInt(w, mOldGroup, "oldGroup");
}

bool TimedChangeTeam::Load(FileReader& r) {
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadInt(r, mOldTeam) ||
        !FileReadInt(r, mOldPerceivedTeam) || !FileReadBool(r, mOldSpecialForces) || !FileReadInt(r, mType) ||
        !FileReadInt(r, mOldGroup))
        return false;
    // No -1 is allowed here, because the destructor hands these teams straight back to the ship.
    if (RefuseTeam(GetTypeName(), "oldTeam", mOldTeam, false) ||
        RefuseTeam(GetTypeName(), "oldPerceivedTeam", mOldPerceivedTeam, false))
        return false;
    // Modes 0 to 2 are the ones the constructor and destructor test for. A mode of 3 would match
    // neither test, and the effect would end without restoring a team.
    if (mType < 0 || mType > 2 || mOldGroup < -1 || mOldGroup > 9) {
        LERROR(
            "Special effects: a team change's mode %d or group %d is out of range: the saved game is "
            "refused\n",
            mType, mOldGroup);
        return false;
    }
    // The loader's constructor attaches nothing, so the attachment is renewed here. The team calls
    // are not repeated.
    SetAttachEntity(mVictim);
    return true;
}

// --- crew disruption ---

void TimedCrewDisruption::Update(float dt) {
    // The base class goes first so that the test below sees the time left after this pass. Once
    // the time is used up, the hook is not told true again.
    TimedSpecialObjectEffect::Update(dt);
    if (mVictim && mTimeLeft > 0.0f && GetSpecialEffectHooks().setCrewDisrupted)
        GetSpecialEffectHooks().setCrewDisrupted(*mVictim, true);
}

TimedCrewDisruption::~TimedCrewDisruption() {
    // Sent even if Update never ran, so the hook has to accept false for a crew that was not
    // disrupted.
    if (mVictim && GetSpecialEffectHooks().setCrewDisrupted)
        GetSpecialEffectHooks().setCrewDisrupted(*mVictim, false);
}

// --- drone damage ---

TimedDamageEffect::TimedDamageEffect(GameObject* victim, WeaponClass* droneClass, float duration,
                                     int32_t groupId, bool removalClassA, bool removalClassB)
    : TimedSpecialObjectEffect(victim, 0, -1, duration, removalClassA, removalClassB, 0),
      mDroneClass(droneClass),
      mGroupId(groupId) {
    // A pointer cannot be saved, so the class id is kept beside it: Save writes the id and
    // PostLoad turns it back into the pointer.
    if (droneClass) mDroneClassId = droneClass->GetOdfId();
}

TimedDamageEffect::~TimedDamageEffect() {
    // The swarm of the group flies home.
    if (const auto release = GetWorldEffectHooks().releaseDroneSwarm) release(mGroupId);
}

// Damage is dealt before the base class counts down, so the pass in which the time runs out still
// hurts the victim.
void TimedDamageEffect::Update(float dt) {
    // The drone class's tables by the victim's class; a class without its
    // own tables (an older record) takes its ordnance's.
    const auto* drones = dynamic_cast<const DronesClass*>(mDroneClass);
    const OrdnanceClass* o = mDroneClass ? mDroneClass->m_ordnanceClass : nullptr;
    const cLookup* base = drones ? &drones->m_damageBase : o ? &o->m_damageBase : nullptr;
    // Chosen by the same tests as base, so it is non-null whenever base is; that is why the check
    // below looks at base only. With neither table no damage is dealt, but the time still runs.
    const cLookup* variance = drones ? &drones->m_damageVariance : o ? &o->m_damageVariance : nullptr;
    if (mVictim && base) {
        const int32_t key = static_cast<int32_t>(mVictim->GetClass().GetOdfId().Get());
        // The defaults are the starting values, and Find then gets the chance to replace them with
        // the entry for the victim's class.
        float b = base->GetDefault(), v = variance->GetDefault();
        base->Find(key, b);
        variance->Find(key, v);
        DamageInfo damage;
        // Half the variance is added to the base, without a random roll. With b = 4, v = 2 and dt
        // = 0.1 this gives (1 + 4) * 0.1 * 10 = 5 for the pass, or 50 per second. Scaling by dt
        // keeps the total independent of the pass length.
        damage.m_amount = (v * 0.5f + b) * dt * 10.0f;
        mVictim->TakeDamage(damage, nullptr, 0);
    }
    TimedSpecialObjectEffect::Update(dt);
}

bool TimedDamageEffect::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && mDroneClassId.Save(w, "weaponClass");
}

bool TimedDamageEffect::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && mDroneClassId.Load(r);
}

// Until this has run, a loaded effect has no class pointer and its Update deals no damage. A zero
// id stays null and is not looked up.
void TimedDamageEffect::PostLoad() {
    mDroneClass = mDroneClassId.Get() ? WeaponClass::GetWeaponClass(mDroneClassId) : nullptr;
}

// --- timed disable ---

TimedDisable::TimedDisable(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                           bool removalClassA, bool removalClassB)
    : TimedSpecialObjectEffect(victim, owner, systemType, duration, removalClassA, removalClassB, 0) {}

bool TimedDisable::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mOldValue, "mOldValue") &&
           FileWriteBool(w, mFirstTime, "mFirstTime");
}

// The base data comes first, then the two fields in the order Save wrote them; the first failed
// read ends the chain.
bool TimedDisable::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadFloat(r, mOldValue) && FileReadBool(r, mFirstTime);
}

// --- given vision ---

TimedGiveVision::TimedGiveVision(GameObject* victim, int32_t teamToGive, float duration, bool removalClassA,
                                 bool removalClassB)
    : TimedSpecialObjectEffect(victim, 0, -1, duration, removalClassA, removalClassB, 0) {
    mTeamToGive = teamToGive;
    // Read now because Update expects to find the ship on mTeamToGive, and by then its former team
    // can no longer be asked for.
    mVictimsOriginalTeam = victim ? victim->GetTeam() : -1;
    if (ValidTeam(mTeamToGive) && ValidTeam(mVictimsOriginalTeam))
        AddViewGrant(mTeamToGive, mVictimsOriginalTeam);
    else
        mTeamToGive = mVictimsOriginalTeam = -1;
}

TimedGiveVision::~TimedGiveVision() {
    if (ValidTeam(mTeamToGive) && ValidTeam(mVictimsOriginalTeam))
        RemoveViewGrant(mTeamToGive, mVictimsOriginalTeam);
}

void TimedGiveVision::Update(float dt) {
    // The vision lasts only while the receiving team holds the ship.
    if (mVictim && mVictim->GetTeam() == mTeamToGive) {
        TimedSpecialObjectEffect::Update(dt);
    } else {
        // Also reached when the victim is gone. The grant itself is not touched here; the
        // destructor takes it back.
        mTimeLeft = 0.0f;
        mRemoveMe = true;
    }
}

bool TimedGiveVision::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteInt(w, mTeamToGive, "m_teamToGive") &&
           FileWriteInt(w, mVictimsOriginalTeam, "m_victims_original_team");
}

// Both teams may be -1, the pair the constructor stores when it made no grant.
bool TimedGiveVision::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadInt(r, mTeamToGive) &&
           FileReadInt(r, mVictimsOriginalTeam) &&
           !RefuseTeam(GetTypeName(), "m_teamToGive", mTeamToGive, true) &&
           !RefuseTeam(GetTypeName(), "m_victims_original_team", mVictimsOriginalTeam, true);
}

// --- rabid ---

TimedGoRabid::TimedGoRabid(GameObject* victim, float duration, bool removalClassA, bool removalClassB)
    : TimedSpecialObjectEffect(victim, 0, -1, duration, removalClassA, removalClassB, 0) {
    if (victim) victim->goneRabid = 1;
}

TimedGoRabid::~TimedGoRabid() {
    if (mVictim) mVictim->goneRabid = 0;
}

// --- hologram disguise ---

TimedHoloEffect::TimedHoloEffect(GameObject* victim, OdfId look, float duration, bool removalClassA,
                                 bool removalClassB, int32_t enemyPerceivedTeam, int32_t creatorWord)
    : TimedSpecialObjectEffect(victim, 0, 0, duration, removalClassA, removalClassB, 0),
      mEnemyPerceivedTeam(enemyPerceivedTeam),
      mCreatorWord(creatorWord),
      mDesiredLook(look) {
    // Apply reads the victim, the look and the perceived team, all of which the initializers above
    // have set by now.
    Apply(false);
}

TimedHoloEffect::~TimedHoloEffect() {
    // The victim was handed a pointer to this effect in Apply, so it must let go before the effect
    // is destroyed.
    if (mVictim) mVictim->SetHoloEffect(nullptr, -1);
    delete mLookAlike;
}

// Shared by the constructor and Load. The disguise takes hold even without a usable look: the
// victim still gets the perceived team, and mLookAlike stays as it was, which is null the first
// time.
void TimedHoloEffect::Apply(bool loading) {
    if (!mVictim) return;
    mVictim->SetHoloEffect(this, mEnemyPerceivedTeam);
    // Only a fresh disguise stops the ship; a loaded one leaves its command alone.
    if (!loading) mVictim->SetCommand(AiCmdInfo(CMD_STOP));
    GameObjectClass* look = mDesiredLook.Get() ? GameObjectClass::BuildRuntimeClass(mDesiredLook) : nullptr;
    if (look && look->m_model) {
        // The effect owns this instance, so one from an earlier call is freed before it is
        // replaced. Deleting null does nothing.
        delete mLookAlike;
        mLookAlike = new Quarn3D_Instance();
        mLookAlike->SetDatabase(look->m_model);
        mLookAlike->SetTransform(mVictim->GetMatrix());
    }
}

void TimedHoloEffect::Update(float dt) {
    TimedSpecialObjectEffect::Update(dt);
    if (mVictim && mLookAlike) mLookAlike->SetTransform(mVictim->GetMatrix());
}

void TimedHoloEffect::Render(Quarn3D_Camera* camera) {
    if (!mVictim || !mLookAlike || !mLookAlike->GetDatabase()) return;
    // Taken again at draw time, in case the ship has moved since the last Update.
    mLookAlike->SetTransform(mVictim->GetMatrix());
    mLookAlike->Render(camera, nullptr);
}

bool TimedHoloEffect::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) &&
           FileWriteInt(w, mEnemyPerceivedTeam, "m_enemyPerceivedTeam") &&
           FileWriteInt(w, mOwnerWeapon, "m_ownerWeapon") && mDesiredLook.Save(w, "DesiredLook");
}

bool TimedHoloEffect::Load(FileReader& r) {
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadInt(r, mEnemyPerceivedTeam)) return false;
    // Saves up to version 2158 hold no owner weapon. Reading one from them would shift all that
    // follows, so the field is skipped and keeps its default of -1.
    if (r.GetVersion() > 2158 && !FileReadInt(r, mOwnerWeapon)) return false;
    if (!mDesiredLook.Load(r)) return false;
    if (RefuseTeam(GetTypeName(), "m_enemyPerceivedTeam", mEnemyPerceivedTeam, false)) return false;
    const WeaponSystem* ws =
        mVictim ? dynamic_cast<const WeaponSystem*>(mVictim->GetSystem(SYSTEM_WEAPONS)) : nullptr;
    const int32_t weapons = ws ? static_cast<int32_t>(ws->GetWeapons().size()) : 0;
    // A ship with three weapons accepts -1 to 2 and refuses 3. Without a weapon system the count
    // is 0 and only -1 passes. With no victim there is nothing to count against, so just the lower
    // bound applies.
    if (mOwnerWeapon < -1 || (mOwnerWeapon >= 0 && mOwnerWeapon >= weapons && mVictim)) {
        LERROR(
            "Special effects: a hologram's \"m_ownerWeapon\" %d names no weapon of its ship: the saved game "
            "is refused\n",
            mOwnerWeapon);
        return false;
    }
    // Comes after the checks because it changes the victim; a refused record must not leave a
    // disguise behind.
    Apply(true);
    return true;
}

// --- hyper ---

TimedHyper::TimedHyper(GameObject* victim, float duration, float fire, float repair, float turn, float damage,
                       float speed, float hit, bool removalClassA, bool removalClassB)
    : TimedSpecialObjectEffect(victim, 0, -1, duration, removalClassA, removalClassB, 0),
      mFireModifier(fire),
      mRepairModifier(repair),
      mTurnModifier(turn),
      mDamageModifier(damage),
      mSpeedModifier(speed),
      mHitModifier(hit) {
    // AsCraft gives null for a missing victim and for other objects, which then go without the
    // billboard.
    if (Craft* c = AsCraft(victim)) c->SetBillboard("wdeathchant");
}

TimedHyper::~TimedHyper() {
    if (Craft* c = AsCraft(mVictim)) c->SetBillboard(nullptr);
}

bool TimedHyper::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mFireModifier, "mFireModifier") &&
           FileWriteFloat(w, mRepairModifier, "mRepairModifier") &&
           FileWriteFloat(w, mTurnModifier, "mTurnModifier") &&
           FileWriteFloat(w, mDamageModifier, "mDamageModifier") &&
           FileWriteFloat(w, mSpeedModifier, "mSpeedModifier") &&
           FileWriteFloat(w, mHitModifier, "mHitModifier");
}

bool TimedHyper::Load(FileReader& r) {
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadFloat(r, mFireModifier) ||
        !FileReadFloat(r, mRepairModifier) || !FileReadFloat(r, mTurnModifier) ||
        !FileReadFloat(r, mDamageModifier) || !FileReadFloat(r, mSpeedModifier) ||
        !FileReadFloat(r, mHitModifier))
        return false;
    // The loader's constructor sets no billboard, so it is put back here once the fields have been
    // read.
    if (Craft* c = AsCraft(mVictim)) c->SetBillboard("wdeathchant");
    return true;
}

// --- invincible ---

TimedInvincible::TimedInvincible(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                                 bool removalClassA, bool removalClassB)
    : TimedSpecialObjectEffect(victim, owner, systemType, duration, removalClassA, removalClassB, 0) {
    if (!victim) return;
    // The list may already hold this effect, so it must not take itself for a duplicate.
    for (SpecialObjectEffect* e : victim->GetEffects())
        if (e != this && dynamic_cast<TimedInvincible*>(e)) {
            // One glow per ship: this one ends at the next pass.
            mTimeLeft = 0.0f;
            // Keeps Update and the destructor away from the victim's flag. Returning here also
            // leaves mShieldHit at -1, so no second glow is made.
            mDuplicate = true;
            return;
        }
    // The glow needs a craft with a shield system. Other victims still become invincible through
    // Update, just without it.
    if (victim->IsCraft() && victim->GetSystem(SYSTEM_SHIELDS))
        mShieldHit = CreateShieldHitVia(victim, Vector3(0.0f, 0.0f, 0.0f), Matrix34Identity, 5, -1.0f, 0);
}

TimedInvincible::~TimedInvincible() {
    // A duplicate never took the flag, so it leaves the first one's alone.
    if (mVictim && !mDuplicate) mVictim->Invincible = 0;
    // Also called with -1 when no glow was made, so the callee has to accept that value.
    DestroyShieldHitVia(mShieldHit);
}

void TimedInvincible::Update(float dt) {
    // Set on each pass and not in the constructor, so a loaded effect takes hold at its next
    // Update. The flag then stays up until the destructor clears it.
    if (mVictim && !mDuplicate) mVictim->Invincible = 1;
    TimedSpecialObjectEffect::Update(dt);
}

bool TimedInvincible::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mOldValue, "mOldValue") &&
           FileWriteBool(w, mFirstTime, "mFirstTime");
}

bool TimedInvincible::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadFloat(r, mOldValue) && FileReadBool(r, mFirstTime);
}

// --- psionic insanity ---

TimedPsionicInsanity::TimedPsionicInsanity(GameObject* victim)
    : TimedSpecialObjectEffect(victim, 0, -1, 0.0f, false, true, 0) {}

// --- saved-only kinds ---

bool TimedSensorScrambler::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mPercentReduction, "m_percentReduction");
}

bool TimedSensorScrambler::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadFloat(r, mPercentReduction);
}

bool TimedSpeedEnhancer::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mPercentIncrease, "m_percentIncrease");
}

bool TimedSpeedEnhancer::Load(FileReader& r) {
    return TimedSpecialObjectEffect::Load(r) && FileReadFloat(r, mPercentIncrease);
}

namespace {
// A missing weapon system makes the cast give null, so unarmed objects are passed over.
void RecomputeWeapons(GameObject* o) {
    if (!o) return;
    if (WeaponSystem* ws = dynamic_cast<WeaponSystem*>(o->GetSystem(SYSTEM_WEAPONS)))
        ws->RecomputeWeaponStats();
}
}  // namespace

TimedWeaponEnhancer::~TimedWeaponEnhancer() {
    // Both factors must be neutral before the recompute below, or the boost would be worked into
    // the weapon stats again.
    mDamageFactor = 1.0f;
    mRangeFactor = 1.0f;
    // Still listed on the victim while it recomputes: the factors read 1.
    RecomputeWeapons(mVictim);
}

// Load restores only the factors; the weapon stats that depend on them are worked out here.
void TimedWeaponEnhancer::PostLoad() { RecomputeWeapons(mVictim); }

bool TimedWeaponEnhancer::Save(FileWriter& w) const {
    return TimedSpecialObjectEffect::Save(w) && FileWriteFloat(w, mDamageFactor, "m_damageFactor") &&
           FileWriteFloat(w, mRangeFactor, "m_rangeFactor") &&
           FileWriteVector(w, mCycleColor, "m_cycleColor");
}

bool TimedWeaponEnhancer::Load(FileReader& r) {
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadFloat(r, mDamageFactor) ||
        !FileReadFloat(r, mRangeFactor) || !FileReadVector(r, mCycleColor))
        return false;
    // A NaN or an infinity would spread through each weapon stat multiplied by it, so such a
    // record is refused.
    if (!std::isfinite(mDamageFactor) || !std::isfinite(mRangeFactor)) {
        LERROR("Special effects: a weapon enhancer's factors are not finite: the saved game is refused\n");
        return false;
    }
    return true;
}
