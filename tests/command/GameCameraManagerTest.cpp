// The camera manager: the current camera and its kind, the save block, the
// two switches between cameras, and the viewer position it hands the engine.
#include <filesystem>
#include <utility>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "CameraFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

class GameCameraManagerTest : public CameraWorld {
protected:
    void SetUp() override {
        CameraWorld::SetUp();
        // The process id in the name keeps test programs running at the same time from writing to
        // one another's file.
        m_path = (std::filesystem::temp_directory_path() / ("palisade_cameras_" + std::to_string(getpid())))
                     .string();
    }
    void TearDown() override {
        std::filesystem::remove(m_path);
        CameraWorld::TearDown();
    }
    // Succeeds only if the block reports success and the writer has not failed. The writer lives
    // just for this call, so a later LoadBlock opens the file anew.
    bool SaveBlock(bool binary) {
        FileWriterDisk w(m_path);
        w.SetBinary(binary);
        return SaveCameraManagerBlock(w) && !w.IsFailed();
    }
    // The file holds the camera block alone, so the reader is told the format and the save version
    // by hand. A test can read the same file as if it came from an older version.
    bool LoadBlock(bool binary, int32_t version = kSaveCurrentVersion) {
        FileReader r(m_path);
        r.SetBinary(binary);
        r.SetVersion(version);
        return LoadCameraManagerBlock(r);
    }
    GameCameraManager& Manager() { return GetGameCameraManager(); }
    std::string m_path;
};

TEST_F(GameCameraManagerTest, SetCurrentPublishesTheKindOfTheThreeCamerasOnly) {
    struct Case {
        GameCamera* camera;
        int32_t kind;
    } cases[] = {{&GetParabolicCamera(), CAMERA_KIND_PARABOLIC},
                 {&GetMapCamera(), CAMERA_KIND_MAP},
                 {&GetTacticalCamera(), CAMERA_KIND_TACTICAL}};
    for (const Case& c : cases) {
        Manager().SetCurrent(c.camera);
        EXPECT_EQ(g_cameraKind, c.kind);
        EXPECT_EQ(CurrentViewMode().cameraKind, c.kind) << "one value with the view's kind";
    }
    // A kind that none of the three cameras sets is put in first. If SetCurrent(nullptr) wrote any
    // kind, the value would change.
    g_cameraKind = CAMERA_KIND_CUTSCENE;
    Manager().SetCurrent(nullptr);
    EXPECT_EQ(g_cameraKind, CAMERA_KIND_CUTSCENE) << "another camera leaves the kind";
    // The manager and the kind are global, so the tactical camera is made current again for the
    // next test.
    Manager().SetCurrent(&GetTacticalCamera());
}

TEST_F(GameCameraManagerTest, TextAndBinarySavesLoadBackAndAMapViewSaveLoadsTactical) {
    for (bool binary : {false, true}) {
        // Each camera gets a different point, so a section loaded into the wrong camera would show
        // up in the matrices.
        GetMapCamera().LookAtPoint(Vector3(1234.0f, 0.0f, 2345.0f));
        GetParabolicCamera().LookAtPoint(Vector3(3000.0f, 0.0f, 3100.0f));
        GetTacticalCamera().LookAtPoint(Vector3(500.0f, 10.0f, 600.0f));
        GetTacticalCamera().Zoom(0.3f);
        // The tactical camera's matrix is read only after an Update, which brings it in line with
        // the new point and zoom. The null argument means that no scene node is moved.
        GetTacticalCamera().Update(nullptr);
        const Matrix34 map = GetMapCamera().GetMatrix(), parabolic = GetParabolicCamera().GetMatrix(),
                       tactical = GetTacticalCamera().GetMatrix();
        const float scale = GetTacticalCamera().GetScale();
        Manager().SetCurrent(&GetMapCamera());
        ASSERT_TRUE(SaveBlock(binary));
        // All three cameras are moved away from the saved state, so a match after the load has to
        // come from the file and not from values left in memory.
        GetMapCamera().Reset();
        GetParabolicCamera().Reset();
        GetParabolicCamera().LookAtPoint(Vector3Zero);
        GetTacticalCamera().Reset();
        GetTacticalCamera().LookAtPoint(Vector3Zero);
        GetTacticalCamera().Update(nullptr);
        ASSERT_TRUE(LoadBlock(binary)) << binary;
        // The block was saved with the map camera current, yet the tactical one becomes current on
        // loading. The map camera still gets its own values back.
        EXPECT_EQ(Manager().GetCurrent(), &GetTacticalCamera());
        EXPECT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
        EXPECT_EQ(GetTacticalCamera().GetScale(), scale);
        for (int r = 0; r < 4; ++r) {
            // The tolerance is 0 in the text format too, so numbers have to be written with enough
            // digits to read back exactly.
            ExpectNear(GetMapCamera().GetMatrix().GetRow(r), map.GetRow(r), 0.0f, "map");
            ExpectNear(GetParabolicCamera().GetMatrix().GetRow(r), parabolic.GetRow(r), 0.0f, "parabolic");
            ExpectNear(GetTacticalCamera().GetMatrix().GetRow(r), tactical.GetRow(r), 0.0f, "tactical");
        }
        // The parabolic camera current loads parabolic.
        Manager().SetCurrent(&GetParabolicCamera());
        ASSERT_TRUE(SaveBlock(binary));
        // The tactical camera is made current before the load, so the parabolic kind afterwards
        // can only come from the file.
        Manager().SetCurrent(&GetTacticalCamera());
        ASSERT_TRUE(LoadBlock(binary));
        EXPECT_EQ(g_cameraKind, CAMERA_KIND_PARABOLIC);
        Manager().SetCurrent(&GetTacticalCamera());
    }
}

TEST_F(GameCameraManagerTest, AFileBefore2190KeepsTheMapCamerasValues) {
    GetMapCamera().LookAtPoint(Vector3(100.0f, 0.0f, 100.0f));
    ASSERT_TRUE(SaveBlock(false));
    // The camera is moved after the save, so the two possible results differ: 100 if the map
    // section is read, the clamped or unclamped position near 7000 if it is not.
    GetMapCamera().LookAtPoint(Vector3(7000.0f, 0.0f, 7000.0f));
    const Vector3 kept = GetMapCamera().GetTargetPosition();
    // The same file is read twice and only the version given to the reader changes: 2189 leaves
    // the map section out and 2190 takes it in.
    ASSERT_TRUE(LoadBlock(false, 2189));
    ExpectNear(GetMapCamera().GetTargetPosition(), kept, 0.0f, "the map section is not read");
    ASSERT_TRUE(LoadBlock(false, 2190));
    ExpectNear(GetMapCamera().GetTargetPosition(), Vector3(100.0f, 0.0f, 100.0f), 0.0f, "read from 2190");
}

TEST_F(GameCameraManagerTest, TruncatedOrBadSectionsFailTheLoad) {
    for (bool binary : {false, true}) {
        ASSERT_TRUE(SaveBlock(binary));
        std::ifstream in(m_path, std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        {
            // The inner block closes the stream, so the shortened text is on disk before LoadBlock
            // opens the file.
            std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
            out << whole.substr(0, whole.size() - 12);  // the map camera's last field goes
        }
        EXPECT_FALSE(LoadBlock(binary)) << "truncated, binary " << binary;
    }
    // A zero scale, a non-finite field, a parabolic height outside its clamp
    // and a map zoom of 0 or less each fail their section.
    ASSERT_TRUE(SaveBlock(false));
    std::ifstream in(m_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Works on a copy of the saved text, so each case spoils one value and leaves the others good.
    // A key that is not found fails the test instead of passing unnoticed.
    auto spoilKey = [&](const char* key, const char* value) {
        std::string s = text;
        const size_t at = s.find(key);
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos) return s;
        // A key's value stands on the line after it, and lines end in a carriage return and a line
        // feed. The range replaced runs from just past the key's line feed up to the next carriage
        // return, so the line ending survives.
        const size_t start = s.find('\n', at) + 1, end = s.find('\r', start);
        s.replace(start, end - start, value);
        return s;
    };
    for (auto [key, value] :
         {std::pair{"scale", "0"}, std::pair{"shotYaw", "1e39"}, std::pair{"m_height", "5000"},
          std::pair{"zoomDist", "-1e39"}, std::pair{"zoomDist", "0"}, std::pair{"zoomDist", "-250"}}) {
        {
            // 1e39 is above the largest float, about 3.4e38, so it does not fit as a finite
            // number. The other values are finite and must be refused by their range.
            std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
            out << spoilKey(key, value);
        }
        EXPECT_FALSE(LoadBlock(false)) << key;
    }
}

TEST_F(GameCameraManagerTest, AStoredTargetHandleIsOnlyAKeyThatMayFindNothing) {
    TestObject* o = Target(Vector3(2000.0f, 0.0f, 2000.0f), 100.0f);
    ASSERT_NE(o, nullptr);
    GetTacticalCamera().LookAtObject(o);
    // The file keeps the target's handle. It is loaded twice, once while the object lives and once
    // after it has been removed.
    ASSERT_TRUE(SaveBlock(true));
    ASSERT_TRUE(LoadBlock(true));
    EXPECT_EQ(GetTacticalCamera().GetTargetObject(), o) << "the live object's handle finds it again";
    o->Remove();
    Cycle();
    ASSERT_TRUE(LoadBlock(true));
    EXPECT_EQ(GetTacticalCamera().GetTargetObject(), nullptr);
    // The load leaves the camera without an object to follow, and the next Update sets the handle
    // itself to 0.
    GetTacticalCamera().Update(&m_node);
    EXPECT_EQ(GetTacticalCamera().GetTargetHandle(), 0u) << "the first frame lets go of it";
}

TEST_F(GameCameraManagerTest, ToggleParabolicTacticalGoesBothWaysAndHandsOverTheTarget) {
    TestObject* o = Target(Vector3(2000.0f, 50.0f, 2000.0f), 100.0f);
    ASSERT_NE(o, nullptr);
    Manager().SetCurrent(&GetParabolicCamera());
    // The two directions hand over different things: from parabolic to tactical the target's
    // position, and from tactical to parabolic the object itself.
    GetParabolicCamera().LookAtObject(o);
    EXPECT_EQ(Manager().ToggleParabolicTactical(), &GetTacticalCamera());
    EXPECT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
    ExpectNear(GetTacticalCamera().GetTargetPosition(), Vector3(2000.0f, 50.0f, 2000.0f), 1e-3f,
               "the tactical camera looks at the old target point");
    GetTacticalCamera().LookAtObject(o);
    EXPECT_EQ(Manager().ToggleParabolicTactical(), &GetParabolicCamera());
    EXPECT_EQ(g_cameraKind, CAMERA_KIND_PARABOLIC);
    EXPECT_EQ(GetParabolicCamera().GetTargetObject(), o) << "the old target object is followed";
    Manager().SetCurrent(&GetTacticalCamera());
}

TEST_F(GameCameraManagerTest, TheStrategicMapToggleTransitionsAndIsRefusedInTheEditor) {
    GetTacticalCamera().LookAtPoint(Vector3(3000.0f, 0.0f, 3000.0f));
    GetTacticalCamera().Update(nullptr);
    // Eye and target are noted before the switch, because the transition has to start from where
    // the old camera stood.
    const Vector3 eye = GetTacticalCamera().GetEyePosition();
    const Vector3 target = GetTacticalCamera().GetTargetPosition();
    ToggleStrategicMapCamera();
    EXPECT_EQ(Manager().GetCurrent(), &GetMapCamera());
    EXPECT_EQ(g_cameraKind, CAMERA_KIND_MAP);
    EXPECT_TRUE(GetMapCamera().IsTransitionActive());
    ExpectNear(GetMapCamera().GetTargetPosition(), target, 0.0f, "target handed over");
    // The first Update places the node at the start of the transition. The small tolerance allows
    // for rounding in the matrix.
    GetMapCamera().Update(&m_node);
    ExpectNear(m_node.GetPosition(), eye, 1e-2f, "the transition starts at the old eye");
    // The refusal is tested while the map camera is current, so a toggle that still worked would
    // go back to the tactical camera and be noticed.
    m_profile.SetEditorMode(true);
    ToggleStrategicMapCamera();
    EXPECT_EQ(Manager().GetCurrent(), &GetMapCamera()) << "refused in editor mode";
    m_profile.SetEditorMode(false);
    ToggleStrategicMapCamera();
    EXPECT_EQ(Manager().GetCurrent(), &GetTacticalCamera());
}

TEST_F(GameCameraManagerTest, TheEngineViewerIsTheCurrentCamerasEye) {
    InstallViewerPositionProvider();
    GetTacticalCamera().LookAtPoint(Vector3(1500.0f, 20.0f, 2500.0f));
    GetTacticalCamera().Update(nullptr);
    ExpectNear(Quarn3D_GraphicsEngine::GetViewerPosition(), GetTacticalCamera().GetEyePosition(), 0.0f,
               "viewer");
    // The provider is shared by the whole program and would otherwise answer in later tests.
    // Without one, the viewer is at the origin.
    Quarn3D_GraphicsEngine::SetViewerPositionProvider(nullptr);
    ExpectNear(Quarn3D_GraphicsEngine::GetViewerPosition(), Vector3Zero, 0.0f, "no provider: the origin");
}

}  // namespace
