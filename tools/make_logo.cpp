// Writes "logo.q3d", the game's emblem shown by the loading scene: a row of
// seven sharpened stakes of a palisade on a crossbar, in gold, flat-shaded.
// Only arithmetic goes into the geometry: the bytes are the same on every
// run.
//   make_logo <q3d folder>
#include <cstdio>
#include <string>
#include <vector>

#include "../tools/Q3DComposer.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_MeshServices.h"

namespace {

using namespace q3dcompose;

constexpr int kStakes = 7;
constexpr float kStakeWidth = 44.0f, kGap = 12.0f, kDepth = 24.0f;

// A stake: a box body with a four-sided point on top, faces outward.
void Stake(MeshBuilder& b, float x, float bottom, float top, float tip) {
    const float h = kStakeWidth * 0.5f, d = kDepth * 0.5f;
    b.Box(0, Vector3(x - h, bottom, -d), Vector3(x + h, top, d), 1);
    const Vector3 apex(x, top + tip, 0.0f);
    const Vector3 c[4] = {{x - h, top, -d}, {x + h, top, -d}, {x + h, top, d}, {x - h, top, d}};
    for (int i = 0; i < 4; ++i) b.Triangle(0, c[i], apex, c[(i + 1) % 4]);
}

bool Write(const std::string& path, const Model& model) {
    Quarn3D_MemoryStream s;
    model.Write(s, model.ChildrenFirst());
    Quarn3D_BinaryFileStream out;
    if (out.OpenWrite(path.c_str()) != 0) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", path.c_str());
        return false;
    }
    out.WriteBlock(s.Bytes().data(), int(s.Bytes().size()));
    const bool ok = !out.Failed();
    out.Close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo <q3d folder>\n");
        return 2;
    }
    Quarn3D_GetMeshServices().textureName = [](const Quarn3D_Texture* t) { return t->GetName(); };
    Quarn3D_GetMeshServices().textureLoadFlags = [](const Quarn3D_Texture*) { return 0u; };
    Quarn3D_CreateBuiltinMaterials();
    Quarn3D_GetMeshServices().textureMaterialName = [](const Quarn3D_TextureMaterial* m) {
        return m->m_name.c_str();
    };
    Model model;
    Quarn3D_LightingMaterial* gold = model.AddMaterial(
        {"logo_gold", 2, {0.35f, 0.28f, 0.1f}, {0.95f, 0.75f, 0.3f}, {1.0f, 0.9f, 0.6f}, 20.0f, 0});
    const int root = model.AddGroup("logo", -1);
    MeshBuilder b(model.AddMesh("stakes", root), 1);
    const float span = kStakes * kStakeWidth + (kStakes - 1) * kGap;
    for (int i = 0; i < kStakes; ++i) {
        const float x = -span * 0.5f + kStakeWidth * 0.5f + float(i) * (kStakeWidth + kGap);
        // The middle stake stands tallest.
        const int fromMiddle = i < kStakes / 2 ? kStakes / 2 - i : i - kStakes / 2;
        Stake(b, x, -120.0f, 80.0f - 14.0f * float(fromMiddle), 40.0f);
    }
    // The crossbar in front of the stakes.
    b.Box(0, Vector3(-span * 0.5f - 10.0f, -60.0f, -kDepth),
          Vector3(span * 0.5f + 10.0f, -36.0f, -kDepth * 0.5f), 1);
    b.Finish({gold});
    const bool ok = Write(std::string(argv[1]) + "/logo.q3d", model);
    Quarn3D_DestroyMaterials(nullptr);
    return ok ? 0 : 1;
}
