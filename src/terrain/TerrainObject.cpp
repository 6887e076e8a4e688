/*
 * Implements the plain terrain object and its class record. The matrix is the source of truth for
 * place: moves and loads both end in PostBuild, which derives the cached centre and the
 * scanner-grid entry from it. Death runs through the dying flag, which Simulate tests before any
 * other work.
 */
#include "terrain/TerrainObject.h"

#include "core/Matrix34.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

const NamedId* GetTerrainObjectTypeNode() {
    return NamedIdRegister("TerrainObject", GetGameObjectTypeNode());
}

const NamedId* GetTerrainObjectClassTypeNode() {
    // The parent kinds are registered by name from the root down, innermost call first, since each
    // needs its parent's node.
    return NamedIdRegister("TerrainObjectClass",
                           NamedIdRegister("GameObjectClass", NamedIdRegister("ObjectClass", nullptr)));
}

// --- the class record ---

TerrainObjectClass::TerrainObjectClass() { m_signature = kSignature; }

TerrainObjectClass::TerrainObjectClass(const TerrainObjectClass& base, ParameterDB& file)
    : GameObjectClass(base, file) {}

ObjectClass* TerrainObjectClass::DeriveFromOdf(ParameterDB& file) {
    return new TerrainObjectClass(*this, file);
}

const NamedId* TerrainObjectClass::GetType() const { return GetTerrainObjectClassTypeNode(); }

GameObject* TerrainObjectClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<TerrainObject>(*this, outsideLockstep);
}

// --- the object ---

TerrainObject::TerrainObject(TerrainObjectClass& objectClass, bool outsideLockstep)
    : GameObject(objectClass, outsideLockstep) {
    // Saved with the game-object part; nothing of a terrain object reads it.
    m_force_onto_map = 1;
}

TerrainObject::~TerrainObject() = default;

const NamedId* TerrainObject::GetType() const { return GetTerrainObjectTypeNode(); }

void TerrainObject::SetPosition(const Vector3& position) {
    // The move must come first, because PostBuild reads the matrix.
    Entity::SetPosition(position);
    PostBuild();
}

void TerrainObject::PostBuild() {
    // With an unrotated matrix at (100, 0, 0) and a model centre of (0, 5, 0), m_position becomes
    // (100, 5, 0).
    if (m_model)
        Matrix34::TransformPoint(m_position, m_sphere.centre, m_transform);
    else
        m_position = m_transform.GetRow(3);
    ScannerGrid* grid = GetGrid();
    // The grid gets the matrix position, not the centre computed above; an object without an
    // entry, or the one GetCurrent() returns, is left alone.
    if (grid && m_gridEntry && GetCurrent() != this) grid->Move(m_gridEntry, m_transform.GetRow(3), -1.0f);
}

void TerrainObject::Simulate(float dt) {
    if (IsDying()) {
        Die();
        return;
    }
    GameObject::Simulate(dt);
}

bool TerrainObject::Load(FileReader& r) {
    const bool ok = GameObject::Load(r);
    PostBuild();
    return ok;
}

void TerrainObject::Die() {
    // Marks the object as dying even when Die is called directly; one already dead is not removed
    // again.
    SetDying(true);
    if (!IsDead()) Remove();
}
