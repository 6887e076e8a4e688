// Resources: the six amounts an object holds that miners take away (moons,
// nebulas, asteroid fields, scrap), with the shared settings of their
// "resource" record, and a station's table of transfer and conversion
// rates. Every interface is on one global list, in creation order.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/Entity.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class GameObject;
class ParameterDB;
class ResourceInterface;

constexpr int32_t kResourceKinds = 6;  // 6 itself means none
// "Crew", "Officers", "Veridium", "Aurex", "Metal", "Biomatter".
extern const char* const kResourceKeyWords[kResourceKinds];

// The settings of a "resource" definition file, built once per file.
class ResourceInterfaceClass {
public:
    // The base record: the built-in defaults.
    ResourceInterfaceClass();
    ResourceInterfaceClass(const ResourceInterfaceClass& base, ParameterDB& file);

    // The record of the file (built on first use), or null when the file
    // is missing or is no "resource" record (logged once).
    static ResourceInterfaceClass* Find(const char* fileName);
    static ResourceInterfaceClass* Find(OdfId id);
    static void ReleaseAll();

    ResourceInterface* NewInterface(GameObject& owner);

    OdfId m_odfId;
    bool m_isInfinite = false;
    float m_amounts[kResourceKinds] = {};
    float m_miningRate = 10.0f;
    bool m_canHaveOrbitalStation = false;
    float m_trickleAmount = -1.0f;
    float m_trickleMiningRateFraction = 0.2f;
    float m_trickleRate = 2.0f;  // fraction x mining rate
};

class ResourceInterface {
public:
    ResourceInterface(ResourceInterfaceClass& resourceClass, GameObject& owner);
    virtual ~ResourceInterface();
    ResourceInterface(const ResourceInterface&) = delete;
    ResourceInterface& operator=(const ResourceInterface&) = delete;

    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    // Looks the first handle up; changes nothing.
    virtual void Update(float dt);

    float GetAmount(int32_t kind) const {
        return kind >= 0 && kind < kResourceKinds ? m_amounts[kind] : 0.0f;
    }
    float GetTotal() const;
    // What a miner takes in dt at the rate factor with room for the kind;
    // depletion is announced at the first live object of the two handles.
    float Mine(float dt, float rateFactor, float room, int32_t kind);

    ResourceInterfaceClass& GetClass() const { return *m_class; }
    GameObject& GetOwner() const { return *m_owner; }
    static const std::vector<ResourceInterface*>& GetAll();

    ResourceInterfaceClass* m_class;
    GameObject* m_owner;
    // The owner, where depletion is announced, and a second handle and an
    // integer kept for their record.
    EntityHandle m_handles[2] = {};
    int32_t m_value = 0;
    bool m_infinite = false;
    float m_amounts[kResourceKinds] = {};
};

// A station's conversion rates then transfer rates, by kind.
struct ResourceTransferRates {
    float conversion[kResourceKinds] = {};
    float transfer[kResourceKinds] = {};

    void Read(ParameterDB& file);
    // The first kind with a transfer rate above 0 that the interface holds
    // more than 0 of; 6 for none.
    int32_t FirstMineable(const ResourceInterface& source) const;
};
