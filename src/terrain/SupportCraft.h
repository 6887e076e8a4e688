// Repair ships and scavengers: crafts with class records of their own that
// change little of a plain craft. A repair ship's work is its behaviour
// process's; the craft only narrows what a click on an object proposes and
// tells the computer player it is no fighting unit. A scavenger lives only
// in the neutral team: put into any other team it is destroyed.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>

#include "object/Craft.h"
#include "object/CraftClass.h"

class RepairShipClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x52455052;  // "REPR"

    RepairShipClass();
    RepairShipClass(const RepairShipClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "RepairShip"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
};

class RepairShip : public Craft {
public:
    RepairShip(RepairShipClass& shipClass, bool outsideLockstep);

    const NamedId* GetType() const override;
    // A plain craft's answer, but an empty command drops its mark bits.
    int32_t DefaultCommandForObject(const ModeInfo& request, GameObject& target,
                                    bool ctrlHeld) const override;
    bool IsNonCombatUnit() const override { return true; }
};

class ScavengerClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x53434156;  // "SCAV"

    ScavengerClass();
    ScavengerClass(const ScavengerClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "scavenger"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
};

class Scavenger : public Craft {
public:
    Scavenger(ScavengerClass& shipClass, bool outsideLockstep);

    const NamedId* GetType() const override;
    void SetTeam(int32_t team) override;
};

// The kinds' prototypes, linked by whoever installs the terrain hooks.
void LinkSupportCraftKinds();
