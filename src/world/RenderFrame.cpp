/*
 * Draws one complete frame of the battle view or the strategic map, and places the debug labels of
 * crafts. RenderFrame updates the engine and camera, opens the device scene, hands over to one of
 * two scene routines, then post-processes, draws the interface and overlays, and presents. The
 * scene routines share the installed hooks and the list of label rectangles, which each label
 * extends so that later ones can avoid it. Device and camera state (depth writes, point lights,
 * distance fade, clip planes) is switched between steps, so moving a step changes what it is drawn
 * with.
 */
#include "world/RenderFrame.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "terrain/NebulaInstance.h"
#include "core/LConfigValue.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_Shadow.h"
#include "render/RenderableManager.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "object/SensorSystem.h"
#include "scene/Quarn3D_Instance.h"
#include "services/GameClock.h"
#include "services/UserProfile.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialObjectEffect.h"
#include "world/SelectionEffects.h"
#include "world/SpaceBackground.h"
#include "world/TerrainGeometry.h"
#include "world/WarpStreaks.h"

LCONFIG_DEFINE_INT(g_bProfileDisplay, 0, false);
uint8_t g_scriptRealTime = 0;
uint8_t g_gridDebug = 0;

namespace {

WorldRenderHooks s_hooks;
RenderFrameTrace s_trace = nullptr;
// Grows by one with each label drawn and keeps its entries until EmptyLabelRects or
// ReleaseLabelRects runs. Entries left from an earlier frame would push new labels out of free
// places.
std::vector<Rect2f> s_labelRects;

void Trace(const char* step) {
    if (s_trace) s_trace(step);
}

Quarn3D_Device* Device() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

// The engine's distance-fade flag: off, or from the game's setting.
void SetDistanceFade(bool fromSetting) {
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get())
        engine->m_distanceFade = fromSetting && cfgFADE_OUT_ENABLED != 0;
}

void SetPointLights(bool on) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_pointLightManager) engine->m_pointLightManager->SetEnabled(on);
}

Quarn3D_Rect ViewportRect(const Quarn3D_Camera& camera) {
    const Rect2f& v = camera.GetViewport();
    return Quarn3D_Rect{v.x, v.y, v.width, v.height};
}

void ClearViewportDepth(const Quarn3D_Camera& camera) {
    // Resets depth to the far value inside the camera's viewport, so whatever is drawn next is not
    // hidden by what is already on screen.
    if (Quarn3D_Device* device = Device()) device->ClearDepthStencil(ViewportRect(camera), 1.0f);
}

Quarn3D_Font* NamedFont(const char* name) {
    FontHandle* handle = FindFontHandle(name);
    return handle ? handle->font : nullptr;
}

bool Overlaps(const Rect2f& a, const Rect2f& b) {
    // Rectangles that merely touch count as overlapping: with a at x 0, width 10, and b at x 10,
    // the test 10 < 10 fails and they are not separated.
    return !(a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y);
}

// The strategic map view keeps only planets, scrap and nebulas in 3D.
bool DrawnInMapView(const GameObject& o) { return o.IsPlanet() || o.IsScrap() || (o.m_kindFlags & 0x2000u); }

// The label test reads m_rendered after Render, so a craft that was not drawn gets no label, and
// neither does one the local team cannot see.
void DrawOneObject(GameObject& o, Corvane_Camera& camera, bool mapView, bool labels) {
    if (mapView && !DrawnInMapView(o)) return;
    o.Render(&camera);
    if (labels && o.IsCraft() && o.m_rendered && o.IsVisibleToLocalTeam()) DrawObjectLabel(o, camera);
}

// Sets the camera's clip planes to the pass's range and leaves them there, so later drawing
// inherits the planes of the last pass. Records without an object are skipped.
void DrawPass(const std::vector<VisibleObject*>& pass, const ClipRange& range, Corvane_Camera& camera) {
    camera.SetNearPlane(range.nearDistance);
    camera.SetFarPlane(range.farDistance);
    const bool mapView = IsStrategicMapView();
    const bool labels = GameCameraLabelsOn();
    for (VisibleObject* r : pass)
        if (r->object) DrawOneObject(*r->object, camera, mapView, labels);
    // The nebulas queued during the pass draw their clouds over it.
    DrawQueuedNebulas(&camera);
}

// Every special-object effect draws itself.
void RenderSpecialObjectEffects(Quarn3D_Camera& camera) { SpecialObjectEffect::RenderAll(&camera); }

// (0.25, 0.2, 0) as packed BGRA.
constexpr uint32_t kSensorCircleColour =
    0xFF000000u | (uint32_t(0.25f * 255.0f + 0.5f) << 16) | (uint32_t(0.2f * 255.0f + 0.5f) << 8);

// One map marker: a team-coloured square of at least 4 pixels half-side
// and, with a sensor, its scan circle.
void DrawMapMarker(GameObject& o, Corvane_Camera& camera) {
    Vector3 p;
    Matrix34::TransformPoint(p, o.GetPosition(), camera.GetViewMatrix());
    float s = camera.ProjectedSize(p, o.GetSphere().radius);
    // Written as a negated comparison so that a NaN size also becomes 4.
    if (!(s >= 4.0f)) s = 4.0f;
    if (camera.SphereInFrustum(p, s, true) == Quarn3D_Camera::OUTSIDE) return;
    const Vector2 c = camera.ProjectToScreen(o.GetPosition());
    if (Quarn3D_Device* device = Device()) {
        const Vector3 team = o.GetTeamColor();
        // The size is a half-side: a centre of (100, 50) with s = 4 gives a rectangle at (96, 46),
        // 8 pixels wide and high.
        device->DrawRectOutline(Quarn3D_Rect{c.x - s, c.y - s, 2.0f * s, 2.0f * s},
                                Quarn3D_Color{team.x, team.y, team.z});
    }
    // The sensor's scan radius as a screen circle, projected at the
    // object's depth.
    if (const auto* sensor = dynamic_cast<const SensorSystem*>(o.GetSystem(SYSTEM_SENSORS))) {
        const float radius = camera.ProjectedSize(p, sensor->GetRange());
        // The colour packs to 0xFF403300: 0.25 gives 64.25, cut to 0x40, and 0.2 gives 51.5, cut
        // to 0x33. A radius of zero or less draws no circle.
        if (radius > 0.0f) camera.DrawCircle2D(c, radius, 32, kSensorCircleColour, nullptr);
    }
    if (GameCameraLabelsOn() && o.IsCraft()) DrawObjectLabel(o, camera);
}

}  // namespace

WorldRenderHooks& GetWorldRenderHooks() { return s_hooks; }
void SetRenderFrameTrace(RenderFrameTrace trace) { s_trace = trace; }

int OverlayLineStart(bool editorMode) { return editorMode ? 545 : 45; }

void DrawFrameRate(int& lineY, int lineHeight) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || engine->m_averageFrameRate == -1.0f) return;
    // The line is taken before the font is looked up, so the caller's position advances even when
    // nothing can be printed.
    lineY += lineHeight;
    Trace("DrawFrameRate");
    Quarn3D_Font* font = NamedFont("default");
    if (!font) return;
    font->m_textColor = Quarn3D_Color{1.0f, 1.0f, 1.0f};
    font->m_textAlpha = 1.0f;
    font->Print(Vector2(5.0f, static_cast<float>(lineY)), "FPS = %.1f", engine->m_averageFrameRate);
}

int RenderFrame(Corvane_Camera& camera) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return 1;
    Trace("EngineUpdate");
    engine->Update();
    Trace("FrameTime");
    // Both clocks are in seconds here; the real-time one arrives in milliseconds and is scaled by
    // 0.001.
    const float time =
        g_scriptRealTime ? static_cast<float>(LTimeMilliseconds()) * 0.001f : GameClockGetTime();
    Trace("UpdateGameCamera");
    UpdateGameCamera(camera);
    Trace("Tick");
    // Returning here is possible because no device scene is open yet; once BeginScene has
    // succeeded, the function must run on to EndScene and EndFrame.
    if (const int error = engine->Tick(time)) return error;
    Trace("FullScreenViewport");
    camera.SetFullScreenViewport();
    Quarn3D_Device* device = engine->m_device;
    Trace("BeginScene");
    if (!device) return 1;
    if (const int error = device->BeginScene(&camera)) return error;
    Trace("NavGrid");
    if (g_gridDebug && engine->m_camera) DrawNavGrid(engine->m_camera);
    Trace("AiDebugDraw");
    // The debug team's AI views (presentation: they only read).
    if (const AI* ai = GetGlobalAI()) ai->DebugDraw(static_cast<Quarn3D_Camera*>(&camera));
    // The camera's own options win over the main view's defaults. They are copied, so a change
    // made while the scene draws does not affect this frame.
    const CameraRenderOptions options = camera.m_renderOptions ? *camera.m_renderOptions : g_mainViewShow;
    Trace("Scene");
    if (g_cameraKind == CAMERA_KIND_MAP)
        RenderViewerScene(camera, options, true);
    else
        RenderScene(camera, options, true);
    Trace("PostProcess");
    // Queued transparent draws go out before the 3D scene closes and post-processing runs. The
    // interface comes after both, so it is not post-processed.
    device->FlushTransparent(false);
    device->EndScene3D();
    device->BeginScenePlatform(&camera);
    device->RenderPostProcess();
    // The displays' own views: after the main scene has used its lists and
    // its post-processing is done, which they leave untouched.
    Trace("DisplayViews");
    if (s_hooks.renderDisplayViews) s_hooks.renderDisplayViews(g_cameraKind);
    Trace("ClearLights");
    // RenderViewerScene has already cleared the lights at its own end, so the map view skips it
    // here.
    if (g_cameraKind != CAMERA_KIND_MAP) engine->ClearLights();
    Trace("Displays");
    // The 2D displays must not write depth or be lit by point lights. Depth writes come back right
    // after them, but point lights stay off until RenderScene turns them on in a later frame.
    Quarn3D_Device::SetZWriteEnable(false);
    SetPointLights(false);
    if (s_hooks.drawDisplays) s_hooks.drawDisplays(g_cameraKind);
    Quarn3D_Device::SetZWriteEnable(true);
    Trace("FrameRate");
    // DrawFrameRate moves down one line before printing: a start of 45 and a line height of 12 put
    // the text at 57. Without the font the height is 0.
    int lineY = OverlayLineStart(g_pUserProfile && g_pUserProfile->IsEditorMode());
    Quarn3D_Font* font = NamedFont("default");
    const int lineHeight = font ? static_cast<int>(font->GetLineHeight()) : 0;
    if (FRAMERATE_DISPLAY != 0) DrawFrameRate(lineY, lineHeight);
    Trace("Profiler");
    if (g_bProfileDisplay && s_hooks.drawProfiler) s_hooks.drawProfiler();
    Trace("MemoryAndTextEntries");
    if (s_hooks.drawMemoryReport) s_hooks.drawMemoryReport();
    if (s_hooks.drawTextEntries) s_hooks.drawTextEntries();
    Trace("ChatAndGameType");
    if (s_hooks.drawChat) s_hooks.drawChat();
    // The game type's display: its texts beside their places, local only.
    if (GameType* type = GetGameType()) type->UpdateDisplay();
    Trace("Present");
    device->FlushTransparent(true);
    device->EndScene();
    device->EndFrame();
    // Released last, once the frame that may have used the shadows has ended.
    Quarn3D_FreeFrameShadows();
    return 0;
}

void RenderScene(Corvane_Camera& camera, const CameraRenderOptions& options, bool withInterface) {
    Trace("Scene.ClearDepth");
    ClearViewportDepth(camera);
    Trace("Scene.LightsOff");
    // The background is drawn without point lights or distance fade. Both are set again before the
    // objects, the fade only if the game's setting allows it.
    SetPointLights(false);
    SetDistanceFade(false);
    Trace("Scene.Background");
    if (!IsStrategicMapView()) DrawBackground(&camera, options.background != 0, options.stars != 0);
    Trace("Scene.LightsOn");
    SetPointLights(true);
    SetDistanceFade(true);
    Trace("Scene.ObjectPasses");
    // If there are objects, this leaves the near pass's clip planes on the camera, and the effects
    // below start from them.
    DrawObjectPasses(camera);
    Trace("Scene.SkyEffects");
    camera.DrawSkyEffects(GetGameCameraFrame().visible);
    Trace("Scene.Ordnance");
    if (options.ordnance != 0) OrdnanceRenderAll(&camera);
    Trace("Scene.SpecialEffects");
    RenderSpecialObjectEffects(camera);
    Trace("Scene.Features");
    GameFeaturesRender(&camera, withInterface);
    Trace("Scene.WarpStreaks");
    DrawWarpStreaks(&camera);
    Trace("Scene.Displays3D");
    if (withInterface && s_hooks.drawDisplays3D) s_hooks.drawDisplays3D(g_cameraKind);
    Trace("Scene.LatePasses");
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->RenderChunks();
    // Depth writes are off while the pending sprites are flushed, so they leave no depth that
    // would hide the particles drawn next. They must be on again for the steps that follow.
    Quarn3D_Device::SetZWriteEnable(false);
    if (Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch(); batch && batch->HasPending()) batch->Flush();
    Quarn3D_Device::SetZWriteEnable(true);
    Quarn3D_UpdateEngineParticles();
    Quarn3D_RenderParticleSystems();
    Quarn3D_RenderEngineParticles(&camera);
    Trace("Scene.SelectionEffects");
    // Drawn after the particles so that the marks lie over them; cutscenes show none.
    if (withInterface && g_cameraKind != CAMERA_KIND_CUTSCENE) DrawSelectionEffects(&camera);
    Trace("Scene.TerrainGeometry");
    GetTerrainGeometry().Draw(&camera);
    Trace("Scene.ReleaseLists");
    // Must stay last: the object passes and the sky effects above read the frame's lists.
    ReleaseFrameLists();
}

// The map's counterpart of RenderScene: one pass over the objects instead of far and near, with a
// marker for each drawn object. Point lights stay off throughout, while the far plane and distance
// fade are put back before the interface is drawn.
void RenderViewerScene(Corvane_Camera& camera, const CameraRenderOptions& options, bool withInterface) {
    Trace("Viewer.Clear");
    SetPointLights(false);
    ClearViewportDepth(camera);
    SetDistanceFade(false);
    Trace("Viewer.Background");
    DrawBackground(&camera, options.background != 0, options.stars != 0);
    // Objects on the map can lie far beyond the battle's range, so the far plane is widened until
    // the terrain geometry is drawn, then set to FAR_CLIPPING_PLANE.
    camera.SetFarPlane(STAR_FAR_CLIP_PLANE);
    Trace("Viewer.Objects");
    // Either source is enough: the object list may be empty while a current object exists.
    if (GameObject::GetFirst() || GameObject::GetCurrent()) {
        VisibleObjectList& visible = GetGameCameraFrame().visible;
        // Emptied first so that records from an earlier collection do not remain. The drawing
        // below walks the objects themselves and applies its own visibility test.
        visible.records.clear();
        CollectVisibleObjects(visible, camera);
        auto one = [&](GameObject& o) {
            // Objects hidden from the local team get neither model nor marker, so the map does not
            // give away their position.
            if ((o.m_kindFlags & Entity::KIND_OFF_MAP) || !o.IsVisibleToLocalTeam()) return;
            o.Render(&camera);
            if (o.m_rendered) DrawMapMarker(o, camera);
        };
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) one(*o);
        if (GameObject* current = GameObject::GetCurrent()) one(*current);
    }
    Trace("Viewer.TerrainGeometry");
    GetTerrainGeometry().Draw(&camera);
    camera.SetFarPlane(FAR_CLIPPING_PLANE);
    SetDistanceFade(true);
    Quarn3D_Device* device = Device();
    // Pushes out the scene's transparent draws first, so that the interface lands on top; the
    // second flush below does the same for the interface's own.
    if (device) device->FlushTransparent(true);
    Trace("Viewer.Interface");
    if (withInterface && g_cameraKind != CAMERA_KIND_CUTSCENE) {
        if (s_hooks.drawDisplays3D) s_hooks.drawDisplays3D(g_cameraKind);
        DrawSelectionEffects(&camera);
        if (device) device->FlushTransparent(true);
    }
    Trace("Viewer.ClearLights");
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->ClearLights();
}

// Draws distant objects first, then near ones over a fresh depth buffer. Each pass can thus use
// its own clip range, and depth values of the two ranges are never compared.
void DrawObjectPasses(Corvane_Camera& camera) {
    if (!GameObject::GetFirst() && !GameObject::GetCurrent()) return;
    GameCameraFrame& f = GetGameCameraFrame();
    DrawPass(f.farPass, f.farRange, camera);
    if (Quarn3D_Device* device = Device()) {
        // Must come before the depth clear: the far pass's transparent draws still need its depth
        // to be hidden correctly.
        device->FlushTransparent(true);
        ClearViewportDepth(camera);
    }
    DrawPass(f.nearPass, f.nearRange, camera);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_renderableManager) {
        // Runs once after both passes, so these lists are drawn with the near range's planes and
        // depth.
        engine->m_renderableManager->RenderFirstList();
        engine->m_renderableManager->RenderSecondList();
    }
}

Rect2f PlaceRectAt(const Rect2f& target, const Vector2& size, int index) {
    const float right = target.x + target.width;
    const float centredX = target.x + (target.width - size.x) * 0.5f;
    const float left = target.x - size.x;
    const float centredY = target.y + (target.height - size.y) * 0.5f;
    const float above = target.y - size.y;
    const float below = target.y + target.height;
    // Places 0 to 2 lie right of the target, 3 and 4 centred above and below, 5 to 7 left, and 8
    // on top of it. For a target at (100, 100) sized 40 by 20 and a label of 30 by 10, place 0 is
    // (140, 105) and place 3 is (105, 90).
    const float xs[9] = {right, right, right, centredX, centredX, left, left, left, centredX};
    const float ys[9] = {centredY, above, below, above, below, above, below, centredY, centredY};
    const int i = index < 0 ? 0 : (index > 8 ? 8 : index);
    return Rect2f{xs[i], ys[i], size.x, size.y};
}

Rect2f ChooseLabelRect(const Rect2f& target, const Vector2& size) {
    int index = 0;
    Rect2f candidate = PlaceRectAt(target, size, index);
    if (s_labelRects.empty()) return candidate;
    // The index grows by the number of placed labels the candidate
    // overlaps, so a crowded spot skips ahead.
    while (index < 9) {
        // If place 0 overlaps two labels, place 2 is tried next and place 1 is skipped. The index
        // rises by at least one per round, so there are at most nine tries, and the last candidate
        // is returned even if it overlaps.
        candidate = PlaceRectAt(target, size, index);
        int overlapped = 0;
        for (const Rect2f& placed : s_labelRects)
            if (Overlaps(candidate, placed)) ++overlapped;
        if (overlapped == 0) break;
        index += overlapped;
    }
    return candidate;
}

// Builds a four-line text, measures it, finds a free place around the object's bracket rectangle
// and records that place before printing.
void DrawObjectLabel(GameObject& object, Quarn3D_Camera& camera) {
    const char* shipClass = "";
    // The cast is valid for crafts alone, hence the check; other objects keep an empty class name.
    if (object.IsCraft()) shipClass = static_cast<CraftClass&>(object.GetClass()).GetShipClassName();
    const char* label = object.GetName();
    const char* race = object.m_race ? object.m_race->name : "";
    const char* name = object.GetDisplayName();
    std::string state;
    if (CraftProcess* process = GetCraftProcessOf(&object)) process->GetStatusText(state);
    // Longer text is cut to 511 characters plus the terminator by snprintf.
    char text[512];
    std::snprintf(text, sizeof text, "%s\n%s %s\n%s\n%s", label ? label : "", race,
                  shipClass ? shipClass : "", name ? name : "", state.c_str());
    Quarn3D_Font* font = NamedFont("tiny");
    Vector2 size(0.0f, 0.0f);
    // Without the font the size stays zero, yet a place is still chosen and recorded and the
    // status bars are still drawn.
    if (font) font->MeasureText(&size, text);
    Rect2f target{0.0f, 0.0f, 0.0f, 0.0f};
    // The selection display's bracket rectangle; without the display, the
    // same rectangle of this folder's selection effects.
    if (!s_hooks.bracketRect || !s_hooks.bracketRect(object, camera, &target))
        GetObjectScreenBracketRect(&camera, object, target, 1.0f);
    const Rect2f place = ChooseLabelRect(target, size);
    AddLabelRect(place);
    if (font) {
        const Vector3 team = object.GetTeamColor();
        font->m_textColor = Quarn3D_Color{team.x, team.y, team.z};
        font->m_textAlpha = 1.0f;
        // The text goes through "%s" so that a percent sign in a name is not read as a format.
        font->Print(Vector2(place.x, place.y), "%s", text);
    }
    // The bars start 2 pixels below the text and are not part of the recorded rectangle, so other
    // labels do not avoid them.
    if (s_hooks.drawStatusBars)
        s_hooks.drawStatusBars(object, Vector2(place.x, place.y + place.height + 2.0f));
}

void EmptyLabelRects() {
    s_labelRects.clear();
    // clear() keeps the storage for the next use; the reserve matters on first use and after
    // ReleaseLabelRects.
    if (s_labelRects.capacity() == 0) s_labelRects.reserve(4);
}
void AddLabelRect(const Rect2f& rect) { s_labelRects.push_back(rect); }
int32_t GetLabelRectCount() { return static_cast<int32_t>(s_labelRects.size()); }
// Swapping with an empty temporary gives the memory back, which clear() would not do.
void ReleaseLabelRects() { std::vector<Rect2f>().swap(s_labelRects); }
