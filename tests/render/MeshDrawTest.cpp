// Meshes drawn through the device: buffers made through the engine's
// handles, bound by the technique's vertex format and drawn group by group.
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_MeshVB.h"
#include "scene/Quarn3D_SimpleMesh.h"

namespace {

// Runs meshes through the real device while the global mesh services are replaced with small local
// functions, so the vertex format and the effect lookups are fixed by the test. The fixture saves
// the service table in SetUp and puts it back in TearDown; between the two, MakeMesh builds a
// known mesh whose vertices, indices and draw calls can be counted by hand. The tests compare the
// device's draw counter before and after a render, check culling against the engine camera, and
// call the device directly with ranges that do not fit its buffers.
class MeshDrawTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A copy of the whole table, taken before the first override, so TearDown can undo every
        // override with one assignment.
        saved = Quarn3D_GetMeshServices();
        Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
        // One pass per effect, drawn with the position-normal-texture format.
        s.begin = [](Quarn3D_Effect*) { return 1; };
        s.techniqueVertexFormat = [](Quarn3D_Effect*) { return int(kPosNormTex1); };
        // The handle is only the address of the name. It must never be read as an effect, which
        // holds here because begin and techniqueVertexFormat ignore their argument.
        s.acquireEffect = [](const char* name) {
            return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>(name));
        };
        s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet&, uint32_t, bool) { return "diffuse"; };
        s.selfIlluminationEffect = []() {
            return reinterpret_cast<Quarn3D_Effect*>(const_cast<char*>("self"));
        };
        // Static, so that the address stays valid and non-null in every test; it stands for a
        // material but nothing may read through it as one.
        static int material = 0;
        s.defaultTextureMaterial = reinterpret_cast<Quarn3D_TextureMaterial*>(&material);
    }
    void TearDown() override {
        // The mesh goes before the lighting material it was built with. After the second reset
        // defaultLightingMaterial still points at the deleted material until the table is
        // restored, so nothing may draw in between.
        mesh.reset();
        lighting.reset();
        Quarn3D_GetMeshServices() = saved;
        EngineFixture::TearDown();
    }
    // Two groups: a quad of two faces and one triangle.
    void MakeMesh() {
        lighting = std::make_unique<Quarn3D_LightingMaterial>(nullptr, "DefaultForMeshDraw");
        Quarn3D_GetMeshServices().defaultLightingMaterial = lighting.get();
        mesh = std::make_unique<Quarn3D_SimpleMesh>();
        mesh->flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
        mesh->positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}};
        mesh->normals = {{0, 0, -1}};
        mesh->texCoords = {{0, 0}};
        auto* quad = new Quarn3D_FaceGroup;
        // The first number of a corner picks a position; the other two are 0 because there is just
        // one normal and one uv.
        quad->corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
        // Faces number the corners of their own group, not the mesh's positions, so each group
        // starts again from 0.
        quad->faces = {{{0, 3, 2}, {}, {}}, {{0, 2, 1}, {}, {}}};
        auto* tri = new Quarn3D_FaceGroup;
        tri->corners = {{0, 0, 0}, {4, 0, 0}, {1, 0, 0}};
        tri->faces = {{{0, 1, 2}, {}, {}}};
        mesh->faceGroups = {quad, tri};
        mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    }

    Quarn3D_MeshServices saved;
    std::unique_ptr<Quarn3D_SimpleMesh> mesh;
    std::unique_ptr<Quarn3D_LightingMaterial> lighting;
};

TEST_F(MeshDrawTest, GeometryBufferDrawsEachGroupAndSelfIlluminationTwice) {
    Open();
    ASSERT_EQ(Quarn3D_MeshVB::DynamicSetCount(), 1);
    MakeMesh();
    Quarn3D_MeshVB* vb = mesh->geometryBuffer;
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(vb->vertexBuffer, nullptr);
    ASSERT_NE(vb->indexBuffer, nullptr);
    // Corners are not shared between groups, even where they name the same position: 4 + 3 = 7
    // vertices. Three faces of three corners give 9 indices.
    EXPECT_EQ(vb->vertexCount, 7);
    EXPECT_EQ(vb->indexCount, 9);
    // The vertex buffer holds one vertex per corner: position, normal, uv.
    const auto* v = static_cast<const float*>(vb->vertexBuffer->Lock());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[8 * 5 + 0], 0.0f);  // the triangle's second corner: position 4
    // A vertex is 8 floats: three of position, three of normal, two of uv. Vertex 2 is the quad's
    // corner at (1, 1, 0), so float 17 is its y and float 21 the z of its normal.
    EXPECT_EQ(v[8 * 2 + 1], 1.0f);
    EXPECT_EQ(v[8 * 2 + 5], -1.0f);
    vb->vertexBuffer->Unlock();

    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    const uint64_t before = Dev()->GetDrawCount();
    mesh->Render(nullptr, nullptr);
    EXPECT_EQ(Dev()->GetDrawCount() - before, 2u);

    auto* lamp = new Quarn3D_LightingMaterial(nullptr, "LampForMeshDraw");
    // With bit 0x1 set the group is drawn a second time for self-illumination: one draw for the
    // quad plus two for the triangle makes 3.
    lamp->m_flags = 0x1;
    mesh->faceGroups[1]->SetLightingMaterial(lamp);
    const uint64_t again = Dev()->GetDrawCount();
    mesh->Render(nullptr, nullptr);
    EXPECT_EQ(Dev()->GetDrawCount() - again, 3u);  // the lamp group twice
    Dev()->EndScene();
    EXPECT_TRUE(HookRecorder::Errors().empty());
    // The mesh lives on until TearDown, so its group must let go of the lamp before the lamp is
    // deleted.
    mesh->faceGroups[1]->SetLightingMaterial(nullptr);
    delete lamp;
}

TEST_F(MeshDrawTest, MeshNodeCullsAgainstTheEngineCamera) {
    Open();
    auto* camera = new Quarn3D_Camera(nullptr, nullptr, "MeshDrawCamera");
    Quarn3D_Camera* previous = m_engine->SetCamera(camera);
    auto* node = new Quarn3D_Mesh(nullptr, nullptr, "MeshDrawNode");
    node->flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
    node->positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    node->normals = {{0, 0, -1}};
    node->texCoords = {{0, 0}};
    auto* g = new Quarn3D_FaceGroup;
    g->corners = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}};
    g->faces = {{{0, 1, 2}, {}, {}}};
    node->faceGroups = {g};
    node->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);

    // Render takes no transform here; the node's place comes from this shared scene matrix. Row 3
    // is the translation, so m[3][2] moves the node along z, and the matrix is set back to
    // identity at the end for later tests.
    Quarn3D_Scene().currentWorldView = Matrix34Identity;
    Quarn3D_Scene().currentWorldView.m[3][2] = -20.0f;  // behind the camera
    const uint64_t before = Dev()->GetDrawCount();
    node->Render();
    EXPECT_EQ(Dev()->GetDrawCount(), before);
    EXPECT_EQ(node->m_lastScreenSize, 0.0f);

    Quarn3D_Scene().currentWorldView.m[3][2] = 20.0f;  // in front
    node->Render();
    // The count from before the culled render still serves, since that render added nothing.
    EXPECT_EQ(Dev()->GetDrawCount() - before, 1u);
    EXPECT_GT(node->m_lastScreenSize, 0.0f);
    Dev()->EndScene();
    Quarn3D_Scene().currentWorldView = Matrix34Identity;
    m_engine->SetCamera(previous);
    delete node;
    delete camera;
}

TEST_F(MeshDrawTest, DeviceRefusesDrawsPastItsBuffers) {
    Open();
    plat::gfx::VertexBuffer* vbuf = nullptr;
    plat::gfx::IndexBuffer* ibuf = nullptr;
    // Room for exactly one triangle: 96 bytes at a stride of 32 are 3 vertices, and 6 bytes of
    // 16-bit indices are 3 indices.
    ASSERT_EQ(Dev()->CreateVertexBuffer(96, 0, 0, plat::gfx::POOL_MANAGED, &vbuf), plat::gfx::S_OK);
    ASSERT_EQ(Dev()->CreateIndexBuffer(6, 0, plat::gfx::FMT_INDEX16, plat::gfx::POOL_MANAGED, &ibuf),
              plat::gfx::S_OK);
    Dev()->SetStreamSource(0, vbuf, 0, 32);
    Dev()->SetIndices(ibuf);
    Dev()->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(kPosNormTex1));
    EXPECT_EQ(Dev()->DrawIndexedPrimitive(plat::gfx::PT_TRIANGLELIST, 0, 0, 3, 0, 1), plat::gfx::S_OK);
    EXPECT_EQ(Dev()->DrawIndexedPrimitive(plat::gfx::PT_TRIANGLELIST, 0, 0, 3, 0, 2),
              plat::gfx::D3DERR_INVALIDCALL);  // indices past the end
    EXPECT_EQ(Dev()->DrawIndexedPrimitive(plat::gfx::PT_TRIANGLELIST, 1, 0, 3, 0, 1),
              plat::gfx::D3DERR_INVALIDCALL);  // vertices past the end
    // Without indices two triangles need 6 vertices, and the buffer holds 3.
    EXPECT_EQ(Dev()->DrawPrimitive(plat::gfx::PT_TRIANGLELIST, 0, 2), plat::gfx::D3DERR_INVALIDCALL);
    // An index naming a vertex beyond the buffer.
    auto* idx = static_cast<uint16_t*>(nullptr);
    ASSERT_EQ(ibuf->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), plat::gfx::S_OK);
    idx[0] = 0;
    idx[1] = 1;
    // Valid vertices are 0 to 2, so 3 is the first one past the end. The draw below has the same
    // arguments as the accepted one above, which leaves the index value as the only reason to
    // refuse it.
    idx[2] = 3;
    ibuf->Unlock();
    EXPECT_EQ(Dev()->DrawIndexedPrimitive(plat::gfx::PT_TRIANGLELIST, 0, 0, 3, 0, 1),
              plat::gfx::D3DERR_INVALIDCALL);
    // The buffers are unbound before they are released, so the device is not left with them as its
    // current stream and indices.
    Dev()->SetStreamSource(0, nullptr, 0, 0);
    Dev()->SetIndices(nullptr);
    Dev()->SetVertexDeclaration(nullptr);
    vbuf->Release();
    ibuf->Release();
}

}  // namespace
