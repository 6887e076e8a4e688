// A frame of 500 labelled buttons and 200 text labels drawn through the
// widgets (states, parent colours, localized labels, justification) against
// the bare sprite and glyph draws of the same quads and texts, on the
// offscreen device. Each frame waits for the driver. And the interface
// update of one input snapshot over 500 buttons and a scroll list of 200
// items against the same walk reading resolved control pointers only.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"

namespace {

// Times two comparisons: drawing a widget tree against direct sprite and font calls, and updating
// a tree against a plain walk over its components. Interface opens the engine and builds the drawn
// tree, while UpdateTree feeds the update from g_controlValues through an input hook. Each
// benchmark builds its fixture before its loop, so set-up stays out of the timings. The button
// grid's arithmetic is repeated in both fixtures and in the sprite baseline, and has to change in
// step for the pairs to stay comparable.
constexpr int kButtons = 500;
// Also the number of items in UpdateTree's list, so a change here moves both comparisons.
constexpr int kLabels = 200;

struct Interface : BenchEngine {
    Quarn3D_Camera* camera = nullptr;
    InterfaceConfiguration configuration;
    StandardContainer* root = nullptr;
    // Returns false before anything but the engine is touched. The pointers are still null then,
    // which the destructor relies on.
    bool Open() {
        settings.m_width = 1024;
        settings.m_height = 768;
        settings.m_multisample = 0;
        if (!OpenEngine()) return false;
        ItemCacheRebuild();
        camera = new Quarn3D_Camera(nullptr, nullptr, "InterfaceCamera");
        camera->SetViewportToDevice();
        camera->UpdateProjection();
        engine->SetCamera(camera);
        LoadFontSets(1024, 768);
        InterfaceConfiguration::Load(configuration, "gui_con.cfg", UILAYER_TACTICAL);
        root = new StandardContainer(nullptr);
        root->SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        for (int i = 0; i < kButtons; ++i) {
            auto* b = new StandardButton(root);
            // 20 columns 51 apart and 25 rows 20 apart: button 43 is in column 3, row 2, at (153,
            // 40). The last row ends at y = 498, above the labels, which start at 520.
            b->SetRegion(Rect2f(float(i % 20) * 51.0f, float(i / 20) * 20.0f, 48.0f, 18.0f));
            b->GetCurrentState().image = "button_norm";
            b->SetLabel("OK");
            root->AppendChild(b);
        }
        for (int i = 0; i < kLabels; ++i) {
            auto* t = new StandardPureTextCodeLabel(root);
            // Ten columns and 20 rows of 12, so the last row ends at 520 + 19 * 12 + 12 = 760,
            // inside the 768-high root.
            t->SetRegion(Rect2f(float(i % 10) * 100.0f, 520.0f + float(i / 10) * 12.0f, 96.0f, 12.0f));
            t->SetLabelKey("Label");
            root->AppendChild(t);
        }
        return true;
    }
    // The widgets go first, while the fonts and the engine still exist. The engine lets go of the
    // camera before it is deleted, and is tested because a failed Open can leave it null. The base
    // class is destroyed after this body, so engine is still usable here.
    ~Interface() {
        delete root;
        CloseDisplays();
        ReleaseFontSets();
        if (engine) engine->SetCamera(nullptr);
        delete camera;
        ItemCacheClear();
    }
};

void BM_WidgetFrame(benchmark::State& state) {
    Interface ui;
    if (!ui.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // One scene spans the whole loop, which keeps its begin and end out of the measured time.
    plat::gfx::GetD3DDevice()->BeginScene();
    for (auto _ : state) {
        ui.root->Draw();
        // Blocks until the driver has finished the frame; otherwise the loop would mostly time the
        // queueing of commands.
        glFinish();
    }
    plat::gfx::GetD3DDevice()->EndScene();
}
// Wall-clock time counts the wait in glFinish, which CPU time could miss. UseRealTime also appends
// "/real_time" to the name that main looks up.
BENCHMARK(BM_WidgetFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same quads through one engine sprite and the same texts
// through the font, with nothing of the widgets.
void BM_BareSpritesAndGlyphs(benchmark::State& state) {
    Interface ui;
    if (!ui.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // Sprite and font are looked up once, outside the loop, so the baseline pays for drawing and
    // not for finding resources.
    Quarn3D_Sprite* sprite = FindInterfaceSprite(nullptr, "button_norm");
    Quarn3D_Font* font = GetDefaultFontHandle() ? GetDefaultFontHandle()->font : nullptr;
    if (!sprite || !font) {
        state.SkipWithError("no sprite or font");
        return;
    }
    plat::gfx::GetD3DDevice()->BeginScene();
    for (auto _ : state) {
        for (int i = 0; i < kButtons; ++i) {
            // The same rectangle as the button of this index in Interface::Open.
            const Rect2f r(float(i % 20) * 51.0f, float(i / 20) * 20.0f, 48.0f, 18.0f);
            sprite->Draw(r.x, r.y, 0.0f, r.width, r.height);
            font->PrintInRect(r, 10, 0.0f, nullptr, "%s", "OK");
        }
        for (int i = 0; i < kLabels; ++i)
            font->PrintInRect(Rect2f(float(i % 10) * 100.0f, 520.0f + float(i / 10) * 12.0f, 96.0f, 12.0f), 8,
                              0.0f, nullptr, "%s", "Label");
        glFinish();
    }
    plat::gfx::GetD3DDevice()->EndScene();
}
BENCHMARK(BM_BareSpritesAndGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();

int32_t g_controlValues[8] = {};
// Stands in for the game's control lookup. A known name yields the address of its slot, so
// "right_click" gives &g_controlValues[2]; an unknown one yields null. The slots stay zero, so
// each update sees idle controls.
const int32_t* BenchControl(const char* name) {
    static const char* const kNames[] = {"left_click",  "left_hold",      "right_click",     "right_hold",
                                         "mouse_wheel", "cursorKey_Left", "cursorKey_Right", "okay"};
    for (int i = 0; i < 8; ++i)
        if (std::string(kNames[i]) == name) return &g_controlValues[i];
    return nullptr;
}

// The update's tree without a device: buttons in a grid, then one list.
struct UpdateTree {
    StandardContainer root{nullptr};
    StandardScrollList* list = nullptr;
    UpdateTree() {
        GetUIInputHooks().controlsGetPointer = BenchControl;
        // Comes after the hook is installed, so that the change is announced with BenchControl
        // already in place.
        UIControlsChanged();
        root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        for (int i = 0; i < kButtons; ++i) {
            auto* b = new StandardButton(&root);
            b->SetRegion(Rect2f(float(i % 20) * 51.0f, float(i / 20) * 20.0f, 48.0f, 18.0f));
            root.AppendChild(b);
        }
        list = new StandardScrollList(&root);
        list->SetRegion(Rect2f(40.0f, 600.0f, 400.0f, 40.0f));
        for (int i = 0; i < kLabels; ++i) list->AppendChild(new StandardComponent(list));
        root.AppendChild(list);
        GetUIFrameworkState().cursorContainer = &root;
        // The cursor at (300, 610) lies inside the list, which spans 40 to 440 by 600 to 640, and
        // below all the buttons.
        GetUIFrameworkState().cursorX = 300;
        GetUIFrameworkState().cursorY = 610;
    }
    // Puts default hooks back, so BenchControl does not stay installed after the benchmark.
    ~UpdateTree() { GetUIInputHooks() = UIInputHooks(); }
};

void BM_WidgetUpdate(benchmark::State& state) {
    UpdateTree tree;
    for (auto _ : state) {
        // Made anew in each iteration and alive until Update returns, so its scope covers the
        // entire walk.
        UIUpdateNow now;
        tree.root.Update(0.016f);
    }
}
BENCHMARK(BM_WidgetUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: the same components visited, each reading the controls an
// update reads through pointers resolved beforehand.
void BM_ResolvedControlWalk(benchmark::State& state) {
    UpdateTree tree;
    const int32_t* controls[8];
    for (int i = 0; i < 8; ++i) controls[i] = &g_controlValues[i];
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < tree.root.GetChildCount(); ++i) {
            StandardComponent* c = tree.root.GetChild(i);
            // Buttons and the list itself cycle through the first four controls: child 6 reads
            // slot 6 & 3 = 2.
            sum += c->IsVisible() + *controls[i & 3];
        }
        // The items sit in the list's inner container, not directly under root, and use slots 4 to
        // 7.
        for (int i = 0; i < tree.list->GetItemCount(); ++i)
            sum += tree.list->GetItemContainer()->GetChild(i)->IsVisible() + *controls[4 + (i & 3)];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ResolvedControlWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Each pair names the measured benchmark first and its baseline second. The names must match
    // the registered ones, suffix included.
    return RunWithRatioPairs(argc, argv,
                             {{"BM_WidgetFrame/real_time", "BM_BareSpritesAndGlyphs/real_time"},
                              {"BM_WidgetUpdate/real_time", "BM_ResolvedControlWalk/real_time"}},
                             40);
}
