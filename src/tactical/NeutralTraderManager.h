// The neutral-trader manager: keeps twice as many neutral cargo ships
// (team 0) in the world as there are trading stations, building new ones
// at a random point just outside the playable area and removing the
// surplus, one check every 15 seconds of game time. Lives as long as the AI
// manager; its switches are saved in the "TradeSettings" block.
//
// Threads: main thread (the game cycle). State: simulation state; every
// draw comes from the lockstep generator.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"

class FileReader;
class FileWriter;

class NeutralTraderManager {
public:
    static constexpr const char* kCargoClass = "zgolcarg.odf";

    void Update(float dt);
    void Rebalance();
    void SetCanTrade(bool on) { m_gollariCanTrade = on; }
    void SetMaraudersCanSteal(bool on) { m_maraudersCanSteal = on; }
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    float period = 15.0f;
    float timer = 0.0f;
    int32_t neutralCargoCount = 0;
    int32_t m_marauderPool = 100;
    bool m_gollariCanTrade = true;
    bool m_maraudersCanSteal = true;
};

NeutralTraderManager* GetNeutralTraderManager();
void CreateNeutralTraderManager();
void DestroyNeutralTraderManager();

// An identity orientation at a random point just outside the playable
// area, on a side drawn first.
void RandomMapEdgePoint(Matrix34& out);
