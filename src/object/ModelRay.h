// The simulation's own placed copy of an object's model, for rays and
// surface points: the model database every machine loads, the object's
// transform and scale, and the parts its ship systems have lost hidden.
// The render instance (a drawing machine's alone) is never asked.
// Threads: main thread. State: simulation (what it answers is the same on
// every machine).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/Quarn3D_Instance.h"

class GameObject;

class ModelRayInstance : public Quarn3D_Instance {
public:
    // Placement, scale and hidden parts as the object stands now.
    void Follow(GameObject& object);

private:
    std::vector<Quarn3D_Node*> m_interior;  // the model's own hidden parts
    std::array<int32_t, 5> m_brokenKey{};   // the systems' parts left when last hidden
    bool m_haveKey = false;
};

void DeleteModelRayInstance(ModelRayInstance* instance);
