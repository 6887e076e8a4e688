// Everything placed in the world derives from Entity. An entity keeps its
// transform, model-space bounding sphere, scale and animation flags itself,
// so a headless world simulates exactly as a windowed one; the setters also
// reach the render instance, which exists only once a graphics engine is
// open. Other objects refer to it only through its EntityHandle.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "core/Sphere.h"
#include "core/Vector3.h"

class NamedId;
class Quarn3D_Camera;
class Quarn3D_Database;
class Quarn3D_Instance;
class Quarn3D_Node;

// Bit 31 set in every live handle; generation in bits 15-30 (1..32767);
// slot index in bits 0-14 (bit 14 always clear). 0 is no entity.
using EntityHandle = uint32_t;

class Entity {
public:
    static constexpr uint32_t KIND_GAME_OBJECT = 0x4;
    static constexpr uint32_t KIND_CRAFT = 0x8;
    static constexpr uint32_t KIND_STATIONS = 0xf00;
    static constexpr uint32_t KIND_OFF_MAP = 0x10000;  // not held inside the map bounds

    explicit Entity(bool outsideLockstep = false);

    virtual const NamedId* GetType() const;
    virtual void Build();
    virtual void BuildAsCurrent();
    virtual ~Entity();
    virtual void Remove();
    virtual bool IsVisibleToLocalTeam() const;
    virtual bool IsPlanet() const { return false; }
    virtual bool IsLensFlareSource() const { return false; }
    virtual bool IsNebulaSet() const { return false; }
    virtual bool IsEvolver() const { return false; }
    virtual bool IsTradingStation() const { return false; }
    virtual bool IsMineArray() const { return false; }
    virtual bool IsScrap() const { return false; }
    // Model bounds times the scale.
    virtual void GetBoundingBox(Vector3& minCorner, Vector3& maxCorner) const;
    virtual void SetPosition(const Vector3& position);
    virtual void SetTransform(const Matrix34& transform);
    virtual void SetDirection(const Vector3& direction);
    virtual void Render(Quarn3D_Camera* camera);
    virtual float GetRadius() const { return m_sphere.radius; }
    // Only called once a graphics engine draws (Build).
    virtual Quarn3D_Instance* CreateRenderInstance();

    // Trivial forwarding accessors.
    const Matrix34& GetMatrix() const { return m_transform; }
    Vector3 GetTransformPosition() const { return m_transform.GetRow(3); }
    const Sphere& GetSphere() const { return m_sphere; }
    void SetSphere(const Sphere& sphere) { m_sphere = sphere; }
    // The model; null when none is attached.
    Quarn3D_Database* GetRootNode() const { return m_model; }
    // Min x, y, z, max x, y, z; the unit box without a model.
    void GetModelBox(float out[6]) const;
    void SetModelDatabase(Quarn3D_Database* database);
    // Node matrix times entity matrix; the entity matrix for a null node.
    void GetNodeWorldMatrix(Matrix34& out, const Quarn3D_Node* node) const;
    void GetNodeWorldPosition(Vector3& out, const Quarn3D_Node* node) const;
    void SetScale(const Vector3& scale);
    const Vector3& GetScale() const { return m_scale; }
    void SetScaled(bool on);
    bool IsScaled() const { return m_scaled; }
    void SetAnimationMode(uint32_t flags);
    uint32_t GetAnimationMode() const { return m_animationFlags; }
    void RestartAnimation();
    void SetAnimating(bool on);
    bool IsAnimating() const { return m_animating; }
    void SetLightColor(const Vector3& colour);
    // Frees the current handle and takes the requested one; true when the
    // result equals the request.
    bool SetHandle(EntityHandle requested);
    EntityHandle GetHandle() const { return m_handle; }
    bool IsDead() const { return m_dead != 0; }
    bool IsOutsideLockstep() const { return m_outsideLockstep != 0; }
    Quarn3D_Instance* GetRenderInstance() const { return m_instance; }
    // Once per frame before the scene is drawn.
    static void ClearRenderedFlags();

    // The global entity list, in creation order.
    static Entity* GetFirst() { return s_first; }
    Entity* GetNext() const { return m_listNext; }
    static int32_t GetCount() { return s_count; }

    uint32_t isVisible = 0;  // teams that see it now
    uint32_t wasVisible = 0;
    uint32_t m_spare = 0;
    uint32_t seen = 0;  // teams that ever saw it
    uint32_t m_kindFlags = 0;
    Vector3 m_lightColor;
    uint8_t m_lit = 1;
    uint8_t m_rendered = 0;
    uint8_t m_renderDisabled = 0;
    uint8_t m_dead = 0;  // set only through Remove, which mirrors it in the handle table

protected:
    Quarn3D_Instance* m_instance = nullptr;
    EntityHandle m_handle = 0;
    uint8_t m_outsideLockstep = 0;

    // The headless state the render instance mirrors.
    Matrix34 m_transform = Matrix34Identity;
    Sphere m_sphere;
    Vector3 m_scale{1.0f, 1.0f, 1.0f};
    Quarn3D_Database* m_model = nullptr;
    uint32_t m_animationFlags = 0;
    bool m_scaled = false;
    bool m_animating = false;
    int32_t m_animationStart = 0;

    // The instance takes the entity's scale, scaled flag and transform.
    void MirrorPlacement();

private:
    Entity* m_listPrev = nullptr;
    Entity* m_listNext = nullptr;
    static Entity* s_first;
    static Entity* s_last;
    static int32_t s_count;
};

const NamedId* GetEntityTypeNode();
