// The terrain's starter models, written by make_models:
//   "master", "master1" .. "master5", "master7": asteroid rocks (lumpy
//       spheres of 80 faces, each its own shape and size), each with a
//       sprite node "glint" (kind 3; the asteroid fields hide it);
//   "mblackhole": a dark core (radius 40) in a glowing accretion disc out
//       to 160, flat in the x-z plane;
//   "farvault_portal": a ring (radius 90, tube 12) standing in the x-y
//       plane round a flat face, its opening along z.
// Only arithmetic goes into the shapes, so the bytes are the same on every
// machine. Included by make_models.cpp inside its own namespace.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tools/Q3DComposer.h"

namespace terrain_models {

using q3dcompose::MeshBuilder;
using q3dcompose::Model;

// A node whose record body is an empty parameter string: a sprite node.
class SpriteNodeBody : public Quarn3D_Node {
public:
    explicit SpriteNodeBody(const char* name) : Quarn3D_Node(nullptr, nullptr, name) {}
    int32_t GetNodeType() const override { return QUARN3D_NODE_SPRITE; }
    void Write(Quarn3D_Stream& s) override { s.WriteString(""); }
};

inline bool WriteModel(const std::string& path, const Model& model) {
    Quarn3D_MemoryStream s;
    model.Write(s, model.ChildrenFirst());
    Quarn3D_BinaryFileStream out;
    if (out.OpenWrite(path.c_str()) != 0) {
        fprintf(stderr, "make_models: cannot write %s\n", path.c_str());
        return false;
    }
    out.WriteBlock(s.Bytes().data(), int(s.Bytes().size()));
    const bool ok = !out.Failed();
    out.Close();
    return ok;
}

// A fixed hash of three integers into [0, 1).
inline float Hash01(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xFFFFu) / 65536.0f;
}

// The twenty faces of an icosahedron, each split into four, on the unit sphere.
inline std::vector<Vector3> IcosphereTriangles() {
    const float p = 1.618034f;
    const Vector3 v[12] = {{-1, p, 0},  {1, p, 0},  {-1, -p, 0}, {1, -p, 0}, {0, -1, p},  {0, 1, p},
                           {0, -1, -p}, {0, 1, -p}, {p, 0, -1},  {p, 0, 1},  {-p, 0, -1}, {-p, 0, 1}};
    const int f[20][3] = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                          {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                          {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    std::vector<Vector3> out;
    for (const auto& t : f) {
        const Vector3 a = Vector3Normalized(v[t[0]]), b = Vector3Normalized(v[t[1]]),
                      c = Vector3Normalized(v[t[2]]);
        const Vector3 ab = Vector3Normalized(a + b), bc = Vector3Normalized(b + c),
                      ca = Vector3Normalized(c + a);
        const Vector3 tris[4][3] = {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}};
        for (const auto& tri : tris)
            for (const Vector3& q : tri) out.push_back(q);
    }
    return out;
}

// One rock: the sphere's points pushed in and out by a hash of their
// rounded direction (shared corners move together), stretched per axis.
inline bool MakeRock(const std::string& folder, const char* name, uint32_t seed, float radius) {
    Model model;
    Quarn3D_LightingMaterial* rock = model.AddMaterial(
        {"rock", 1, {0.22f, 0.2f, 0.18f}, {0.62f, 0.56f, 0.5f}, {0.0f, 0.0f, 0.0f}, 8.0f, 0});
    const int root = model.AddGroup(name, -1);
    MeshBuilder b(model.AddMesh(std::string(name) + "_mesh", root), 1);
    const Vector3 stretch(1.0f + 0.4f * Hash01(seed, 1, 2), 0.7f + 0.3f * Hash01(seed, 3, 4),
                          0.9f + 0.3f * Hash01(seed, 5, 6));
    auto shaped = [&](const Vector3& d) {
        const uint32_t kx = uint32_t(int32_t(std::lround(d.x * 1000.0f)) + 5000);
        const uint32_t ky = uint32_t(int32_t(std::lround(d.y * 1000.0f)) + 5000);
        const uint32_t kz = uint32_t(int32_t(std::lround(d.z * 1000.0f)) + 5000);
        const float r = radius * (0.75f + 0.4f * Hash01(kx + seed * 7919u, ky, kz));
        return Vector3(d.x * r * stretch.x, d.y * r * stretch.y, d.z * r * stretch.z);
    };
    const std::vector<Vector3> t = IcosphereTriangles();
    // The composer's faces wind so that (c - a) x (b - a) points out.
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        b.Triangle(0, shaped(t[i]), shaped(t[i + 2]), shaped(t[i + 1]));
    b.Finish({rock});
    // The bodies are written by the model and live as long as the tool.
    static std::vector<std::unique_ptr<SpriteNodeBody>> s_sprites;
    s_sprites.push_back(std::make_unique<SpriteNodeBody>("glint"));
    q3dcompose::NodeSpec glint{"glint", 3, root, Matrix34Identity, s_sprites.back().get()};
    glint.matrix.SetRow(3, Vector3(0.0f, radius, 0.0f));
    model.AddNode(glint);
    return WriteModel(folder + "/" + name + ".q3d", model);
}

// A flat ring in the x-z plane between two radii, faces up and down.
inline void FlatRing(MeshBuilder& b, int group, float inner, float outer, int around) {
    for (int i = 0; i < around; ++i) {
        const float a0 = 6.2831853f * float(i) / float(around),
                    a1 = 6.2831853f * float(i + 1) / float(around);
        const Vector3 i0(std::cos(a0) * inner, 0, std::sin(a0) * inner),
            i1(std::cos(a1) * inner, 0, std::sin(a1) * inner);
        const Vector3 o0(std::cos(a0) * outer, 0, std::sin(a0) * outer),
            o1(std::cos(a1) * outer, 0, std::sin(a1) * outer);
        b.Quad(group, i0, i1, o1, o0);
        b.Quad(group, i0, o0, o1, i1);
    }
}

inline bool MakeBlackHole(const std::string& folder) {
    Model model;
    Quarn3D_LightingMaterial* core =
        model.AddMaterial({"void", 1, {0.0f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.04f}, {0.0f, 0.0f, 0.0f}, 4.0f, 0});
    Quarn3D_LightingMaterial* disc = model.AddMaterial(
        {"accretion", 1, {0.7f, 0.32f, 0.08f}, {0.9f, 0.45f, 0.12f}, {0.0f, 0.0f, 0.0f}, 4.0f, 0});
    const int root = model.AddGroup("mblackhole", -1);
    MeshBuilder c(model.AddMesh("core", root), 1);
    const std::vector<Vector3> t = IcosphereTriangles();
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        c.Triangle(0, t[i] * 40.0f, t[i + 2] * 40.0f, t[i + 1] * 40.0f);
    c.Finish({core});
    MeshBuilder d(model.AddMesh("disc", root), 1);
    FlatRing(d, 0, 55.0f, 160.0f, 32);
    d.Finish({disc});
    return WriteModel(folder + "/mblackhole.q3d", model);
}

// A torus ring of radius R and tube a round a two-sided disc, in the xy
// plane: the portal and the wormhole.
inline bool WriteRingWithFace(const std::string& path, const char* group,
                              const q3dcompose::Material& ringMaterial,
                              const q3dcompose::Material& faceMaterial, float R, float a) {
    Model model;
    Quarn3D_LightingMaterial* ring = model.AddMaterial(ringMaterial);
    Quarn3D_LightingMaterial* face = model.AddMaterial(faceMaterial);
    const int root = model.AddGroup(group, -1);
    MeshBuilder r(model.AddMesh("ring", root), 1);
    const int around = 32, tube = 8;
    auto at = [&](int i, int j) {
        const float u = 6.2831853f * float(i % around) / float(around);
        const float v = 6.2831853f * float(j % tube) / float(tube);
        const float k = R + a * std::cos(v);
        return Vector3(std::cos(u) * k, std::sin(u) * k, a * std::sin(v));
    };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) r.Quad(0, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
    r.Finish({ring});
    MeshBuilder f(model.AddMesh("face", root), 1);
    for (int i = 0; i < around; ++i) {
        const float u0 = 6.2831853f * float(i) / float(around),
                    u1 = 6.2831853f * float(i + 1) / float(around);
        const Vector3 p0(std::cos(u0) * R, std::sin(u0) * R, 0), p1(std::cos(u1) * R, std::sin(u1) * R, 0);
        f.Triangle(0, Vector3Zero, p0, p1);
        f.Triangle(0, Vector3Zero, p1, p0);
    }
    f.Finish({face});
    return WriteModel(path, model);
}

inline bool MakePortal(const std::string& folder) {
    return WriteRingWithFace(
        folder + "/farvault_portal.q3d", "farvault_portal",
        {"portal_ring", 1, {0.3f, 0.3f, 0.35f}, {0.7f, 0.75f, 0.85f}, {0.0f, 0.0f, 0.0f}, 8.0f, 0},
        {"portal_face", 1, {0.4f, 0.5f, 0.9f}, {0.5f, 0.7f, 1.0f}, {0.0f, 0.0f, 0.0f}, 8.0f, 1}, 90.0f,
        12.0f);
}

inline bool MakeTerrainModels(const std::string& folder) {
    struct Rock {
        const char* name;
        uint32_t seed;
        float radius;
    };
    const Rock rocks[] = {{"master", 11, 18.0f},  {"master1", 23, 14.0f}, {"master2", 37, 22.0f},
                          {"master3", 41, 12.0f}, {"master4", 59, 26.0f}, {"master5", 67, 16.0f},
                          {"master7", 83, 20.0f}};
    bool ok = true;
    for (const Rock& k : rocks) ok = ok && MakeRock(folder, k.name, k.seed, k.radius);
    return ok && MakeBlackHole(folder) && MakePortal(folder);
}

}  // namespace terrain_models
