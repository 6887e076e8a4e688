#include "scene/Quarn3D_DecalDatabase.h"

#include <cstring>

#include "scene/Quarn3D_Node.h"

Quarn3D_DecalDatabase::Quarn3D_DecalDatabase(const char* name) : Quarn3D_Database(name, 1.0f) {}

Quarn3D_DecalDatabase::~Quarn3D_DecalDatabase() {
    // Linked decal meshes must not stay in the model's tree.
    DetachDecals();
    for (DecalSet*& head : m_buckets) {
        while (DecalSet* s = head) {
            head = s->next;
            delete s;
        }
    }
}

const Quarn3D_DecalDatabase::DecalSet* Quarn3D_DecalDatabase::FindSet(int32_t id) const {
    for (const DecalSet* s = m_buckets[id & (kBuckets - 1)]; s; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

int32_t Quarn3D_DecalDatabase::AddDecal(Quarn3D_Database* model, const char* materialName,
                                        Quarn3D_LightingMaterial* /*lighting*/, const Plane* planes,
                                        int planeCount, const Vector3& /*direction*/, float /*startTime*/) {
    // The box is the first four planes: fewer would be read past their end.
    if (!planes || planeCount < 4) {
        QUARN3D_WARNING("Quarn3D_DecalDatabase::AddDecal(): %d planes given, a decal box needs four",
                        planeCount);
        return -1;
    }
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    Quarn3D_DatabaseElement* material =
        global && materialName ? global->FindElement(materialName, QUARN3D_ELEMENT_TEXTURE_MATERIAL)
                               : nullptr;
    if (!material) {
        QUARN3D_WARNING("Quarn3D_DecalDatabase::AddDecal(): no decal material '%s'",
                        materialName ? materialName : "");
        return -1;
    }
    // Call site: a material of another kind than the decal material is
    // refused here too (the sprite tables' decal material; not built yet).
    auto* set = new DecalSet;
    set->id = m_nextId++;
    if (model) {
        Quarn3D_DatabaseLock lock;
        for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n)) {
            if (n->GetNodeType() != QUARN3D_NODE_MESH) continue;
            if (n->GetName() && strncmp(n->GetName(), "in_", 3) == 0) continue;
            // Call site: BuildDecalMesh (node, planes, direction) cuts the
            // faces inside the box that face the direction into a decal mesh
            // of this database under n; its start time, decal and lighting
            // materials and spark animation are set and it joins the set
            // (mesh geometry; not built yet).
        }
    }
    DecalSet** link = &m_buckets[set->id & (kBuckets - 1)];
    while (*link) link = &(*link)->next;
    *link = set;
    return set->id;
}

void Quarn3D_DecalDatabase::AttachDecals() {
    for (auto& [decal, target] : m_targets)
        if (target && !decal->GetParent()) target->AddChild(decal, false);
}

void Quarn3D_DecalDatabase::DetachDecals() {
    for (auto& [decal, target] : m_targets)
        if (decal->GetParent()) decal->Detach(false);
}
