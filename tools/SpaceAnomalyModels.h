// The wormhole's and the nebulas' starter models, written by make_models:
//   "mwormhole": a ring (radius 1, tube 0.18) standing in the x-y plane
//       round a glowing face; the wormhole scales it (closed 10, open 50
//       by default), so its size is the scale;
//   "mnebula6": the nebulas' model, a group holding one sprite node
//       "cloud" (kind 3) that takes the shared nebula texture material;
//       the cloud itself is the nebula's particles.
// Only arithmetic goes into the shapes, so the bytes are the same on every
// machine. Included by make_models.cpp after TerrainModels.h.
#pragma once

#include <cmath>
#include <string>

#include "../tools/TerrainModels.h"

namespace anomaly_models {

using q3dcompose::MeshBuilder;
using q3dcompose::Model;

inline bool MakeWormhole(const std::string& folder) {
    Model model;
    Quarn3D_LightingMaterial* ring = model.AddMaterial(
        {"wormhole_ring", 1, {0.25f, 0.2f, 0.45f}, {0.55f, 0.45f, 0.95f}, {0.0f, 0.0f, 0.0f}, 8.0f, 1});
    Quarn3D_LightingMaterial* face = model.AddMaterial(
        {"wormhole_face", 1, {0.35f, 0.6f, 1.0f}, {0.4f, 0.75f, 1.0f}, {0.0f, 0.0f, 0.0f}, 8.0f, 1});
    const int root = model.AddGroup("mwormhole", -1);
    MeshBuilder r(model.AddMesh("ring", root), 1);
    const int around = 32, tube = 8;
    const float R = 1.0f, a = 0.18f;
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
    return terrain_models::WriteModel(folder + "/mwormhole.q3d", model);
}

inline bool MakeNebulaModel(const std::string& folder) {
    Model model;
    const int root = model.AddGroup("mnebula6", -1);
    static std::unique_ptr<terrain_models::SpriteNodeBody> s_cloud;
    s_cloud = std::make_unique<terrain_models::SpriteNodeBody>("cloud");
    model.AddNode({"cloud", 3, root, Matrix34Identity, s_cloud.get()});
    return terrain_models::WriteModel(folder + "/mnebula6.q3d", model);
}

inline bool MakeAnomalyModels(const std::string& folder) {
    return MakeWormhole(folder) && MakeNebulaModel(folder);
}

}  // namespace anomaly_models
