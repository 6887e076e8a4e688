// Meshes drawn through the engine's real effects, textures and materials:
// a mesh built here, drawn with the starter "diffuse" effect and read back.
#include <gtest/gtest.h>

#include <string>

#include "ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"

namespace {

// Draws meshes with the real effects into a small back buffer and judges the result by single
// pixels. The picture tests follow one path: start the device, install a camera, build a mesh at z
// = 10 lit by its material's ambient colour, render it between BeginScene and EndScene, then
// project known points to the screen and read the pixels there. The engine's camera and the
// scene's world matrix are shared state, so these tests set both before drawing and put the
// earlier camera back before deleting their own. The remaining test loads a starter model and
// checks its mesh buffers without drawing.
class MeshPictureTest : public ShaderFixture {
protected:
    // The top byte is masked off, so a pixel cleared to 0xFF202040 compares equal to 0x202040.
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    // Shift 16 gives red, 8 green and 0 blue: for 0x202040 a shift of 16 yields 0x20, or 32.
    static int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
};

// One quad of two faces over four positions from first on.
Quarn3D_FaceGroup* Quad(int first) {
    auto* g = new Quarn3D_FaceGroup;
    // Only the corners depend on first: Quad(4) uses positions 4 to 7, while its faces still
    // number corners 0 to 3. Which side is the front follows from the order in which the caller
    // lists the positions.
    g->corners = {{first, 0, 0}, {first + 1, 0, 0}, {first + 2, 0, 0}, {first + 3, 0, 0}};
    g->faces = {{{0, 1, 2}, {}, {}}, {{0, 2, 3}, {}, {}}};
    return g;
}

}  // namespace

TEST_F(MeshPictureTest, TwoGroupsDrawInTheirOwnColoursWithTheDiffuseEffect) {
    Start(64, 48);
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // The tests with real effects rely on the services being wired once Start has run; a null
    // function here would crash further down instead of failing with a clear message.
    ASSERT_NE(s.acquireEffect, nullptr);
    ASSERT_NE(s.defaultTextureMaterial, nullptr);
    ASSERT_NE(s.findOrCreateTexture, nullptr);

    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "MeshPictureCamera");
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    // The earlier camera is kept because the new one is deleted at the end, and the engine must
    // not be left pointing at it.
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    m_engine->m_device->SetCamera(camera);

    // Lit by the materials' ambient colours alone: red on the left, green on
    // the right, a gap between them.
    Quarn3D_LightingMaterial red(nullptr, "MeshPictureRed");
    red.m_ambient = {1.0f, 0.0f, 0.0f};
    Quarn3D_LightingMaterial green(nullptr, "MeshPictureGreen");
    green.m_ambient = {0.0f, 1.0f, 0.0f};

    Quarn3D_SimpleMesh mesh;
    mesh.flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
    // Culling is off because both quads are wound away from the camera. For the left one, (P2 -
    // P0) x (P1 - P0) is (2.5, 2, 0) x (0, 2, 0), whose z is +5, while the camera looks from z =
    // 0; the default mode would drop it.
    mesh.cullMode = 0;
    const float z = 10.0f;
    mesh.positions = {{-3, -1, z},   {-3, 1, z},   {-0.5f, 1, z}, {-0.5f, -1, z},
                      {0.5f, -1, z}, {0.5f, 1, z}, {3, 1, z},     {3, -1, z}};
    mesh.normals = {{0, 0, -1}};
    // A single uv means that each whole quad samples one spot of the texture, so its colour is
    // even.
    mesh.texCoords = {{0.5f, 0.5f}};
    Quarn3D_FaceGroup* left = Quad(0);
    Quarn3D_FaceGroup* right = Quad(4);
    Quarn3D_Texture* white = s.findOrCreateTexture(nullptr, "pixel", s.defaultTextureLoadFlags);
    ASSERT_NE(white, nullptr);
    left->textures.diffuse = right->textures.diffuse = white;
    mesh.faceGroups = {left, right};
    left->SetLightingMaterial(&red);
    right->SetLightingMaterial(&green);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);

    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
    // With an identity world matrix the mesh's positions are world positions, the same coordinates
    // that are handed to ProjectToScreen below.
    Quarn3D_Scene().currentWorld = Matrix34Identity;
    mesh.Render(nullptr, nullptr);
    Dev()->EndScene();

    // Sample points: the quads span x from -3 to -0.5 and from 0.5 to 3, so their middles are at
    // -1.75 and 1.75. The point at x = 0 lies in the gap, and the one at y = 3 lies above the
    // quads' top edge at y = 1.
    const Vector2 l = camera->ProjectToScreen({-1.75f, 0.0f, z});
    const Vector2 r = camera->ProjectToScreen({1.75f, 0.0f, z});
    const Vector2 gap = camera->ProjectToScreen({0.0f, 0.0f, z});
    const Vector2 above = camera->ProjectToScreen({-1.75f, 3.0f, z});
    // Both samples must fall inside the 64 pixel wide picture before they are read.
    ASSERT_GT(int(l.x), 0);
    ASSERT_LT(int(r.x), 63);
    const uint32_t lc = Pixel(int(l.x), int(l.y));
    const uint32_t rc = Pixel(int(r.x), int(r.y));
    // The background has 32 in red and in green, so it would pass the "below 40" checks; it is the
    // "above 200" checks that prove a quad was drawn there.
    EXPECT_GT(Channel(lc, 16), 200) << std::hex << lc;
    EXPECT_LT(Channel(lc, 8), 40) << std::hex << lc;
    EXPECT_GT(Channel(rc, 8), 200) << std::hex << rc;
    EXPECT_LT(Channel(rc, 16), 40) << std::hex << rc;
    EXPECT_EQ(Pixel(int(gap.x), int(gap.y)), 0x202040u);
    EXPECT_EQ(Pixel(int(above.x), int(above.y)), 0x202040u);
    EXPECT_TRUE(HookRecorder::Errors().empty());

    // The materials are local objects, so the groups drop their pointers before these go out of
    // scope.
    left->SetLightingMaterial(nullptr);
    right->SetLightingMaterial(nullptr);
    m_engine->SetCamera(previous);
    delete camera;
}

// With the default cull mode a face is drawn from its front, the side of
// (P2 - P0) x (P1 - P0) that face planes and ray tests take as outside, and
// culled from behind.
TEST_F(MeshPictureTest, DefaultCullingDrawsFrontFacesAndDropsBackFaces) {
    Start(64, 48);
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "MeshCullCamera");
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    m_engine->m_device->SetCamera(camera);
    Quarn3D_LightingMaterial red(nullptr, "MeshCullRed");
    red.m_ambient = {1.0f, 0.0f, 0.0f};

    Quarn3D_SimpleMesh mesh;
    mesh.flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
    // The test is about the default mode, so it is confirmed rather than set.
    ASSERT_EQ(mesh.cullMode, 1);
    const float z = 10.0f;
    // Left quad: front toward the camera; right quad: front away from it.
    mesh.positions = {{-3, -1, z},   {-0.5f, -1, z}, {-0.5f, 1, z}, {-3, 1, z},
                      {0.5f, -1, z}, {0.5f, 1, z},   {3, 1, z},     {3, -1, z}};
    mesh.normals = {{0, 0, -1}};
    mesh.texCoords = {{0.5f, 0.5f}};
    Quarn3D_FaceGroup* group = Quad(0);
    // Both quads go into one group, so they share material, texture and cull mode, and only the
    // winding can tell them apart.
    group->corners.insert(group->corners.end(), {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}});
    group->faces.push_back({{4, 5, 6}, {}, {}});
    group->faces.push_back({{4, 6, 7}, {}, {}});
    group->textures.diffuse = s.findOrCreateTexture(nullptr, "pixel", s.defaultTextureLoadFlags);
    mesh.faceGroups = {group};
    group->SetLightingMaterial(&red);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    // The planes are left empty when the faces are made and are read after BuildBuffers. By the
    // rule above, face 0 gives (2.5, 2, 0) x (2.5, 0, 0) with z = -5, and face 2 gives (2.5, 2, 0)
    // x (0, 2, 0) with z = +5.
    const Plane& front = group->faces[0].plane;
    ASSERT_LT(front.c, 0.0f);  // faces the camera at the origin
    ASSERT_GT(group->faces[2].plane.c, 0.0f);

    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
    Quarn3D_Scene().currentWorld = Matrix34Identity;
    mesh.Render(nullptr, nullptr);
    Dev()->EndScene();

    const Vector2 l = camera->ProjectToScreen({-1.75f, 0.0f, z});
    const Vector2 r = camera->ProjectToScreen({1.75f, 0.0f, z});
    EXPECT_GT(Channel(Pixel(int(l.x), int(l.y)), 16), 200) << std::hex << Pixel(int(l.x), int(l.y));
    // The culled quad leaves the clear colour untouched.
    EXPECT_EQ(Pixel(int(r.x), int(r.y)), 0x202040u);
    EXPECT_TRUE(HookRecorder::Errors().empty());

    group->SetLightingMaterial(nullptr);
    m_engine->SetCamera(previous);
    delete camera;
}

// A model loaded with a device gets its meshes' buffers on load.
TEST_F(MeshPictureTest, StarterModelLoadedWithADeviceHasMeshBuffers) {
    const std::string model = ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/concord_cruiser.q3d");
    ASSERT_FALSE(model.empty());
    // The model has to be in the fixture's own tree before it is asked for by name.
    m_tree.Write("q3d/concord_cruiser.q3d", model);
    Start(64, 48);
    Quarn3D_Database* db = m_engine->AcquireDatabase("concord_cruiser", 1.0f);
    ASSERT_NE(db, nullptr);
    // Counted so that a model without mesh nodes fails the test instead of passing with nothing
    // checked.
    int meshes = 0;
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n))
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n)) {
            ++meshes;
            EXPECT_NE(mesh->geometryBuffer, nullptr) << n->GetName();
        }
    EXPECT_GT(meshes, 0);
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

// A damage spot darkens the hull around its centre and fades out towards
// its edge; the rest of the face keeps its colour.
TEST_F(MeshPictureTest, ADamageSpotDarkensOnlyItsOwnPlace) {
    Start(64, 48);
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "MeshSpotCamera");
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    m_engine->m_device->SetCamera(camera);
    Quarn3D_LightingMaterial red(nullptr, "MeshSpotRed");
    red.m_ambient = {1.0f, 0.0f, 0.0f};

    Quarn3D_SimpleMesh mesh;
    mesh.flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
    const float z = 10.0f;
    // Wound to face the camera, since the cull mode stays at its default: (8, 6, 0) x (8, 0, 0)
    // has z = -48.
    mesh.positions = {{-4, -3, z}, {4, -3, z}, {4, 3, z}, {-4, 3, z}};
    mesh.normals = {{0, 0, -1}};
    mesh.texCoords = {{0.5f, 0.5f}};
    Quarn3D_FaceGroup* group = Quad(0);
    group->textures.diffuse = s.findOrCreateTexture(nullptr, "pixel", s.defaultTextureLoadFlags);
    mesh.faceGroups = {group};
    group->SetLightingMaterial(&red);
    mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test, and it needs the
    // lambda to return void.
    auto draw = [&] {
        ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
        Quarn3D_Scene().currentWorld = Matrix34Identity;
        mesh.Render(nullptr, nullptr);
        Dev()->EndScene();
    };
    draw();
    const Vector2 centre = camera->ProjectToScreen({0.0f, 0.0f, z});
    // Half a unit inside the quad's corner and about 4.3 units from its centre, well out of the
    // spot's reach.
    const Vector2 corner = camera->ProjectToScreen({3.5f, 2.5f, z});
    const uint32_t clean = Pixel(int(centre.x), int(centre.y));
    ASSERT_GT(Channel(clean, 16), 200) << std::hex << clean;

    mesh.AddDamageSpot(0.0f, 0.0f, z, 0.5f);  // 2 units across after the decal scale
    // Without triangles for the spot, the second picture would just repeat the first.
    ASSERT_FALSE(mesh.spotTriangles.empty());
    draw();
    const uint32_t burnt = Pixel(int(centre.x), int(centre.y));
    EXPECT_LT(Channel(burnt, 16), 100) << std::hex << burnt;
    // The clean pixel was taken at the centre, yet it can be compared exactly: one normal, one uv
    // and ambient light give the whole face one colour.
    EXPECT_EQ(Pixel(int(corner.x), int(corner.y)), clean) << "away from the spot the face keeps its colour";
    EXPECT_TRUE(HookRecorder::Errors().empty());

    group->SetLightingMaterial(nullptr);
    m_engine->SetCamera(previous);
    delete camera;
}
