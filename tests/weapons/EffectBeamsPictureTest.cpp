// The sprite-drawn beams of the starter files drawn for real on llvmpipe at
// 256 x 256 through the ordnance pass: a clairvoyant link while it strikes,
// a warp-core overload and a psychonic blast, each a band of its record's
// colour and Radius between its two ends, compared with a committed
// reference (tests/weapons/reference; PALISADE_UPDATE_REFERENCES=1 rewrites
// it). A link past its life draws nothing.
#include <filesystem>
#include <string>

#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "render/ShaderFixture.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/OdfId.h"
#include "support/ReferencePicture.h"
#include "weapons/EffectBeams.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/TrackingBeams.h"

namespace {

constexpr int kSide = 256;

// The drawing pass draws only shots with a render instance; these carry a
// plain one and the ends a firing ship would give them.
template <class Base>
struct Placed : Base {
    template <class Record>
    explicit Placed(Record& record) : Base(record, false) {}
    ~Placed() override {
        delete this->m_instance;
        this->m_instance = nullptr;
    }
    void Place(const Vector3& from, const Vector3& to) {
        this->m_startPos = from;
        this->m_endPos = to;
        if (!this->m_instance) this->m_instance = new Quarn3D_Instance();
    }
};

class EffectBeamsPicture : public ShaderFixture {
protected:
    void TearDown() override {
        OrdnanceShutdown();
        if (m_gameOpen) {
            GameFeaturesGameClosePre();
            GameFeaturesGameClose();
        }
        ClearOrdnanceClassRegistries();
        GetGameObjectServices().showAll = nullptr;
        ItemCacheClear();
        if (m_engine) m_engine->SetCamera(nullptr);
        delete m_camera;
        ShaderFixture::TearDown();
    }
    static OrdnanceClass* Record(const char* name) {
        OdfId id;
        id.SetName(name);
        return OrdnanceClass::Find(id);
    }
    void OpenScene() {
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PALISADE_DATA_DIR) + "/textures"))
            m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
        m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
        for (const char* file :
             {"concord_link_beam.odf", "concord_warpcore_beam.odf", "skarn_psychonic_beam.odf"})
            m_tree.Write(std::string("odf/special_weapons/") + file,
                         ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/odf/special_weapons/" + file));
        Start(kSide, kSide);
        ItemCacheRebuild();
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        m_gameOpen = true;
        {
            Quarn3D_SpriteTableParser table;
            table.Parse(nullptr, "sprites.spr");
        }
        Quarn3D_Sprite* s = ordnance_kinds::FindSprite("beam");
        ASSERT_NE(s, nullptr);
        s->GetTexture()->EnsureLoaded();
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "EffectBeamsCamera");
        m_camera->SetViewportToDevice();
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        GetGameObjectServices().showAll = [] { return true; };
    }
    refpicture::Picture Draw() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        OrdnanceRenderAll(m_camera);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        return got;
    }
    static int Lit(const refpicture::Picture& p) {
        int lit = 0;
        for (uint32_t v : p.pixels) lit += v != 0;
        return lit;
    }

    Quarn3D_Camera* m_camera = nullptr;
    bool m_gameOpen = false;
};

TEST_F(EffectBeamsPicture, TheLinkTheOverloadAndTheBlastDrawTheirBands) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* linkRecord = dynamic_cast<ClairvoyantLinkClass*>(Record("concord_link_beam"));
    auto* coreRecord = dynamic_cast<WarpCoreOverloadClass*>(Record("concord_warpcore_beam"));
    auto* blastRecord = dynamic_cast<PsychonicBlastClass*>(Record("skarn_psychonic_beam"));
    ASSERT_TRUE(linkRecord && coreRecord && blastRecord);
    // Three bands across the view: the violet link high, the overload in
    // white-gold through the middle, the orange blast low.
    auto* link = new Placed<ClairvoyantLink>(*linkRecord);
    link->Init(nullptr, Matrix34Identity, nullptr, false);
    link->Place(Vector3(-9, 5, 30), Vector3(9, 6, 30));
    auto* core = new Placed<SpriteBeam>(*coreRecord);
    core->Init(nullptr, Matrix34Identity, nullptr, false);
    core->Place(Vector3(-9, -1, 30), Vector3(9, 1, 30));
    auto* blast = new Placed<PsychonicBlast>(*blastRecord);
    blast->Init(nullptr, Matrix34Identity, nullptr, false);
    blast->Place(Vector3(-9, -6, 30), Vector3(9, -5, 30));
    ASSERT_EQ(OrdnanceLockstepList().size(), 3u);

    const refpicture::Picture got = Draw();
    EXPECT_GT(Lit(got), 600);
    EXPECT_EQ(got.At(2, 2), 0u);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), 0u);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/effect_beams.tga");

    // The link's life spent, its band goes; the other two stay.
    link->m_lifeTimer = 0.0f;
    const int before = Lit(got);
    const int after = Lit(Draw());
    EXPECT_LT(after, before);
    EXPECT_GT(after, 300);
}

}  // namespace
