/*
 * Defines two craft kinds, each a class record paired with the craft it creates. A prototype
 * record derives further records from class files, and a record's NewObject makes the craft with
 * that record as its class. Apart from this plumbing, only the command proposed for a clicked
 * object and the handling of a team change differ from a plain craft.
 */
#include "terrain/SupportCraft.h"

#include "services/NamedId.h"

namespace {
RepairShipClass s_repairShipPrototype;
ScavengerClass s_scavengerPrototype;
}  // namespace

// Does nothing at run time: a call to it makes the linker keep this object file, and with it the
// static prototypes above.
void LinkSupportCraftKinds() {
    (void)s_repairShipPrototype;
    (void)s_scavengerPrototype;
}

RepairShipClass::RepairShipClass() { m_signature = kSignature; }

// The signature is set after the base part is built, so a derived record carries this kind's value
// whatever CraftClass left there.
RepairShipClass::RepairShipClass(const RepairShipClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* RepairShipClass::DeriveFromOdf(ParameterDB& file) { return new RepairShipClass(*this, file); }

const NamedId* RepairShipClass::GetType() const {
    return NamedIdRegister("RepairShipClass", CraftClass::GetType());
}

GameObject* RepairShipClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<RepairShip>(*this, outsideLockstep);
}

RepairShip::RepairShip(RepairShipClass& shipClass, bool outsideLockstep)
    : Craft(shipClass, outsideLockstep) {}

const NamedId* RepairShip::GetType() const { return NamedIdRegister("RepairShip", Craft::GetType()); }

int32_t RepairShip::DefaultCommandForObject(const ModeInfo& request, GameObject& target,
                                            bool ctrlHeld) const {
    const int32_t answer = Craft::DefaultCommandForObject(request, target, ctrlHeld);
    // The low 12 bits are the command: 0x1000 becomes 0, while 0x1005 is returned whole.
    return (answer & 0xFFF) == 0 ? 0 : answer;
}

ScavengerClass::ScavengerClass() { m_signature = kSignature; }

ScavengerClass::ScavengerClass(const ScavengerClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* ScavengerClass::DeriveFromOdf(ParameterDB& file) { return new ScavengerClass(*this, file); }

const NamedId* ScavengerClass::GetType() const {
    return NamedIdRegister("ScavengerClass", CraftClass::GetType());
}

GameObject* ScavengerClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Scavenger>(*this, outsideLockstep);
}

Scavenger::Scavenger(ScavengerClass& shipClass, bool outsideLockstep) : Craft(shipClass, outsideLockstep) {}

const NamedId* Scavenger::GetType() const { return NamedIdRegister("Scavenger", Craft::GetType()); }

// Only the neutral team keeps marauders: any other ends it first, with the
// events of a destroyed craft.
void Scavenger::SetTeam(int32_t team) {
    // A craft already dying or dead is not destroyed a second time; the base call below follows in
    // either case.
    if (team != 0 && !IsDying() && !IsDead()) ShipDestroyed(0);
    Craft::SetTeam(team);
}
