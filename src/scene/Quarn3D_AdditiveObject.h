// Effects drawn once per frame inside the device's transparent pass (depth
// writes off): shockwave rings, shield-hit flashes, the movement cursor. Each
// registers itself every frame with the engine's manager, which draws them in
// order when the transparent pass is flushed and then forgets them.
// Threads: main thread only. State: presentation only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Quarn3D_AdditiveObject {
public:
    virtual ~Quarn3D_AdditiveObject() = default;
    // Draws with the device's current camera and states.
    virtual void Render() = 0;
};

class Quarn3D_AdditiveObjectManager {
public:
    virtual ~Quarn3D_AdditiveObjectManager() = default;
    // The object's index in this frame's list.
    virtual int32_t Add(Quarn3D_AdditiveObject* object) = 0;
    virtual void RenderAll() = 0;
};

class Quarn3D_AdditiveObjectManagerImp : public Quarn3D_AdditiveObjectManager {
public:
    int32_t Add(Quarn3D_AdditiveObject* object) override;
    // Sets the device's depth comparison to less-or-equal first.
    void RenderAll() override;

private:
    // Not owned.
    std::vector<Quarn3D_AdditiveObject*> m_objects;
};

// Made once by the graphics engine's initialisation and kept for its lifetime;
// the device's transparent flush calls its RenderAll.
Quarn3D_AdditiveObjectManager* Quarn3D_CreateAdditiveObjectManager();
