// A starter ship with a hull hole, a damage spot and a damage streak, drawn
// through the engine's real effects under the offscreen driver, read back
// and compared with its committed picture. PALISADE_UPDATE_REFERENCES=1
// writes the picture instead (after a deliberate change of the drawing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ShaderFixture.h"
#include "support/ReferencePicture.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 72;
const std::string kReference = std::string(PALISADE_SOURCE_DIR) + "/tests/render/reference/damaged_ship.ppm";

class DamagedShipPictureTest : public ShaderFixture {
protected:
    void Draw(Quarn3D_Instance& ship, Quarn3D_Camera* camera) {
        ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF101018u, 1.0f, 0);
        ship.Render(camera, nullptr);
        Dev()->EndScene();
    }
};

}  // namespace

TEST_F(DamagedShipPictureTest, AHoledSpottedAndStreakedShipMatchesItsPicture) {
    for (const char* model : {"concord_cruiser", "damagespikes"})
        m_tree.Write(std::string("q3d/") + model + ".q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/" + model + ".q3d"));
    Start(kWidth, kHeight);
    Quarn3D_InitHullDamage();
    for (float& a : m_engine->m_ambient) a = 0.7f;

    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "DamagedShipCamera");
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    m_engine->m_device->SetCamera(camera);

    Quarn3D_Database* db = m_engine->AcquireDatabase("concord_cruiser", 1.0f);
    ASSERT_NE(db, nullptr);
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(db);
        // Broadside on, 80 units ahead, a little from above.
        Matrix34 place;
        Matrix34SetRotationEulerTranslation(place, 0.35f, 1.2f, 0.0f, 0.0f, 0.0f, 80.0f);
        ship.SetTransform(place);
        const std::vector<uint8_t> whole = ReadBackSettled(kWidth, kHeight, [&] { Draw(ship, camera); });

        // A hole where the hull faces the camera, and marks beside it.
        Quarn3D_Mesh* hull = nullptr;
        for (Quarn3D_Node* n = db->GetFirstNode(); n && !hull; n = db->GetNextNode(n))
            if (n->GetName() && std::string(n->GetName()) == "hull_lod0")
                hull = dynamic_cast<Quarn3D_Mesh*>(n);
        ASSERT_NE(hull, nullptr);
        // The hull point that faces the camera most.
        Vector3 toCamera;
        Matrix34::InverseRotateVector(toCamera, place, Vector3(0, 0, -1));
        Vector3 side = hull->positions[0];
        for (const Vector3& p : hull->positions)
            if (p.x * toCamera.x + p.y * toCamera.y + p.z * toCamera.z >
                side.x * toCamera.x + side.y * toCamera.y + side.z * toCamera.z)
                side = p;
        ship.ApplyHullDamage({}, side, 5.0f, toCamera * -1.0f);
        {
            std::lock_guard<std::recursive_mutex> guard(hull->lock);
            Quarn3D_SimpleMesh* copy = hull->FindInstanceCopy(&ship);
            ASSERT_NE(copy, nullptr) << "no hole was cut";
            copy->AddDamageSpot(side.x, side.y, side.z + 12.0f, 4.0f);
            copy->AddDamageStreak(side + Vector3(0, 1, -14), side + Vector3(0, -1, -8), 0.0f, 2.0f);
        }
        const std::vector<uint8_t> damaged = ReadBackSettled(kWidth, kHeight, [&] { Draw(ship, camera); });
        EXPECT_GT(refpicture::DifferingPixels(whole, damaged), 4) << "the damage does not show";

        refpicture::ExpectMatchesReference(kReference, damaged, kWidth, kHeight);
    }
    Quarn3D_ShutdownHullDamage();
    m_engine->SetCamera(previous);
    delete camera;
}

// Cut surfaces (chunk caps, crater walls) draw through the interior group:
// without its texture material it chooses no effect and draws nothing.
TEST_F(DamagedShipPictureTest, TheDamageInteriorGroupHasItsMaterialTextureAndEffect) {
    m_tree.Write("textures/chunkdamageinterior.tga",
                 ReadAll(std::string(PALISADE_DATA_DIR) + "/textures/chunkdamageinterior.tga"));
    Start(kWidth, kHeight);
    for (int pass = 0; pass < 2; ++pass) {
        Quarn3D_InitHullDamage();
        Quarn3D_FaceGroup* interior = Quarn3D_GetDamageInteriorFaceGroup();
        ASSERT_NE(interior, nullptr);
        Quarn3D_TextureMaterial* material = interior->GetTextureMaterial();
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->m_name, "damageInterior");
        EXPECT_EQ(material, Quarn3D_FindTextureMaterial(nullptr, "damageInterior"))
            << "opened again: one material";
        ASSERT_NE(interior->textures.diffuse, nullptr);
        EXPECT_STREQ(interior->textures.diffuse->GetName(), "chunkdamageinterior");
        EXPECT_NE(interior->GetRenderEffect(false), nullptr);
    }
    Quarn3D_ShutdownHullDamage();
}
