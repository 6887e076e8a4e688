// Spirits: the last seen image of a game object, kept by the ghost feature
// for objects no longer in sight. A spirit holds its object's class record,
// handle and team and its own copy of the render state (transform, the
// strategic-view switch, scaling); it never touches the live object. With a
// graphics engine it has a render instance of its own sharing the class's
// model; headless it keeps the same four fields itself.
// Threads: main thread. State: presentation (never checksummed).
#pragma once

#include <cstdint>

#include "object/Entity.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"

class FileReader;
class FileWriter;
class GameObject;
class GameObjectClass;
class Quarn3D_Camera;
class Quarn3D_Instance;

class Spirit {
public:
    virtual ~Spirit() = default;
    virtual bool Load(FileReader& r) = 0;
    virtual bool Save(FileWriter& w) const = 0;
    virtual void Refresh() = 0;
    virtual void SelectLOD() = 0;
    virtual void Draw(Quarn3D_Camera* camera) = 0;
    virtual Vector3 GetPosition() const = 0;
    virtual float GetRadius() const = 0;
};

// The render instance's record of a spirit: "transform",
// "dontRenderInStrategicView", "ScalingEnabled", "ScaleFactor".
struct SpiritInstanceRecord {
    Matrix34 transform = Matrix34Identity;
    bool dontRenderInStrategicView = false;
    bool scalingEnabled = false;
    Vector3 scaleFactor = Vector3(1.0f, 1.0f, 1.0f);  // per axis, as the object's scale
};

class GameObjectSpirit : public Spirit {
public:
    // instance: owned, may be null (headless).
    GameObjectSpirit(GameObjectClass& objectClass, Quarn3D_Instance* instance);
    ~GameObjectSpirit() override;
    GameObjectSpirit(const GameObjectSpirit&) = delete;
    GameObjectSpirit& operator=(const GameObjectSpirit&) = delete;

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Refresh() override {}
    void SelectLOD() override;
    void Draw(Quarn3D_Camera* camera) override;
    Vector3 GetPosition() const override { return m_record.transform.GetRow(3); }
    float GetRadius() const override;

    GameObjectClass& GetClass() const { return *m_class; }
    EntityHandle GetHandle() const { return m_handle; }
    int32_t GetTeam() const { return m_team; }
    Quarn3D_Instance* GetInstance() const { return m_instance; }
    const SpiritInstanceRecord& GetRecord() const { return m_record; }
    // GameObject::FillSpirit: the object's handle, team and render state.
    void Fill(EntityHandle handle, int32_t team, const SpiritInstanceRecord& record);
    // The object's render state into the spirit's own (the instance's copy).
    void CopyFrom(const GameObject& object);

private:
    void ApplyToInstance();

    GameObjectClass* m_class;
    EntityHandle m_handle = 0;
    int32_t m_team = 0;
    Quarn3D_Instance* m_instance;
    SpiritInstanceRecord m_record;
};
