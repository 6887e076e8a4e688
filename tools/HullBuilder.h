// Closed, outward-facing hull surfaces for the content tools: tubes lofted
// through cross-sections along a path, rings, eight-cornered blocks. A
// surface collects triangles by face group and, when finished, shares a
// normal between faces meeting at a point within the smoothing angle (curved
// skins shade smoothly, creases stay hard), maps panel textures by the
// face's main axis and gives every corner a tangent frame for normal maps.
// Sines come from the deterministic maths, so the bytes never depend on the
// C library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/LDetMath.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"

namespace hull {

constexpr float kPi = 3.14159265f;

inline float Sin(float a) { return float(LDetMath::Sin(double(a))); }
inline float Cos(float a) { return float(LDetMath::Cos(double(a))); }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Len(const Vector3& v) { return std::sqrt(Dot(v, v)); }
inline Vector3 Unit(const Vector3& v) {
    const float l = Len(v);
    return l > 0.0f ? v * (1.0f / l) : Vector3(0, 0, 0);
}

// One cross-section of a tube: centre, the two half sizes across the
// path (side, up) and the shape: 2 is an ellipse, higher values square it
// off; sides > 0 makes a polygon of that many flat sides instead.
struct Section {
    Vector3 centre;
    float side, up;
    float exponent = 2.0f;
};

// The textures of a face group, by file name (without extension).
struct GroupTextures {
    std::string diffuse, normal, glow;
};

class Surface {
public:
    Surface(int groups, float smoothDegrees, float texelsPerUnit)
        : m_tris(size_t(groups)), m_smoothCos(Cos(smoothDegrees * kPi / 180.0f)), m_uvScale(texelsPerUnit) {}

    // Every point given afterwards is moved by this frame, then the
    // origin is taken away (surfaces of parts that sit on their own node).
    void SetFrame(const Matrix34& m) { m_frame = m; }
    void SetOrigin(const Vector3& origin) { m_origin = origin; }

    // A triangle turned so that its face points away from inside.
    void TriangleOut(int group, Vector3 a, Vector3 b, Vector3 c, Vector3 inside) {
        a = Place(a), b = Place(b), c = Place(c), inside = Place(inside);
        const Vector3 n = Vector3Cross(b - a, c - a);
        if (Dot(n, n) < 1e-12f) return;  // collapsed tips and rims
        if (Dot(n, (a + b + c) * (1.0f / 3.0f) - inside) < 0.0f) std::swap(b, c);
        m_tris[size_t(group)].push_back({a, b, c});
    }
    void QuadOut(int group, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                 const Vector3& inside) {
        TriangleOut(group, a, b, c, inside);
        TriangleOut(group, a, c, d, inside);
    }

    // A tube through the sections, closed at both ends; up is the direction
    // the sections' "up" half size points (kept square to the path).
    void Tube(int group, const std::vector<Section>& s, int segments, const Vector3& upHint) {
        const size_t n = s.size();
        if (n < 2) return;
        std::vector<std::vector<Vector3>> rings(n);
        for (size_t i = 0; i < n; ++i) {
            const Vector3 along = Unit(s[std::min(i + 1, n - 1)].centre - s[i > 0 ? i - 1 : 0].centre);
            const Vector3 side = Unit(Vector3Cross(upHint, along));
            const Vector3 up = Vector3Cross(along, side);
            for (int k = 0; k < segments; ++k) {
                float x, y;
                RingPoint(s[i], k, segments, &x, &y);
                rings[i].push_back(s[i].centre + side * x + up * y);
            }
        }
        for (size_t i = 0; i + 1 < n; ++i) {
            const Vector3 inside = (s[i].centre + s[i + 1].centre) * 0.5f;
            for (int k = 0; k < segments; ++k) {
                const int k1 = (k + 1) % segments;
                QuadOut(group, rings[i][size_t(k)], rings[i][size_t(k1)], rings[i + 1][size_t(k1)],
                        rings[i + 1][size_t(k)], inside);
            }
        }
        Cap(group, rings[0], s[0].centre, s[1].centre);
        Cap(group, rings[n - 1], s[n - 1].centre, s[n - 2].centre);
    }

    // A ring round the y axis: radius to the middle of its tube, the tube's
    // half sizes across (radial) and up (along y).
    void Ring(int group, float radius, float across, float up, float exponent, int around, int tube) {
        std::vector<std::vector<Vector3>> rings(static_cast<size_t>(around));
        for (int i = 0; i < around; ++i) {
            const float a = 2.0f * kPi * float(i) / float(around);
            const Vector3 out(Cos(a), 0.0f, Sin(a));
            const Section sec{Vector3(0, 0, 0), across, up, exponent};
            for (int k = 0; k < tube; ++k) {
                float x, y;
                RingPoint(sec, k, tube, &x, &y);
                rings[size_t(i)].push_back(out * (radius + x) + Vector3(0, y, 0));
            }
        }
        for (int i = 0; i < around; ++i) {
            const int i1 = (i + 1) % around;
            // The middle of the straight piece of tube between the two cuts.
            const float a0 = 2.0f * kPi * float(i) / float(around),
                        a1 = 2.0f * kPi * float(i1) / float(around);
            const Vector3 inside =
                (Vector3(Cos(a0), 0.0f, Sin(a0)) + Vector3(Cos(a1), 0.0f, Sin(a1))) * (radius * 0.5f);
            for (int k = 0; k < tube; ++k) {
                const int k1 = (k + 1) % tube;
                QuadOut(group, rings[size_t(i)][size_t(k)], rings[size_t(i)][size_t(k1)],
                        rings[size_t(i1)][size_t(k1)], rings[size_t(i1)][size_t(k)], inside);
            }
        }
    }

    // Eight corners as a box's: bit 0 of the index picks high x, bit 1 high
    // y, bit 2 high z. Tapered and sheared blocks, wings and fins.
    void Block(int group, const Vector3 (&c)[8]) {
        Vector3 inside(0, 0, 0);
        for (const Vector3& p : c) inside += p * 0.125f;
        static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (const auto& f : kFaces) QuadOut(group, c[f[0]], c[f[1]], c[f[2]], c[f[3]], inside);
    }
    void Box(int group, const Vector3& lo, const Vector3& hi) {
        Vector3 c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = Vector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        Block(group, c);
    }
    // A slab between two outlines of four points: a wing from root to tip.
    void Slab(int group, const Vector3& rootFront, const Vector3& rootBack, const Vector3& tipFront,
              const Vector3& tipBack, float rootThick, float tipThick) {
        const Vector3 c[8] = {rootBack - Vector3(0, rootThick, 0),  tipBack - Vector3(0, tipThick, 0),
                              rootBack + Vector3(0, rootThick, 0),  tipBack + Vector3(0, tipThick, 0),
                              rootFront - Vector3(0, rootThick, 0), tipFront - Vector3(0, tipThick, 0),
                              rootFront + Vector3(0, rootThick, 0), tipFront + Vector3(0, tipThick, 0)};
        Block(group, c);
    }

    int TriangleCount() const {
        size_t n = 0;
        for (const auto& g : m_tris) n += g.size();
        return int(n);
    }

    // Writes the surface into the mesh: shared vertices, one face group per
    // group with its materials and textures. Empty groups are left out.
    void Finish(Quarn3D_Mesh* mesh, const std::vector<Quarn3D_LightingMaterial*>& materials,
                Quarn3D_TextureMaterial* textureMaterial, const std::vector<GroupTextures>& textures,
                Quarn3D_Texture* (*texture)(const std::string&)) {
        // Face normals and every face at a point, in a fixed order.
        struct Face {
            Vector3 p[3];
            Vector3 n;
            int group;
        };
        std::vector<Face> faces;
        for (size_t g = 0; g < m_tris.size(); ++g)
            for (const Tri& t : m_tris[g]) {
                const Vector3 n = Unit(Vector3Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
                faces.push_back({{t.p[0], t.p[1], t.p[2]}, n, int(g)});
            }
        using Key = std::tuple<float, float, float>;
        std::map<Key, std::vector<int>> at;
        for (size_t f = 0; f < faces.size(); ++f)
            for (const Vector3& p : faces[f].p) at[Key(p.x, p.y, p.z)].push_back(int(f));
        std::map<std::tuple<Key, Key, float, float>, int> vertexIndex;
        std::vector<std::vector<int>> groupCorners(m_tris.size());
        std::vector<std::vector<Quarn3D_FaceGroup::TangentFrame>> groupFrames(m_tris.size());
        std::vector<std::vector<int>> groupFaces(m_tris.size());
        std::vector<std::map<int, int>> cornerOf(m_tris.size());
        for (const Face& f : faces) {
            int corner[3];
            for (int k = 0; k < 3; ++k) {
                const Vector3& p = f.p[k];
                Vector3 sum(0, 0, 0);
                for (int o : at[Key(p.x, p.y, p.z)])
                    if (Dot(faces[size_t(o)].n, f.n) >= m_smoothCos) sum += faces[size_t(o)].n;
                const Vector3 n = Unit(sum);
                // Panels are laid along the face's main axis.
                const float ax = std::fabs(f.n.x), ay = std::fabs(f.n.y), az = std::fabs(f.n.z);
                Vector3 u, v;
                if (ax >= ay && ax >= az)
                    u = Vector3(0, 0, f.n.x > 0 ? -1.0f : 1.0f), v = Vector3(0, -1, 0);
                else if (ay >= az)
                    u = Vector3(1, 0, 0), v = Vector3(0, 0, f.n.y > 0 ? -1.0f : 1.0f);
                else
                    u = Vector3(f.n.z > 0 ? 1.0f : -1.0f, 0, 0), v = Vector3(0, -1, 0);
                const float tu = Dot(p, u) * m_uvScale, tv = Dot(p, v) * m_uvScale;
                const auto key = std::make_tuple(Key(p.x, p.y, p.z), Key(n.x, n.y, n.z), tu, tv);
                auto found = vertexIndex.find(key);
                int index;
                if (found == vertexIndex.end()) {
                    index = int(mesh->positions.size());
                    vertexIndex[key] = index;
                    mesh->positions.push_back(p);
                    mesh->normals.push_back(n);
                    mesh->texCoords.push_back(Vector2(tu, tv));
                } else {
                    index = found->second;
                }
                const size_t g = size_t(f.group);
                auto c = cornerOf[g].find(index);
                if (c == cornerOf[g].end()) {
                    c = cornerOf[g].emplace(index, int(groupCorners[g].size())).first;
                    groupCorners[g].push_back(index);
                    const Vector3 t = Unit(u - n * Dot(n, u));
                    groupFrames[g].push_back({t, Vector3Cross(n, t)});
                }
                corner[k] = c->second;
            }
            // The engine's front faces wind the other way round.
            groupFaces[size_t(f.group)].insert(groupFaces[size_t(f.group)].end(),
                                               {corner[0], corner[2], corner[1]});
        }
        for (size_t g = 0; g < m_tris.size(); ++g) {
            if (groupFaces[g].empty()) continue;
            auto* group = new Quarn3D_FaceGroup();
            group->SetFaceCount(int(groupFaces[g].size() / 3));
            for (size_t i = 0; i < groupFaces[g].size(); i += 3) {
                Quarn3D_FaceGroup::Face& face = group->faces[i / 3];
                for (int k = 0; k < 3; ++k) face.c[k] = groupFaces[g][i + size_t(k)];
            }
            for (int v : groupCorners[g]) group->corners.push_back({v, v, v});
            group->tangentFrames = groupFrames[g];
            group->AssignMaterials(g < materials.size() ? materials[g] : nullptr, textureMaterial);
            if (g < textures.size() && texture) {
                const GroupTextures& t = textures[g];
                if (!t.diffuse.empty()) group->textures.diffuse = texture(t.diffuse);
                if (!t.normal.empty()) group->textures.normal = texture(t.normal);
                if (!t.glow.empty()) group->textures.glow = texture(t.glow);
            }
            mesh->faceGroups.push_back(group);
        }
        mesh->flags = Quarn3D_SimpleMesh::FLAG_STORED_NORMALS | Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY |
                      Quarn3D_SimpleMesh::FLAG_TANGENTS;
    }

private:
    struct Tri {
        Vector3 p[3];
    };

    Vector3 Place(const Vector3& p) const {
        Vector3 out;
        Matrix34::TransformPoint(out, p, m_frame);
        return out - m_origin;
    }
    static void RingPoint(const Section& s, int k, int segments, float* x, float* y) {
        // Start half a step round so flat-sided sections sit level.
        const float a = 2.0f * kPi * (float(k) + 0.5f) / float(segments);
        const float c = Cos(a), sn = Sin(a);
        if (s.exponent == 2.0f) {
            *x = s.side * c, *y = s.up * sn;
            return;
        }
        const float e = 2.0f / s.exponent;
        *x = s.side * (c < 0 ? -1.0f : 1.0f) * float(LDetMath::Pow(std::fabs(double(c)), double(e)));
        *y = s.up * (sn < 0 ? -1.0f : 1.0f) * float(LDetMath::Pow(std::fabs(double(sn)), double(e)));
    }
    void Cap(int group, const std::vector<Vector3>& ring, const Vector3& centre, const Vector3& inward) {
        for (size_t k = 0; k < ring.size(); ++k)
            TriangleOut(group, centre, ring[k], ring[(k + 1) % ring.size()], inward);
    }

    std::vector<std::vector<Tri>> m_tris;
    float m_smoothCos;
    float m_uvScale;
    Matrix34 m_frame = Matrix34Identity;
    Vector3 m_origin{0, 0, 0};
};

}  // namespace hull
