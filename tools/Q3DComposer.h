// Composes version-2.06 model files record by record with the engine's own
// record writers: lighting materials, node records (the node's body written
// by its class), node animations. The content tools and the benchmarks build
// their models with it. Only arithmetic goes into the geometry, so the bytes
// are the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Stream.h"

namespace q3dcompose {

struct Material {
    std::string name;
    uint32_t kind;  // 1 plain, 2 specular
    Quarn3D_Color ambient, diffuse, specular;
    float power;
    uint32_t flags;  // 1 self-illuminated
};

struct NodeSpec {
    std::string name;
    uint16_t type;  // 0 group (a "geometry" name makes a level-of-detail node), 1 mesh, 2 light
    int parent;     // index into the node list, -1 for the top level
    Matrix34 matrix;
    Quarn3D_Node* body;  // the mesh or light whose Write gives the record body; null for groups
};

struct AnimationSpec {
    std::string target;
    std::vector<Matrix34> keys;
    float duration;
};

class Model {
public:
    Model() : m_scratch(new Quarn3D_Database("scratch", 1.0f)) {}
    ~Model() { delete m_scratch; }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    Quarn3D_LightingMaterial* AddMaterial(const Material& m) {
        m_materials.push_back(m);
        return new Quarn3D_LightingMaterial(m_scratch, m.name.c_str(), int32_t(m.kind), m.ambient, m.diffuse,
                                            m.specular, m.power, m.flags);
    }
    int AddGroup(const std::string& name, int parent, const Vector3& at = {0, 0, 0}) {
        Matrix34 m = Matrix34Identity;
        m.SetRow(3, at);
        m_nodes.push_back({name, 0, parent, m, nullptr});
        return int(m_nodes.size()) - 1;
    }
    // A group with a whole frame: an oriented mount.
    int AddGroup(const std::string& name, int parent, const Matrix34& frame) {
        m_nodes.push_back({name, 0, parent, frame, nullptr});
        return int(m_nodes.size()) - 1;
    }
    Quarn3D_Mesh* AddMesh(const std::string& name, int parent, int* index = nullptr) {
        auto* mesh = new Quarn3D_Mesh(m_scratch, nullptr, name.c_str());
        m_nodes.push_back({name, 1, parent, Matrix34Identity, mesh});
        if (index) *index = int(m_nodes.size()) - 1;
        return mesh;
    }
    Quarn3D_Light* AddLight(const std::string& name, int parent, bool point, const Quarn3D_Color& color,
                            float range, float falloff, const Matrix34& m) {
        Quarn3D_Light* light =
            point ? static_cast<Quarn3D_Light*>(new Quarn3D_Point_Light(m_scratch, nullptr, name.c_str()))
                  : new Quarn3D_Directional_Light(m_scratch, nullptr, name.c_str());
        light->m_color = color;
        light->m_range = range;
        light->m_falloff = falloff;
        m_nodes.push_back({name, 2, parent, m, light});
        return light;
    }
    // Any node whose body writes its own record (a sprite node).
    int AddNode(const NodeSpec& node) {
        m_nodes.push_back(node);
        return int(m_nodes.size()) - 1;
    }
    void AddAnimation(const AnimationSpec& a) { m_animations.push_back(a); }
    NodeSpec& Node(int i) { return m_nodes[size_t(i)]; }

    // Records in the order given by order (node indices); serial ids are the
    // node indices plus one.
    void Write(Quarn3D_Stream& s, const std::vector<int>& order) const {
        s.SetVersion(Quarn3D_Stream::kCurrentVersion);
        s.WriteHeader();
        s.WriteU16(uint16_t(m_materials.size()));
        for (const Material& m : m_materials) {
            s.WriteString(m.name.c_str());
            s.WriteColor(m.ambient);
            s.WriteColor(m.diffuse);
            s.WriteColor(m.specular);
            s.WriteFloat(m.power);
            s.WriteU32(m.kind);
            s.WriteU32(m.flags);
        }
        s.WriteU16(uint16_t(order.size()));
        for (int i : order) {
            const NodeSpec& n = m_nodes[size_t(i)];
            s.WriteString(n.name.c_str());
            s.WriteU32(uint32_t(i + 1));
            s.WriteU16(n.type);
            s.WriteU32(uint32_t(n.parent + 1));
            s.WriteMatrix(n.matrix);
            if (n.body) n.body->Write(s);
        }
        s.WriteU16(uint16_t(m_animations.size()));
        uint32_t nextId = uint32_t(m_nodes.size()) + 1;
        for (const AnimationSpec& a : m_animations) {
            s.WriteString(a.target.c_str());
            s.WriteU32(nextId++);
            s.WriteU16(uint16_t(a.keys.size()));
            s.WriteFloat(a.duration);
            s.WriteU8(uint8_t(Quarn3D_AnimationData::TYPE_MATRIX));
            s.WriteU8(0);
            for (const Matrix34& k : a.keys) s.WriteMatrix(k);
        }
        s.WriteU32(nextId);
        s.WriteU16(0);
    }
    // Every node after its children (siblings in the order added), the
    // top-level node last. The reader puts each resolved child in front of
    // its siblings, so the first-added child ends up last in the child list:
    // level-of-detail nodes list their levels in that order.
    std::vector<int> ChildrenFirst() const {
        std::vector<int> order;
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i].parent < 0) PostOrder(int(i), order);
        return order;
    }

private:
    Quarn3D_Database* m_scratch;
    std::vector<Material> m_materials;
    std::vector<NodeSpec> m_nodes;
    std::vector<AnimationSpec> m_animations;

    void PostOrder(int node, std::vector<int>& order) const {
        for (size_t j = 0; j < m_nodes.size(); ++j)
            if (m_nodes[j].parent == node) PostOrder(int(j), order);
        order.push_back(node);
    }
};

// One flat-shaded vertex per face corner, so corners can be identity corners.
struct MeshBuilder {
    Quarn3D_Mesh* mesh;
    std::vector<std::vector<int>> groupFaces;  // per group, three vertex indices per face

    explicit MeshBuilder(Quarn3D_Mesh* m, int groups) : mesh(m), groupFaces(size_t(groups)) {}

    void Triangle(int group, const Vector3& a, const Vector3& b, const Vector3& c) {
        // Front faces wind so that (c - a) x (b - a) points out.
        const Vector3 n = Vector3Normalized(Vector3Cross(c - a, b - a));
        const Vector3 p[3] = {a, b, c};
        const Vector2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
        for (int k = 0; k < 3; ++k) {
            groupFaces[size_t(group)].push_back(int(mesh->positions.size()));
            mesh->positions.push_back(p[k]);
            mesh->normals.push_back(n);
            mesh->texCoords.push_back(uv[k]);
        }
    }
    void Quad(int group, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
        Triangle(group, a, b, c);
        Triangle(group, a, c, d);
    }
    // An axis-aligned box split n times along each edge, faces outward.
    void Box(int group, const Vector3& lo, const Vector3& hi, int n) {
        const Vector3 size = hi - lo;
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < n; ++j) {
                        auto at = [&](int ii, int jj) {
                            float c[3];
                            c[axis] = side ? (&hi.x)[axis] : (&lo.x)[axis];
                            c[u] = (&lo.x)[u] + (&size.x)[u] * float(ii) / float(n);
                            c[v] = (&lo.x)[v] + (&size.x)[v] * float(jj) / float(n);
                            return Vector3(c[0], c[1], c[2]);
                        };
                        if (side)
                            Quad(group, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
                        else
                            Quad(group, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                    }
                }
            }
        }
    }
    void Finish(const std::vector<Quarn3D_LightingMaterial*>& materials) {
        for (size_t g = 0; g < groupFaces.size(); ++g) {
            auto* group = new Quarn3D_FaceGroup();
            const std::vector<int>& f = groupFaces[g];
            group->SetFaceCount(int(f.size() / 3));
            // Each group has its own corners over the shared vertex arrays.
            for (size_t i = 0; i + 2 < f.size(); i += 3) {
                Quarn3D_FaceGroup::Face& face = group->faces[i / 3];
                for (int k = 0; k < 3; ++k) {
                    face.c[k] = int32_t(group->corners.size());
                    group->corners.push_back({f[i + size_t(k)], f[i + size_t(k)], f[i + size_t(k)]});
                }
            }
            group->AssignMaterials(g < materials.size() ? materials[g] : nullptr, nullptr);
            mesh->faceGroups.push_back(group);
        }
        // As a mesh node reads itself: stored normals, geometry built at load.
        mesh->flags = Quarn3D_SimpleMesh::FLAG_STORED_NORMALS | Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY;
    }
};

}  // namespace q3dcompose
