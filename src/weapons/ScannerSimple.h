// A sensor volume that follows one entity (the special ordnance that owns
// it) and lets one team see what lies inside it, for as long as the entity
// exists: a removed shot keeps its scanner until the list pass deletes it.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>

#include "object/Scanner.h"

class ScannerSimple : public Scanner {
public:
    ScannerSimple(Entity* entity, float radius, int32_t team);
    ~ScannerSimple() override = default;

    float GetRange() const override { return m_radius; }
    Entity* GetOwner() const override { return m_entity; }
    int32_t GetTeam() const override { return m_team; }

private:
    float m_radius;
    Entity* m_entity;
    int32_t m_team;
};
