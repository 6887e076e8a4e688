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
    return terrain_models::WriteRingWithFace(
        folder + "/mwormhole.q3d", "mwormhole",
        {"wormhole_ring", 1, {0.25f, 0.2f, 0.45f}, {0.55f, 0.45f, 0.95f}, {0.0f, 0.0f, 0.0f}, 8.0f, 1},
        {"wormhole_face", 1, {0.35f, 0.6f, 1.0f}, {0.4f, 0.75f, 1.0f}, {0.0f, 0.0f, 0.0f}, 8.0f, 1}, 1.0f,
        0.18f);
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
