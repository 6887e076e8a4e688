// Point lights: the glow levels of light.dat and their checks, the queue's
// distance, view and occlusion tests, a glow drawn where it projects, and
// the renderable manager's lists.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ShaderFixture.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_Sprite.h"
#include "render/RenderableManager.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Instance.h"
#include "support/LogCapture.h"

using namespace plat::gfx;

namespace {

// Writes the low byte first whatever the byte order of the host: 0x01020304 becomes 04 03 02 01.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// Copies the bits of the float unchanged, so 1.0 is stored as 0x3F800000, in bytes 00 00 80 3F.
void PutFloat(std::string& s, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(s, v);
}
// A light.dat of n records (all named name), size 2^k for record k.
std::string LightDat(int32_t n, int32_t base, int records, const char* name = "glowlevel") {
    std::string s;
    Put32(s, static_cast<uint32_t>(n));
    Put32(s, static_cast<uint32_t>(base));
    for (int k = 0; k < records; ++k) {
        char field[16] = {};
        std::strncpy(field, name, 16);
        s.append(field, 16);
        for (float f : {0.0f, 0.0f, 1.0f, 1.0f, float(1 << (k % 8))}) PutFloat(s, f);
    }
    return s;
}

bool Read(Quarn3D_PointLightManagerImp& m, const std::string& bytes) {
    return m.ReadLevels(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string and no
// error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collects the positions at which queued lights were drawn. The list is static because the
// callback is a plain function pointer with no object behind it, so StartWithCamera has to empty
// it for each test.
struct Calls {
    static std::vector<Vector3>& Positions() {
        static std::vector<Vector3> v;
        return v;
    }
    static void Record(void* payload, const Vector3& at) {
        // Queue wrote 1234 into the memory it got from AddLight; finding it here shows that the
        // payload reached the callback intact.
        EXPECT_EQ(*static_cast<int*>(payload), 1234);
        Positions().push_back(at);
    }
};

// Hides every segment that passes its sphere.
class Occluder : public Quarn3D_Instance {
public:
    bool RaycastSegment(const Vector3& start, const Vector3& end, float* fraction, Vector3*) override {
        return SegmentHitsInstanceSphere(this, m_localSphere.radius, start, end, fraction, nullptr);
    }
};

// Starts the engine with a chosen light.dat and a camera at the origin, then exposes the engine's
// own light manager. Tests queue lights through it and read from Calls what a flush has drawn.
class PointLightFixture : public ShaderFixture {
protected:
    // The files must be in the tree before Start, since the manager's levels are already in place
    // when it returns. The false case writes a header of 40 levels, which the reader refuses.
    void StartWithCamera(bool starterLevels = true) {
        if (starterLevels)
            m_tree.Write("misc/light.dat", ReadFile(std::string(PALISADE_DATA_DIR) + "/misc/light.dat"));
        else
            m_tree.Write("misc/light.dat", LightDat(40, 0, 32));  // too many levels
        m_tree.Write("textures/lightglow.tga",
                     ReadFile(std::string(PALISADE_DATA_DIR) + "/textures/lightglow.tga"));
        Start(64, 48);
        m_camera = new Quarn3D_Camera(nullptr, nullptr, "LightCamera");
        m_camera->SetViewportToDevice();
        // The far plane lies well beyond the light distances used here, up to 1000, so a light
        // dropped at 1000 is dropped by the distance limit and not by clipping.
        m_camera->SetFarPlane(5000.0f);
        m_camera->UpdateProjection();
        m_camera->SetTransform(Matrix34Identity);
        m_engine->SetCamera(m_camera);
        m_engine->m_device->SetCamera(m_camera);
        m_manager = static_cast<Quarn3D_PointLightManagerImp*>(m_engine->m_pointLightManager);
        Calls::Positions().clear();
    }
    // Tests put the addresses of local objects into the frame list, so it is emptied before the
    // engine shuts down. The engine may be null if a test failed before Start, and the ray switch
    // is global, so it is set back in either case.
    void TearDown() override {
        if (m_engine) {
            m_engine->m_frameInstances.clear();
            m_engine->SetCamera(nullptr);
        }
        bspRaycast = 1;
        ShaderFixture::TearDown();
    }
    // AddLight returns room for the payload, which the caller fills in before the flush hands it
    // to the callback.
    void Queue(const Vector3& at) {
        void* p = m_manager->AddLight(sizeof(int), &Calls::Record, at);
        ASSERT_NE(p, nullptr);
        *static_cast<int*>(p) = 1234;
    }
    Quarn3D_Camera* m_camera = nullptr;
    Quarn3D_PointLightManagerImp* m_manager = nullptr;
};

}  // namespace

TEST_F(EngineFixture, GlowLevelsFitTheGlowSizeAndBadFilesGiveNoLevels) {
    Open();
    Quarn3D_PointLightManagerImp m;
    ASSERT_TRUE(Read(m, LightDat(8, 2, 8)));
    EXPECT_EQ(m.GetLevelCount(), 8);
    // With base level 2, size 1 takes level 2. Size 3 rounds up to 4 = 2^2, two levels higher,
    // with scale 3 / 4 = 0.75. Below 1 the level goes down, 0.4 to level 1 and 0.2 to level 0, and
    // the scale is the size itself. Size 1000 stops at the last level, 7, with scale 1.
    const struct {
        float size;
        int level;
        float scale;
    } picks[] = {{3.0f, 4, 0.75f}, {0.2f, 0, 0.2f}, {1.0f, 2, 1.0f}, {0.4f, 1, 0.4f}, {1000.0f, 7, 1.0f}};
    for (const auto& p : picks) {
        // The start value of -1 is no valid result, so a scale that was never written would show
        // up.
        float scale = -1.0f;
        EXPECT_EQ(m.PickLevel(&scale, p.size), p.level) << p.size;
        EXPECT_FLOAT_EQ(scale, p.scale) << p.size;
    }
    ASSERT_NE(m.GetLevel(7), nullptr);
    EXPECT_EQ(m.GetLevel(7)->m_size, 128.0f);
    EXPECT_EQ(m.GetLevel(8), nullptr);
    // A base level of 0 is accepted here although it is not below the count; with levels present,
    // the case of 4 and 4 below is refused.
    EXPECT_TRUE(Read(m, LightDat(0, 0, 0)));  // no levels is a valid file
    EXPECT_EQ(m.GetLevelCount(), 0);

    std::string unterminated = LightDat(2, 0, 2);
    // Offset 8 + 36 skips the header and the first record, so the second record's name is filled
    // to its full 16 bytes with no room for a closing zero.
    std::memset(&unterminated[8 + 36], 'x', 16);
    const struct {
        std::string bytes;
        const char* why;
    } bad[] = {
        {LightDat(-1, 0, 32), "level count"}, {LightDat(33, 0, 33), "level count"},
        {LightDat(4, -1, 4), "base level"},   {LightDat(4, 4, 4), "base level"},
        {LightDat(4, 0, 3), "do not hold"},   {std::string("\x01\x00\x00", 3), "shorter than its header"},
        {unterminated, "not terminated"}};
    for (const auto& b : bad) {
        // A good file is read first, so the count of 0 afterwards shows that a refused file also
        // drops the levels loaded before it.
        ASSERT_TRUE(Read(m, LightDat(8, 2, 8)));
        HookRecorder::Clear();
        EXPECT_FALSE(Read(m, b.bytes)) << b.why;
        EXPECT_EQ(m.GetLevelCount(), 0) << b.why;
        EXPECT_TRUE(HookRecorder::WarnedWith(b.why)) << b.why;
    }
}

// A light is drawn when it is nearer than 1000, in view and not hidden by an instance of the
// current frame. The first part checks distance and view; the second places a sphere between the
// camera and one of two lights.
TEST_F(PointLightFixture, FlushTestsDistanceViewAndOcclusion) {
    StartWithCamera();
    ASSERT_EQ(m_manager->GetLevelCount(), 8);  // the starter light.dat
    ASSERT_NE(m_manager->GetGlowSprite(), nullptr);
    ASSERT_NE(m_manager->GetLevel(7)->m_texture, nullptr);
    EXPECT_EQ(m_manager->GetLevel(7)->m_texture->m_addressU, 3);
    EXPECT_EQ(m_manager->GetLevel(7)->m_size, 128.0f);
    Queue({0, 0, 1000});  // 1000^2 is not below the limit
    Queue({0, 0, 999});
    Queue({0, 0, -50});  // behind the camera
    m_manager->Flush();
    ASSERT_EQ(Calls::Positions().size(), 1u);
    EXPECT_EQ(Calls::Positions()[0].z, 999.0f);
    EXPECT_EQ(m_manager->QueuedCount(), 0);
    EXPECT_EQ(m_engine->m_device->m_depthFunction, 3);

    Occluder wall;
    wall.m_localSphere.radius = 20.0f;
    // The sphere has radius 20 and its centre at z 500. The segment to (0, 0, 900) goes through
    // that centre, while the one to (100, 0, 900) passes about 55 units away and stays clear.
    wall.m_transform.SetRow(3, {0, 0, 500});
    m_engine->m_frameInstances.push_back(&wall);
    const struct {
        int raycast;
        uint32_t flags;
        size_t drawn;
    } cases[] = {{1, 0, 1}, {0, 0, 2}, {1, 0x20, 2}};
    for (const auto& c : cases) {
        Calls::Positions().clear();
        bspRaycast = c.raycast;
        wall.m_flags = Quarn3D_Instance::FLAG_VISIBLE | c.flags;
        Queue({0, 0, 900});    // behind the wall
        Queue({100, 0, 900});  // beside it
        m_manager->Flush();
        EXPECT_EQ(Calls::Positions().size(), c.drawn) << c.raycast << " " << c.flags;
        if (c.drawn == 1) EXPECT_EQ(Calls::Positions()[0].x, 100.0f);
    }
    // The wall is a local object, so the frame list must drop its address before the test returns.
    m_engine->m_frameInstances.clear();

    // Disabled: sprite glows are not queued (direct draws still are).
    m_manager->SetEnabled(false);
    m_manager->AddSpriteLight(1.0f, Quarn3D_Color(1, 1, 1), {0, 0, 100});
    EXPECT_EQ(m_manager->QueuedCount(), 0);
    m_manager->SetEnabled(true);
    m_manager->AddSpriteLight(1.0f, Quarn3D_Color(1, 1, 1), {0, 0, 100});
    EXPECT_EQ(m_manager->QueuedCount(), 1);
    m_manager->Flush();
}

TEST_F(PointLightFixture, AGlowLandsAtItsProjectedPixel) {
    StartWithCamera();
    // The point is off centre on both axes, so a swapped sign in the projection would move the
    // glow to another part of the picture.
    const Vector3 at(-20.0f, 8.0f, 100.0f);
    const Vector2 screen = m_camera->ProjectToScreen(at);
    const int x = static_cast<int>(std::lround(screen.x)), y = static_cast<int>(std::lround(screen.y));
    ASSERT_GT(x, 2);
    // Keeping x below 30 puts the glow in the left half, so its mirror pixel at 63 - x falls in
    // the right half and can be checked for black.
    ASSERT_LT(x, 30);
    ASSERT_GT(y, 2);
    ASSERT_LT(y, 46);
    // Sprites draw textures that are on the device already.
    for (int i = 0; i < m_manager->GetLevelCount(); ++i) m_manager->GetLevel(i)->m_texture->EnsureLoaded();
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    m_manager->AddSpriteLight(1.0f, Quarn3D_Color(1, 1, 1), at);
    const uint64_t draws = Dev()->GetDrawCount();
    // The queued glow is drawn from the device's transparent pass here, not by a direct call to
    // Flush.
    m_engine->m_device->FlushTransparent(false);
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1);
    Dev()->EndScene();
    // The brightest pixel of the picture is the projected one; little else is lit.
    uint32_t best = 0;
    int bx = -1, by = -1, lit = 0;
    for (int py = 0; py < 48; ++py) {
        for (int px = 0; px < 64; ++px) {
            const uint32_t v = BackBufferPixel(Dev(), px, py) & 0xFFFFFF;
            lit += v != 0;
            // The comparison is strict, so the first of several equally bright pixels is kept and
            // a black one never wins. The search compares the low byte, while lit counts pixels
            // with any colour at all.
            if ((v & 0xFF) > best) best = v & 0xFF, bx = px, by = py;
        }
    }
    EXPECT_GT(best, 100u);
    EXPECT_NEAR(bx, x, 1);
    EXPECT_NEAR(by, y, 1);
    EXPECT_GT(lit, 4);
    // The picture has 64 * 48 = 3072 pixels, so fewer than 200 lit means a small spot and not a
    // filled screen.
    EXPECT_LT(lit, 200);
    EXPECT_EQ(BackBufferPixel(Dev(), 63 - x, y) & 0xFFFFFF, 0u);  // the mirror image stays black
}

// A refused light.dat leaves no levels and no glow sprite, yet lights can still be queued. The
// flush must then draw nothing and still empty the queue, or the entries would pile up from frame
// to frame.
TEST_F(PointLightFixture, WithoutLevelsAQueuedGlowDrawsNothing) {
    StartWithCamera(false);
    EXPECT_EQ(m_manager->GetLevelCount(), 0);
    EXPECT_EQ(m_manager->GetGlowSprite(), nullptr);
    EXPECT_TRUE(HookRecorder::WarnedWith("level count 40"));
    ASSERT_EQ(Dev()->BeginScene(), S_OK);
    m_manager->AddSpriteLight(1.0f, Quarn3D_Color(1, 1, 1), {0, 0, 100});
    EXPECT_EQ(m_manager->QueuedCount(), 1);
    const uint64_t draws = Dev()->GetDrawCount();
    m_manager->Flush();
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    EXPECT_EQ(m_manager->QueuedCount(), 0);
    Dev()->EndScene();
}

namespace {

// Counts its draws and reports its own destruction through a counter owned by the test, which
// stays readable after the object is gone.
class CountedInstance : public Quarn3D_Instance {
public:
    explicit CountedInstance(int* deaths) : m_deaths(deaths) {}
    ~CountedInstance() override { ++*m_deaths; }
    void Render(Quarn3D_Camera*, Quarn3D_DatabaseTraversalCallback*) override {
        ++m_draws;
        const Quarn3D_GraphicsEngine* e = Quarn3D_GraphicsEngine::Get();
        // True only if the engine's override is on during this draw and carries this instance's
        // colour; the test sets 77 to have a distinct value to match.
        m_sawOverride = e->m_colorOverrideOn && e->m_overrideColor[0] == m_overrideColor[0];
    }
    int* m_deaths;
    int m_draws = 0;
    bool m_sawOverride = false;
};

}  // namespace

// Follows four instances through both lists, with the death counter showing who deletes what: the
// caller deletes an instance it has removed, and the manager deletes inactive ones when drawing
// and the rest in its destructor.
TEST_F(EngineFixture, RenderableManagerKeepsCollectsAndDeletesItsInstances) {
    Open();
    int deaths = 0;
    {
        RenderableManager m;
        CountedInstance* a = new CountedInstance(&deaths);
        CountedInstance* b = new CountedInstance(&deaths);
        CountedInstance* c = new CountedInstance(&deaths);
        CountedInstance* d = new CountedInstance(&deaths);
        m.AddInstance(a, false);
        m.AddInstance(b, false);
        m.AddInstance(c, false);
        m.AddInstance(d, true);
        // The middle one goes: the last takes its slot.
        m.RemoveInstance(b);
        ASSERT_EQ(m.FirstList().size(), 2u);
        EXPECT_EQ(m.FirstList()[0], a);
        EXPECT_EQ(m.FirstList()[1], c);
        // A second removal only logs.
        LogCapture log;
        m.RemoveInstance(b);
        EXPECT_NE(log.Finish().find("Specified instance is not contained within either list to remove"),
                  std::string::npos);
        EXPECT_EQ(m.FirstList().size(), 2u);
        // Removal only takes the instance off the list, so deleting it is up to the caller, and
        // the count rises to 1 here.
        delete b;
        EXPECT_EQ(deaths, 1);

        // An inactive instance is deleted at its list's next draw, undrawn.
        a->m_active = false;
        c->m_overrideColor[0] = 77;
        // This call deletes a, so the pointer must not be used afterwards.
        m.RenderFirstList();
        EXPECT_EQ(deaths, 2);
        ASSERT_EQ(m.FirstList().size(), 1u);
        EXPECT_EQ(m.FirstList()[0], c);
        EXPECT_EQ(c->m_draws, 1);
        EXPECT_TRUE(c->m_sawOverride);
        EXPECT_FALSE(m_engine->m_colorOverrideOn);  // off again afterwards
        EXPECT_EQ(d->m_draws, 0);
        m.RenderSecondList();
        EXPECT_EQ(d->m_draws, 1);
        // The only one of a list removed: the list is empty.
        m.RemoveInstance(d);
        EXPECT_TRUE(m.SecondList().empty());
        // Added again so that the manager owns d once more and deletes it at the end of the block;
        // otherwise the final count would be 3.
        m.AddInstance(d, true);
        // A null instance is accepted and ignored.
        m.RenderInstance(nullptr);
    }
    // Destruction deleted the two left (c and d), each once.
    EXPECT_EQ(deaths, 4);
    EXPECT_NE(m_engine->m_renderableManager, nullptr);
}
