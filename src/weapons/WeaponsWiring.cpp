/*
 * Connects the weapons code to lower layers that know it only through function pointers.
 * InstallWeaponHooks fills the tables for world saves, object services, checksums, weapon lists,
 * network orders, game rules and drawing. The small adapters above it take the handles or plain
 * references those layers hold, find the live object at the moment of the call, and do nothing or
 * return an empty answer when it is gone.
 */
#include "weapons/WeaponsWiring.h"

#include "net/NetOrderServices.h"
#include "net/Replay.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_Device.h"
#include "rules/GameType.h"
#include "services/WeaponLists.h"
#include "services/WorldSave.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialFlag.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/TractorBeam.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {
GameObject* LookupGameObject(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    // The kind flag is tested before the static_cast, since a handle can name an entity that is
    // not a game object and the cast itself checks nothing.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

ObjectClass* FindWeaponClass(OdfId id) { return WeaponClass::GetWeaponClass(id); }

// The push of a Damage order's hit: the ordnance of the source's weapon at
// the index. The index comes from a peer, so it is checked.
void RunHitEffect(uint32_t source, int32_t weaponIndex, const Vector3& direction, const Vector3& point,
                  const DamageInfo& damage, uint32_t victim, float dealt) {
    GameObject* shooter = LookupGameObject(source);
    WeaponSystem* weapons =
        shooter ? dynamic_cast<WeaponSystem*>(shooter->GetSystem(SYSTEM_WEAPONS)) : nullptr;
    // A source that is gone and one without a weapon system both end here with a null pointer.
    // With 3 weapons, indices 0 to 2 pass and 3 is dropped.
    if (!weapons || weaponIndex < 0 || size_t(weaponIndex) >= weapons->GetWeapons().size()) return;
    OrdnanceClass* ordnance = weapons->GetWeapons()[size_t(weaponIndex)]->GetOrdnanceClass();
    if (!ordnance) return;
    ImpactRecord impact;
    impact.point = point;
    impact.direction = direction;
    ordnance->ApplyExplosiveImpulse(impact, damage, LookupGameObject(victim), dealt, false);
}

// The live tractor beam holding the object, named by its link.
TractorBeam* HoldingBeam(uint32_t object) {
    GameObject* o = LookupGameObject(object);
    Ordnance* beam = o && o->m_attachedOrdnance ? LookupOrdnance(o->m_attachedOrdnance) : nullptr;
    // The attached ordnance may be of another kind; the dynamic_cast then gives null, as it does
    // for a null beam.
    return dynamic_cast<TractorBeam*>(beam);
}

// The result and the handle answer different questions: true with tower 0 means that a beam holds
// the object but has no owner craft.
bool TowedBy(uint32_t object, uint32_t& tower) {
    tower = 0;
    TractorBeam* beam = HoldingBeam(object);
    if (!beam) return false;
    if (GameObject* owner = beam->GetOwnerCraft()) tower = owner->GetHandle();
    return true;
}

// The two halves do not depend on each other. If the beam is already gone the tower still gets its
// stop command, and if the tower is gone the object is still let go.
void ReleaseTow(uint32_t object, uint32_t tower) {
    if (TractorBeam* beam = HoldingBeam(object)) beam->Release();
    if (GameObject* t = LookupGameObject(tower)) t->SetCommand(AiCmdInfo(CMD_STOP));
}

// A crew transport's party, taken from the sender now.
void StartBoardingParty(GameObject& from, GameObject& to, float duration, int32_t crew) {
    new BoardingParty(&to, from.GetHandle(), duration, crew, nullptr, -1, true);
}

void StartTimedDisable(GameObject& victim, GameObject* owner, int32_t system, float duration) {
    // A missing owner is passed as handle 0, which the lookups here treat as no object.
    new TimedDisable(&victim, owner ? owner->GetHandle() : 0, system, duration, false, false);
}

bool HoloDecoyRefusesAttack(const GameObject& craft) {
    const TimedHoloEffect* holo = FindTimedHoloEffect(&craft);
    return holo && !holo->CanAttack();
}

// Gives 0 when the handle finds nothing, when the ordnance is already dead, or when its owner
// craft is gone.
uint32_t OrdnanceOwner(uint32_t handle) {
    Ordnance* o = LookupOrdnance(handle);
    GameObject* owner = o && !o->IsDead() ? o->GetOwnerCraft() : nullptr;
    return owner ? owner->GetHandle() : 0;
}

bool SaveOrdnanceBlock(FileWriter& w) { return OrdnanceSaveAll(w); }
bool LoadOrdnanceBlock(FileReader& r) { return OrdnanceLoadAll(r); }
}  // namespace

void InstallWeaponHooks() {
    SetWorldBlock("Ordnance", &SaveOrdnanceBlock, &LoadOrdnanceBlock);
    SetWorldBlock("SpecialFlags", &SpecialFlag::SaveNextHandle, &SpecialFlag::LoadNextHandle);
    SetWorldBlock("SpecialObjectEffects", &SpecialObjectEffect::SaveAll, &SpecialObjectEffect::LoadAll);
    GameObjectServices& objects = GetGameObjectServices();
    objects.startBoardingParty = &StartBoardingParty;
    objects.ordnanceOwner = &OrdnanceOwner;
    objects.startTimedDisable = &StartTimedDisable;
    objects.holoDecoyRefusesAttack = &HoloDecoyRefusesAttack;
    objects.saveSpecialFlag = &SpecialFlagSaveHeld;
    objects.loadSpecialFlag = &SpecialFlagLoadHeld;
    objects.passSpecialFlag = &SpecialFlagTryPass;
    objects.deleteSpecialFlag = &SpecialFlagDeleteHeld;
    objects.updateSpecialFlag = &SpecialFlagUpdateHeld;
    GetSaveGameServices().dropFinishedOrdnance = &OrdnancePurgeRemoved;
    GetStateChecksumSources().ordnance = &OrdnanceChecksum;
    GetStateChecksumSources().dumpOrdnance = &OrdnanceDebugDumpAll;
    GetStateChecksumSources().weapons = &WeaponsChecksum;
    GetStateChecksumSources().dumpWeapons = &WeaponsDumpAll;
    // The table is copied, changed in one entry and set again whole, so entries that were
    // installed before keep their values.
    WeaponListServices lists = GetWeaponListServices();
    lists.getWeaponClass = &FindWeaponClass;
    SetWeaponListServices(lists);
    GetNetOrderServices().runHitEffect = &RunHitEffect;
    GetGameTypeServices().towedBy = &TowedBy;
    GetGameTypeServices().releaseTow = &ReleaseTow;
    Quarn3D_SetOrdnanceGlowDraw(&OrdnanceRenderAll);
}
