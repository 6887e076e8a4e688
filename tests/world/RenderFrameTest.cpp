// The battle's frame on llvmpipe: its steps and its scene's steps in order,
// the map camera's scene, a frame without a device presents nothing, the
// label places, the tenth label and the frame-rate line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "object/GameFeature.h"
#include "render/ShaderFixture.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "world/GameCamera.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "world/RenderFrame.h"

namespace {

// Runs battle frames and checks them in two ways: by the names of the steps a frame reports while
// it runs, and by the pixels it presents. Record, installed as the frame's trace in SetUp, appends
// each name to this list, and Steps splits the list into the frame's own steps and its scene's.
// Frame adds the light, runs one RenderFrame and, once Capture has been called, returns the
// picture. SetUp empties the list, but nothing empties it between two frames of one test. The
// label and frame-rate line tests at the end need no picture.
std::vector<std::string> s_steps;

// A world feature of the test: it draws its instance in the scene's feature step.
class PictureFeature : public GameFeature {
public:
    PictureFeature() { m_renderEnabled = 1; }
    const char* GetFeatureName() const override { return "PictureFeature"; }
    void Render(Quarn3D_Camera* camera, bool) override {
        // Null outside the picture test, so the feature draws nothing in the other tests' frames.
        if (s_instance) s_instance->Draw(camera, nullptr);
    }
    // Borrowed, not owned: it points at a local of a test, which must set it back to null before
    // that local is destroyed.
    static Quarn3D_Instance* s_instance;
};
Quarn3D_Instance* PictureFeature::s_instance = nullptr;
// Nothing here names this object again, yet the picture test relies on its Render being called, so
// it has to exist before a frame runs.
PictureFeature s_pictureFeature;
void Record(const char* step) { s_steps.push_back(step); }

// Returns the scene's steps or the frame's own, in the order reported. A scene step loses its
// six-character prefix, so "Scene.ClearDepth" becomes "ClearDepth". The bare "Scene" has no dot
// and counts as a step of the frame, as does any "Viewer." name. "DrawFrameRate" is left out of
// both lists.
std::vector<std::string> Steps(bool scene) {
    std::vector<std::string> out;
    for (const std::string& s : s_steps) {
        const bool inScene = s.rfind("Scene.", 0) == 0;
        if (scene == inScene && s != "DrawFrameRate") out.push_back(scene ? s.substr(6) : s);
    }
    return out;
}

class RenderFrameTest : public ShaderFixture {
protected:
    static constexpr int kWidth = 256, kHeight = 192;
    void SetUp() override {
        ShaderFixture::SetUp();
        m_tree.Write("q3d/varrak_cruiser.q3d",
                     ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/varrak_cruiser.q3d"));
        s_steps.clear();
        SetRenderFrameTrace(&Record);
    }
    void TearDown() override {
        SetRenderFrameTrace(nullptr);
        GetWorldRenderHooks() = WorldRenderHooks();
        DestroyMainCamera();
        // Still null in a test that never called Frame; deleting null does nothing.
        delete m_sun;
        ShaderFixture::TearDown();
    }
    Corvane_Camera& OpenWithCamera() {
        Start(kWidth, kHeight);
        Corvane_Camera* camera = CreateMainCamera(true);
        Matrix34 at;
        const Vector3 eye(55.0f, 35.0f, 75.0f);
        // The direction is the eye's position negated, so the camera looks from there straight at
        // the origin.
        Matrix34LookDirection(at, eye, eye * -1.0f);
        camera->SetTransform(at);
        return *camera;
    }
    std::vector<uint32_t> Frame(Corvane_Camera& camera) {
        // The frame clears its lights after the scene: the sun joins each one.
        if (!m_sun) {
            // Made on the first frame and kept for the later ones; TearDown deletes it.
            m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "TestSun");
            Matrix34LookDirection(m_sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, -0.45f));
        }
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        EXPECT_EQ(RenderFrame(camera), 0);
        // Without Capture the picture stays all zero, so tests that look only at the steps can
        // ignore the result.
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
        if (m_capture) EXPECT_TRUE(Dev()->GetPresentedPixels(pixels.data(), kWidth, kHeight));
        // Drops the top byte so that comparisons see the colour alone: 0xFFFF0000 becomes
        // 0x00FF0000.
        for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
        return pixels;
    }
    // Counts pixels, not the size of their difference. Both pictures must have the same size,
    // since the first one's length bounds the index into both.
    static int CountDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // Needs the device, so it comes after OpenWithCamera, and before the first frame whose pixels
    // are wanted.
    void Capture() {
        Dev()->SetPresentCapture(true);
        m_capture = true;
    }
    bool m_capture = false;
    Quarn3D_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix;
};

TEST_F(RenderFrameTest, TheFrameAndItsSceneRunTheirStepsInOrder) {
    Corvane_Camera& camera = OpenWithCamera();
    Frame(camera);
    const std::vector<std::string> frame = {
        "EngineUpdate",         "FrameTime",       "UpdateGameCamera", "Tick",      "FullScreenViewport",
        "BeginScene",           "NavGrid",         "AiDebugDraw",      "Scene",     "PostProcess",
        "DisplayViews",         "ClearLights",     "Displays",         "FrameRate", "Profiler",
        "MemoryAndTextEntries", "ChatAndGameType", "Present"};
    const std::vector<std::string> scene = {
        "ClearDepth", "LightsOff",  "Background",       "LightsOn",        "ObjectPasses",
        "SkyEffects", "Ordnance",   "SpecialEffects",   "Features",        "WarpStreaks",
        "Displays3D", "LatePasses", "SelectionEffects", "TerrainGeometry", "ReleaseLists"};
    // Whole lists are compared, so an added, dropped or repeated step fails as surely as a swapped
    // one.
    EXPECT_EQ(Steps(false), frame);
    EXPECT_EQ(Steps(true), scene);
    // The scene runs inside the frame's scene step.
    const auto at = [](const char* s) {
        // The index of the first report of a step. A name that was never reported gives the length
        // of the list, which is greater than any real index.
        return std::find(s_steps.begin(), s_steps.end(), s) - s_steps.begin();
    };
    EXPECT_LT(at("Scene"), at("Scene.ClearDepth"));
    EXPECT_LT(at("Scene.ReleaseLists"), at("PostProcess"));
    // The displays' own views come after the main scene has used its lists.
    EXPECT_LT(at("Scene.ReleaseLists"), at("DisplayViews"));
}

// The AI's debug view is drawn from the frame's step 8 (between the grid
// and the scene), for the AI's debug team in its debug mode.
TEST_F(RenderFrameTest, TheAiDebugViewIsDrawnAtItsStep) {
    Corvane_Camera& camera = OpenWithCamera();
    CreateGlobalAI();
    ASSERT_NE(GetGlobalAI(), nullptr);
    // One step on from a newly created AI's mode; the hook below is then expected to see mode 1.
    GetGlobalAI()->NextDebugMode();
    static std::vector<std::string>* s_calls = nullptr;
    std::vector<std::string> calls;
    // The lambda captures nothing, so it reaches this local through a static pointer. The same
    // trick serves the other tests that need a hook or trace to write to a local.
    s_calls = &calls;
    auto saved = GetStrategicAIServices().drawDebugView;
    static const void* s_camera = nullptr;
    GetStrategicAIServices().drawDebugView = [](const AI_Team&, int32_t mode, const void* viewCamera) {
        s_calls->push_back("view " + std::to_string(mode));
        s_camera = viewCamera;
        // Adds its own name to the trace, which places the drawing among the frame's steps.
        s_steps.push_back("AiDebugView");
    };
    Frame(camera);
    GetStrategicAIServices().drawDebugView = saved;
    DestroyGlobalAI();
    // One entry: the view is drawn once in the frame, for one team.
    EXPECT_EQ(calls, std::vector<std::string>{"view 1"});
    // The hook receives an untyped pointer, and converting to a base class may change the address,
    // so the camera is converted to Quarn3D_Camera first to compare like with like.
    EXPECT_EQ(s_camera, static_cast<const void*>(static_cast<Quarn3D_Camera*>(&camera)))
        << "the frame's camera";
    const auto at = [](const char* step) {
        return std::find(s_steps.begin(), s_steps.end(), step) - s_steps.begin();
    };
    // Directly after, with nothing between: AiDebugDraw is at index 7 and the view at 8. The
    // step's name is therefore reported before its work is done.
    EXPECT_EQ(at("AiDebugView"), at("AiDebugDraw") + 1);
    EXPECT_LT(at("AiDebugView"), at("Scene"));
}

// The distance fade is off for the background and, for the objects, as
// the game's setting says; the map camera's scene does the same.
TEST_F(RenderFrameTest, TheDistanceFadeFollowsTheSettingForTheObjectsOnly) {
    Corvane_Camera& camera = OpenWithCamera();
    static std::vector<std::string>* s_fade = nullptr;
    std::vector<std::string> fade;
    s_fade = &fade;
    // Takes the place of Record, so s_steps gets nothing during this test. The fade is read at the
    // moment a step is reported.
    SetRenderFrameTrace([](const char* step) {
        const std::string s = step;
        if (s == "Scene.Background" || s == "Scene.ObjectPasses" || s == "Viewer.Background" ||
            s == "Viewer.Interface")
            s_fade->push_back(s + (Quarn3D_GraphicsEngine::Get()->m_distanceFade ? " on" : " off"));
    });
    const int saved = cfgFADE_OUT_ENABLED;
    // Two settings, each with a tactical and a map frame, and two recorded steps per frame give
    // the eight expected entries.
    for (int setting : {1, 0}) {
        cfgFADE_OUT_ENABLED = setting;
        Frame(camera);
        g_cameraKind = CAMERA_KIND_MAP;
        Frame(camera);
        // The camera kind is a global, so it goes back before the next tactical frame and the next
        // test.
        g_cameraKind = CAMERA_KIND_TACTICAL;
    }
    cfgFADE_OUT_ENABLED = saved;
    SetRenderFrameTrace(&Record);
    const std::vector<std::string> expected = {
        "Scene.Background off", "Scene.ObjectPasses on",  "Viewer.Background off", "Viewer.Interface on",
        "Scene.Background off", "Scene.ObjectPasses off", "Viewer.Background off", "Viewer.Interface off"};
    EXPECT_EQ(fade, expected);
}

TEST_F(RenderFrameTest, TheMapCameraDrawsTheViewerSceneInstead) {
    Corvane_Camera& camera = OpenWithCamera();
    g_cameraKind = CAMERA_KIND_MAP;
    Frame(camera);
    g_cameraKind = CAMERA_KIND_TACTICAL;
    EXPECT_TRUE(Steps(true).empty()) << "no ordnance, feature or late pass in the map scene";
    EXPECT_NE(std::find(s_steps.begin(), s_steps.end(), "Viewer.Objects"), s_steps.end());
    // Adjacent in the trace: the map frame has no step between clearing the lights and the
    // displays.
    EXPECT_EQ(std::find(s_steps.begin(), s_steps.end(), "ClearLights") + 1,
              std::find(s_steps.begin(), s_steps.end(), "Displays"));
}

TEST_F(RenderFrameTest, AFrameWithoutADeviceDrawsAndPresentsNothing) {
    Quarn3D_GraphicsSettings settings;
    m_engine = new Quarn3D_GraphicsEngine("t", &settings);  // never initialised: no device
    Corvane_Camera* camera = CreateMainCamera(true);
    int displays = 0;
    static int* s_displays = nullptr;
    s_displays = &displays;
    GetWorldRenderHooks().drawDisplays = [](int32_t) { ++*s_displays; };
    EXPECT_NE(RenderFrame(*camera), 0);
    EXPECT_EQ(displays, 0);
    // The frame gives up at BeginScene: that step is still reported, and no later one is.
    EXPECT_EQ(s_steps.back(), "BeginScene");
    EXPECT_EQ(std::find(s_steps.begin(), s_steps.end(), "Present"), s_steps.end());
}

TEST_F(RenderFrameTest, TheObjectPassesAndTheInterfaceReachThePresentedPicture) {
    Corvane_Camera& camera = OpenWithCamera();
    Capture();
    const std::vector<uint32_t> empty = Frame(camera);
    // An empty battle: the cleared (black) background only.
    EXPECT_EQ(CountDiffering(empty, std::vector<uint32_t>(empty.size(), 0u)), 0);

    // A ship drawn in the 3D scene, lit, reaches the presented picture (the
    // bulkiest starter cruiser, for a good share of the frame).
    Quarn3D_Instance ship;
    ship.SetModel("varrak_cruiser");
    // The interface check below compares a pixel of two separate frames, so the ship should look
    // the same in both.
    ship.m_flags &= ~uint32_t(Quarn3D_Instance::FLAG_ANIMATION_CLOCK);
    PictureFeature::s_instance = &ship;
    Frame(camera);  // the model's pending load finishes
    const std::vector<uint32_t> withShip = Frame(camera);
    // 256 * 192 / 20 is 2457, so the ship must change more than about a twentieth of the picture.
    EXPECT_GT(CountDiffering(withShip, empty), kWidth * kHeight / 20) << "the ship covers too little";

    // The 2D interface draws over the 3D scene.
    GetWorldRenderHooks().drawDisplays = [](int32_t kind) {
        EXPECT_EQ(kind, CAMERA_KIND_TACTICAL);
        Quarn3D_GraphicsEngine::Get()->m_device->FillRect(Quarn3D_Rect{0.0f, 0.0f, 16.0f, 16.0f},
                                                          Quarn3D_Color{1.0f, 0.0f, 0.0f}, 1.0f);
    };
    const std::vector<uint32_t> withInterface = Frame(camera);
    // Pixel (8, 8) lies inside the 16 x 16 red square. Pixel (128, 100), checked next, lies
    // outside it and must keep the colour it had without the interface.
    EXPECT_EQ(withInterface[size_t(8) * kWidth + 8], 0x00FF0000u);
    EXPECT_EQ(withInterface[size_t(100) * kWidth + 128], withShip[size_t(100) * kWidth + 128]);
    // The feature outlives this test and the ship does not, so the pointer must not stay behind.
    PictureFeature::s_instance = nullptr;
}

TEST(LabelPlacementTest, TheNinePlacesAroundTheTarget) {
    const Rect2f target(100.0f, 200.0f, 40.0f, 20.0f);
    const Vector2 size(10.0f, 6.0f);
    // The target spans 100 to 140 across and 200 to 220 down. Left is 100 - 10 = 90 and above is
    // 200 - 6 = 194; centred, the label starts at 100 + (40 - 10) / 2 = 115 and 200 + (20 - 6) / 2
    // = 207.
    const float right = 140.0f, cx = 115.0f, left = 90.0f, cy = 207.0f, above = 194.0f, below = 220.0f;
    // Read with the row below, the places run: right of the target (middle, above, below), centred
    // above and below, left (above, below, middle), and last on the target itself.
    const float xs[9] = {right, right, right, cx, cx, left, left, left, cx};
    const float ys[9] = {cy, above, below, above, below, above, below, cy, cy};
    for (int i = 0; i < 9; ++i) {
        const Rect2f r = PlaceRectAt(target, size, i);
        EXPECT_FLOAT_EQ(r.x, xs[i]) << "index " << i;
        EXPECT_FLOAT_EQ(r.y, ys[i]) << "index " << i;
        EXPECT_FLOAT_EQ(r.width, 10.0f);
        EXPECT_FLOAT_EQ(r.height, 6.0f);
    }
}

TEST(LabelPlacementTest, LabelsTakeTheFirstFreePlaceAndTheTenthTheNinth) {
    // The label list is shared by the whole program, so a test starts by emptying it.
    EmptyLabelRects();
    const Rect2f target(100.0f, 100.0f, 40.0f, 40.0f);
    const Vector2 size(30.0f, 12.0f);
    for (int label = 0; label < 10; ++label) {
        const Rect2f r = ChooseLabelRect(target, size);
        if (label < 9) {
            const Rect2f expected = PlaceRectAt(target, size, label);
            EXPECT_FLOAT_EQ(r.x, expected.x) << "label " << label;
            EXPECT_FLOAT_EQ(r.y, expected.y) << "label " << label;
        } else {
            // All nine places are taken by now, so the tenth label lands on the last one, over the
            // ninth label.
            const Rect2f ninth = PlaceRectAt(target, size, 8);
            EXPECT_FLOAT_EQ(r.x, ninth.x);
            EXPECT_FLOAT_EQ(r.y, ninth.y);
        }
        // Choosing a place does not record it. Without this call every label would get place 0.
        AddLabelRect(r);
    }
    EXPECT_EQ(GetLabelRectCount(), 10);
    EmptyLabelRects();
    EXPECT_EQ(GetLabelRectCount(), 0);
    ReleaseLabelRects();
}

// Two labels already over the first place: the index moves on by two, past
// the second place (which overlaps neither) to the third.
TEST(LabelPlacementTest, TheIndexGrowsByTheNumberOfLabelsOverlapped) {
    EmptyLabelRects();
    const Rect2f target(100.0f, 100.0f, 40.0f, 40.0f);
    const Vector2 size(30.0f, 12.0f);
    // Place 0 is at (140, 114). Both labels there overlap it, so the index goes from 0 to 2, whose
    // place at (140, 140) starts below their lower edge at 126.
    AddLabelRect(PlaceRectAt(target, size, 0));
    AddLabelRect(PlaceRectAt(target, size, 0));
    const Rect2f r = ChooseLabelRect(target, size);
    const Rect2f third = PlaceRectAt(target, size, 2);
    EXPECT_FLOAT_EQ(r.x, third.x);
    EXPECT_FLOAT_EQ(r.y, third.y);
    ReleaseLabelRects();
}

TEST(FrameRateLineTest, TheLineMovesByOneLineUnlessTheRateIsUnmeasured) {
    Quarn3D_GraphicsSettings settings;
    auto* engine = new Quarn3D_GraphicsEngine("t", &settings);
    EXPECT_EQ(OverlayLineStart(false), 45);
    EXPECT_EQ(OverlayLineStart(true), 545);
    struct Case {
        float rate;
        bool editor;
        int expected;
    };
    // A measured rate moves the line by its height, 45 to 59 or 545 to 559; a rate of -1 leaves it
    // where it was.
    const Case cases[] = {
        {30.0f, false, 45 + 14}, {30.0f, true, 545 + 14}, {-1.0f, false, 45}, {-1.0f, true, 545}};
    for (const Case& c : cases) {
        engine->m_averageFrameRate = c.rate;
        int y = OverlayLineStart(c.editor);
        // Takes y by reference and moves it on. The engine is not passed, so the rate set above
        // has to reach the function through the global engine.
        DrawFrameRate(y, 14);
        EXPECT_EQ(y, c.expected) << "rate " << c.rate << (c.editor ? " editor" : "");
    }
    delete engine;
}

}  // namespace
