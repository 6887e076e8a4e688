// The render instance of a game object: the engine instance plus a serial
// number (the key of the scale factors stored for it), the strategic-view
// switch and the ghost flag of a spirit's image. Only made while a graphics
// engine draws; the simulation never reads it back.
// Threads: main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "scene/Quarn3D_Instance.h"

class FileReader;
class FileWriter;
class GameObject;
class Quarn3D_TextureMaterial;

class GameObjectInstance : public Quarn3D_Instance {
public:
    GameObjectInstance();
    ~GameObjectInstance() override;

    // The model's lights node is hidden for a ghost, at mesh detail 0 and
    // below 0.9 opacity, shown otherwise; then the engine instance draws.
    void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;
    virtual bool IsCraftInstance() const { return false; }
    // "transform", "dontRenderInStrategicView", "ScalingEnabled", "ScaleFactor".
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    // The source object's render state (a spirit's image of it).
    virtual void CopyFrom(const GameObject& source);
    // Before each draw and after a spirit's copy.
    virtual void UpdateFromObject(GameObject& /*object*/) {}
    virtual void RefreshSpirit() {}

    int32_t GetSerial() const { return m_serial; }
    // The running count of instances ever made (the next serial).
    static int32_t GetSerialCounter();

    uint8_t m_dontRenderInStrategicView = 0;
    uint8_t m_ghost = 0;
    // The see-through look of a placeholder; while set, every face group
    // draws with the override material.
    uint8_t m_translucentLook = 0;
    Quarn3D_TextureMaterial* m_textureMaterialOverride = nullptr;

private:
    int32_t m_serial;
};

// A graphics engine with a device is open: objects get render instances.
bool ObjectsAreDrawn();
