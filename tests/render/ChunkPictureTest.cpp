// A starter ship broken into its generated chunks, drawn through the
// engine's real effects under the offscreen driver, read back and compared
// with its committed picture. The cut faces of every chunk draw through the
// damage-interior material: without it the debris would be open shells.
// PALISADE_UPDATE_REFERENCES=1 writes the picture instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ShaderFixture.h"
#include "support/ReferencePicture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "services/SRandom.h"
#include "support/ViewerAt.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 72;
const std::string kReference = std::string(PALISADE_SOURCE_DIR) + "/tests/render/reference/chunk_caps.ppm";

class ChunkPictureTest : public ShaderFixture {
protected:
    std::vector<uint8_t> Draw(Quarn3D_ChunkManager& manager) {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101018u, 1.0f, 0);
        manager.RenderAll();
        Dev()->EndScene();
        return refpicture::ReadBack(Dev(), kWidth, kHeight);
    }
};

}  // namespace

TEST_F(ChunkPictureTest, ChunkCapsDrawTheirInteriorMaterial) {
    const std::string data = PALISADE_DATA_DIR;
    for (const char* file :
         {"q3d/concord_cruiser.q3d", "q3d/damagespikes.q3d", "textures/chunkdamageinterior.tga"})
        m_tree.Write(file, ReadAll(data + "/" + file));
    int chunkFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(data + "/q3d/chunks"))
        if (e.path().filename().string().rfind("concord_cruiser_root", 0) == 0) {
            m_tree.Write("q3d/chunks/" + e.path().filename().string(), ReadAll(e.path().string()));
            ++chunkFiles;
        }
    ASSERT_GE(chunkFiles, 2) << "the starter chunks were not generated";
    Start(kWidth, kHeight);
    Quarn3D_InitHullDamage();
    for (float& a : m_engine->m_ambient) a = 0.7f;
    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "ChunkCamera");
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    m_engine->m_device->SetCamera(camera);

    Quarn3D_Database* db = m_engine->AcquireDatabase("concord_cruiser", 1.0f);
    ASSERT_NE(db, nullptr);
    db->AddRef();  // the test's own: the whole ship's instance gives one back
    db->GetRootNode()->SelectLODRecursive(0);
    Matrix34 place;
    Matrix34SetRotationEulerTranslation(place, 0.35f, 1.2f, 0.0f, 0.0f, 0.0f, 90.0f);
    std::vector<uint8_t> whole;
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(db);
        ship.SetTransform(place);
        whole = ReadBackSettled(kWidth, kHeight, [&] {
            EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
            Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101018u, 1.0f,
                         0);
            ship.Render(camera, nullptr);
            Dev()->EndScene();
        });
    }
    // The debris draws from the free generator: seeded, the picture repeats.
    SRandom free(11, false);
    SRandom* savedFree = g_freeRandom;
    g_freeRandom = &free;
    {
        Quarn3D_ChunkManager manager;
        const ViewerAt viewer(Vector3(0, 0, 0));
        manager.Shatter("concord_cruiser_root", db->GetRootNode(), place, place.GetRow(3), Vector3(),
                        Vector3(), nullptr, nullptr);
        ASSERT_EQ(manager.Count(), 1);
        // The hull breaks after the chunk delay; then the pieces part a
        // little, so their cut faces show.
        for (int i = 0; i < 200 && manager.LiveCount() < 3; ++i) {
            for (int k = 0; k < manager.Count(); ++k)
                if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                    if (e->waitingForSet) e->database->WaitForFragmentation();
            manager.Update(0.05f);
        }
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < manager.Count(); ++k)
                if (Quarn3D_DebrisChunk* e = manager.Entry(k))
                    if (e->waitingForSet) e->database->WaitForFragmentation();
            manager.Update(0.1f);
        }
        ASSERT_GT(manager.LiveCount(), 2);
        const std::vector<uint8_t> broken = ReadBackSettled(kWidth, kHeight, [&] { Draw(manager); });
        // Each frame draws the same: no face group keeps another's texture.
        EXPECT_LE(refpicture::DifferingPixels(broken, Draw(manager)), 0)
            << "the second frame looks different";

        // The cut faces show where the whole ship showed hull or space, in
        // the brown of the interior material (hull and space are grey and blue).
        int interior = 0;
        for (size_t i = 0; i + 2 < broken.size(); i += 3) {
            const int r = broken[i], g = broken[i + 1], b = broken[i + 2];
            const bool brown = r > b + 8 && r >= g;
            const bool wasBrown = whole[i] > whole[i + 2] + 8 && whole[i] >= whole[i + 1];
            interior += brown && !wasBrown ? 1 : 0;
        }
        EXPECT_GT(interior, 40) << "the cut faces do not show their material";

        refpicture::ExpectMatchesReference(kReference, broken, kWidth, kHeight);
        manager.ClearAll();
    }
    g_freeRandom = savedFree;
    db->Release();
    Quarn3D_ShutdownHullDamage();
    m_engine->SetCamera(previous);
    delete camera;
}
