// A walk over an instance's nodes that draws every mesh it reaches once
// with one effect in place of the meshes' own: shield hits and instances
// with an override effect.
// Threads: main thread. State: presentation only.
#pragma once

#include "scene/Quarn3D_InstanceWalks.h"

class Quarn3D_Effect;
class Quarn3D_Node;

class EffectRenderCallback : public NodeLODCallback {
public:
    explicit EffectRenderCallback(Quarn3D_Effect* effect) : NodeLODCallback(-1), m_effect(effect) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }

    Quarn3D_Effect* m_effect;
};
