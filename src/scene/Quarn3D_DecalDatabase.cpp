/*
 * Cuts damage decals out of a model's meshes as real geometry and keeps them in a database of
 * their own. AddDecal checks the material, walks the model's mesh nodes and has BuildDecalMesh
 * copy the faces that reach into the box; the results are grouped in a numbered set. A new decal
 * only names its target as parent. AttachDecals puts it among the target's children for drawing
 * and DetachDecals takes it out again, which the destructor also does before it frees the sets.
 */
#include "scene/Quarn3D_DecalDatabase.h"

#include <cstring>

#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Node.h"

Quarn3D_DecalMesh::Quarn3D_DecalMesh(Quarn3D_Database* database, Quarn3D_Node* target)
    : Quarn3D_Mesh(database, nullptr, "decal"), m_target(target) {
    // Set directly, without AddChild: the decal knows its parent, but the target's list of
    // children does not hold it until AttachDecals.
    m_parent = target;
}

void Quarn3D_DecalMesh::Render() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Age on the decal's own clock: started at 12.0 and drawn at 12.5, the references play at 0.5.
    const float age = (engine ? engine->GetTime() : 0.0f) - m_startTime;
    for (Quarn3D_AnimationChannelReference& r : m_references) r.Play(age, 0.0f, 255, nullptr);
    Quarn3D_Mesh::Render();
}

bool Quarn3D_DecalMesh::HasDepthSortedGeometry() {
    // A target that is null or no mesh gives false.
    auto* target = dynamic_cast<Quarn3D_Mesh*>(m_target);
    return target ? target->HasDepthSortedGeometry() : false;
}

void Quarn3D_DecalMesh::AddAnimationReference(Quarn3D_AnimationData* data, void* target) {
    m_references.emplace_back();
    m_references.back().Init(data, target, nullptr);
}

Quarn3D_DecalDatabase::Quarn3D_DecalDatabase(const char* name) : Quarn3D_Database(name, 1.0f) {}

Quarn3D_DecalDatabase::~Quarn3D_DecalDatabase() {
    // Linked decal meshes must not stay in the model's tree.
    DetachDecals();
    // Only the set records are freed here; their meshes are elements of the database. The
    // reference to the bucket moves on before each delete, so the bucket ends up null.
    for (DecalSet*& head : m_buckets) {
        while (DecalSet* s = head) {
            head = s->next;
            delete s;
        }
    }
}

const Quarn3D_DecalDatabase::DecalSet* Quarn3D_DecalDatabase::FindSet(int32_t id) const {
    // The mask works because kBuckets is a power of two: id 70 falls in bucket 6, behind id 6. The
    // failure id -1 masks to bucket 63, matches no set there and gives null.
    for (const DecalSet* s = m_buckets[id & (kBuckets - 1)]; s; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

int32_t Quarn3D_DecalDatabase::AddDecal(Quarn3D_Database* model, const char* materialName,
                                        Quarn3D_LightingMaterial* lighting, const Plane* planes,
                                        int planeCount, const Vector3& direction, float startTime) {
    // The box is the first four planes: fewer would be read past their end.
    if (!planes || planeCount < 4) {
        QUARN3D_WARNING("Quarn3D_DecalDatabase::AddDecal(): %d planes given, a decal box needs four",
                        planeCount);
        return -1;
    }
    // Decal materials live in "Global" (the material list's null database);
    // another kind of material under the name would be drawn as a decal
    // without its layers, so it is refused.
    Quarn3D_TextureMaterial* found =
        materialName ? Quarn3D_FindTextureMaterial(nullptr, materialName) : nullptr;
    if (!found && materialName && Quarn3D_Scene().globalDatabase)
        found = Quarn3D_FindTextureMaterial(Quarn3D_Scene().globalDatabase, materialName);
    // The cast gives null for a null pointer too, so one test covers a missing name, an unknown
    // name and a material of another kind.
    auto* material = dynamic_cast<Quarn3D_DecalMaterial*>(found);
    if (!material) {
        QUARN3D_WARNING("Quarn3D_DecalDatabase::AddDecal(): no decal material '%s'",
                        materialName ? materialName : "");
        return -1;
    }
    auto* set = new DecalSet;
    // The id is used up even when no mesh is hit or the model is null: a valid id can name a set
    // without meshes.
    set->id = m_nextId++;
    if (model) {
        // Held for the whole walk, so the model's node list stays put. The new meshes go into this
        // database, not the model's, and so do not turn up in the walk.
        Quarn3D_DatabaseLock lock;
        for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n)) {
            if (n->GetNodeType() != QUARN3D_NODE_MESH) continue;
            // Matches the first three characters only: "in_wall" is left out, "main_wall" is not.
            if (n->GetName() && strncmp(n->GetName(), "in_", 3) == 0) continue;
            Quarn3D_DecalMesh* decal = BuildDecalMesh(n, planes, direction);
            if (!decal) continue;
            decal->m_startTime = startTime;
            if (!decal->faceGroups.empty()) {
                decal->faceGroups[0]->SetTextureMaterial(material);
                // Without a lighting material of its own a decal is lit as
                // the hull it lies on (unlit, the shader's colour is zero).
                Quarn3D_LightingMaterial* lit = lighting;
                if (auto* target = dynamic_cast<Quarn3D_Mesh*>(n);
                    !lit && target && !target->faceGroups.empty())
                    lit = target->faceGroups[0]->GetLightingMaterial();
                decal->faceGroups[0]->SetLightingMaterial(lit);
            }
            // Each decal runs the spark from its own start time.
            if (material->m_sparkAnimation)
                decal->AddAnimationReference(material->m_sparkAnimation, &material->m_spark);
            set->meshes.push_back(decal);
        }
    }
    // Appended at the tail, so the sets of a bucket stay in ascending id order.
    DecalSet** link = &m_buckets[set->id & (kBuckets - 1)];
    while (*link) link = &(*link)->next;
    *link = set;
    return set->id;
}

Quarn3D_DecalMesh* Quarn3D_DecalDatabase::BuildDecalMesh(Quarn3D_Node* target, const Plane* planes,
                                                         const Vector3& direction) {
    auto* mesh = dynamic_cast<Quarn3D_Mesh*>(target);
    if (!mesh || !planes) return nullptr;
    Matrix34 w, l;
    mesh->GetWorldMatrix(w);
    // Planes and direction are brought into the mesh's frame, so its vertices can be tested and
    // copied untransformed. This inverse takes the world matrix to be orthonormal, without scale.
    Matrix34InverseOrthonormal(l, w);
    Plane local[4];
    for (int j = 0; j < 4; ++j) PlaneTransform(local[j], l, planes[j]);
    Vector3 dir;
    Matrix34::RotateVector(dir, l, direction);
    auto value = [&](int j, const Vector3& p) {
        return double(local[j].a) * p.x + double(local[j].b) * p.y + double(local[j].c) * p.z + local[j].d;
    };
    const size_t count = mesh->positions.size();
    // Bit j is set when the position lies outside plane j; a position exactly on a plane counts as
    // inside.
    std::vector<uint8_t> codes(count, 0);
    for (size_t i = 0; i < count; ++i)
        for (int j = 0; j < 4; ++j)
            if (value(j, mesh->positions[i]) < 0.0) codes[i] |= uint8_t(1u << j);

    // -1 marks a position not copied yet. Vertices are merged by position alone, so where corners
    // share a position but not a normal, the first corner met supplies the normal.
    std::vector<int> newIndex(count, -1);
    std::vector<int> order;     // old position index of each new vertex
    std::vector<int> normalOf;  // an old normal index for each new vertex
    std::vector<Quarn3D_FaceGroup::Face> faces;
    // Guards the reads of codes and positions below: a face with a bad corner or position index is
    // skipped.
    auto cornerOk = [&](const Quarn3D_FaceGroup& g, int c) {
        return c >= 0 && c < g.GetCornerCount() && g.corners[size_t(c)].positionIndex >= 0 &&
               size_t(g.corners[size_t(c)].positionIndex) < count;
    };
    for (const Quarn3D_FaceGroup* g : mesh->faceGroups) {
        for (const Quarn3D_FaceGroup::Face& f : g->faces) {
            if (!cornerOk(*g, f.c[0]) || !cornerOk(*g, f.c[1]) || !cornerOk(*g, f.c[2])) continue;
            const double facing =
                double(f.plane.a) * dir.x + double(f.plane.b) * dir.y + double(f.plane.c) * dir.z;
            // Written as a negation so that a NaN is dropped along with edge-on and averted faces.
            if (!(facing > 0.0)) continue;
            // A face is dropped only when all three corners are outside one same plane. Codes
            // 0001, 0011 and 0101 leave 0001, so it goes; 0001, 0100 and 0001 leave 0, so it
            // stays. Kept faces are not clipped and may reach beyond the box.
            uint8_t all = 0xF;
            for (int k = 0; k < 3; ++k) all &= codes[size_t(g->corners[size_t(f.c[k])].positionIndex)];
            if (all) continue;
            Quarn3D_FaceGroup::Face copy = f;
            for (int k = 0; k < 3; ++k) {
                const Quarn3D_FaceGroup::Corner& c = g->corners[size_t(f.c[k])];
                int& n = newIndex[size_t(c.positionIndex)];
                if (n < 0) {
                    n = int(order.size());
                    order.push_back(c.positionIndex);
                    normalOf.push_back(c.normalIndex);
                }
                copy.c[k] = n;
            }
            faces.push_back(copy);
        }
    }
    if (faces.empty()) return nullptr;

    // Created only once there are faces, so a miss adds no element to the database.
    auto* decal = new Quarn3D_DecalMesh(this, target);
    auto* group = new Quarn3D_FaceGroup;
    decal->faceGroups.push_back(group);
    // For facing planes with opposite normals the two values add up to the box's width at every
    // point. With x + 2 and -x + 2 the width is 4, and a point at x = 1 gets u = 3 / 4 = 0.75.
    // Outside the box the coordinates leave 0..1; a zero width gives 0.
    const double du = double(local[0].d) + local[2].d, dv = double(local[1].d) + local[3].d;
    for (size_t k = 0; k < order.size(); ++k) {
        const Vector3& p = mesh->positions[size_t(order[k])];
        decal->positions.push_back(p);
        const int ni = normalOf[k];
        decal->normals.push_back(ni >= 0 && size_t(ni) < mesh->normals.size() ? mesh->normals[size_t(ni)]
                                                                              : Vector3(0.0f, 0.0f, 1.0f));
        decal->texCoords.push_back(
            Vector2(float(du != 0.0 ? value(0, p) / du : 0.0), float(dv != 0.0 ? value(1, p) / dv : 0.0)));
        // Corner k uses index k throughout, which is why the new vertex numbers in the faces also
        // serve as corner numbers.
        group->corners.push_back({int32_t(k), int32_t(k), int32_t(k)});
    }
    group->faces = std::move(faces);
    decal->flags |= mesh->flags & Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY;
    decal->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    return decal;
}

void Quarn3D_DecalDatabase::AttachDecals() {
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Node* n = GetFirstNode(); n; n = GetNextNode(n)) {
        auto* decal = dynamic_cast<Quarn3D_DecalMesh*>(n);
        if (!decal || !decal->GetTarget()) continue;
        // Unlinking first lets this be called again without linking a decal twice.
        decal->Detach(false);
        // The target is a raw pointer into the model, so its node must still exist here.
        decal->GetTarget()->AddChild(decal, false);
    }
}

void Quarn3D_DecalDatabase::DetachDecals() {
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Node* n = GetFirstNode(); n; n = GetNextNode(n)) {
        auto* decal = dynamic_cast<Quarn3D_DecalMesh*>(n);
        if (!decal) continue;
        decal->Detach(false);
        // Must follow Detach, so that the parent names the target while the decal is unlinked.
        decal->PointAtTarget();
    }
}
