// Mining stations: producers with a dock where freighters unload. The dock
// leads crafts in by the station's input queue and out by its exit queue;
// a finished station builds its first freighter. A mobile station stands
// still while crafts are queued at it. Every transfer interface, the
// starbases' too, is reached through TransferInterfaceOf.
// Threads: main thread only. State: simulation state, apart from the
// "oreglow" node shown while a ship is docked (presentation).
#pragma once

#include <cstdint>
#include <memory>

#include "object/ResourceInterface.h"
#include "terrain/Producer.h"

class ResourceTransferInterface;

class MiningStationClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x4D4E4753;  // "MNGS"

    MiningStationClass();
    MiningStationClass(const MiningStationClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "mining"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    // The cargo glow starts hidden.
    void PrepareModel() override;
    // The station takes the kind from freighters (a transfer rate above 0).
    bool CanMine(int32_t kind) const;
    // The minable kind among veridium .. biomatter with the largest
    // resource weight of the team's AI, earlier kinds winning ties; 6 when
    // the station takes none.
    int32_t PreferredKind(int32_t team) const;

    char m_dockingHardpoint[16] = "dock";
    char m_freighterName[16] = "Unknown";
    ResourceTransferRates m_rates;
    float m_checkValidResourceInterval = 60.0f;
};

class MiningStation : public Producer {
public:
    static constexpr uint32_t KIND_MINING_STATION = 0x100000;

    MiningStation(MiningStationClass& stationClass, bool outsideLockstep);
    ~MiningStation() override;

    const MiningStationClass& GetMiningClass() const {
        return static_cast<const MiningStationClass&>(*m_class);
    }
    const NamedId* GetType() const override;
    void InitTransform(const Matrix34& transform) override;
    void Simulate(float dt) override;
    void DrawObject(Quarn3D_Camera* camera) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    // What a rig or a planet runs on the station it finished: the station
    // builds its freighter.
    void OnBuiltByRig(int32_t value) override;
    // The class's freighter at the dock, sent out by the exit queue; none
    // for "Unknown" or a class that does not exist.
    GameObject* BuildFreighter();

    ResourceTransferInterface* GetTransferInterface() const { return m_transfer.get(); }

    float m_nextResourceCheck = 60.0f;

protected:
    // The station's own fields of a saved game (the trading station's come
    // before them).
    bool SaveMiningFields(FileWriter& w) const;
    bool LoadMiningFields(FileReader& r);

    std::unique_ptr<ResourceTransferInterface> m_transfer;
};

// The transfer interface of a starbase or a mining station; null otherwise.
ResourceTransferInterface* TransferInterfaceOf(const GameObject& station);
