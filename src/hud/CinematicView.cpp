/*
 * Shows a second view of one ship, from behind and above, in a rectangle of a sliding panel, with
 * repair icons and a craft display that can be opened. PreLoad makes the view's own camera and
 * LoadContents the child controls; Update then picks the ship and keeps its handle, RenderHook
 * draws the scene into the rectangle, and Draw adds the background strip, buttons and icons. The
 * handle is looked up again at each use, so a ship that is gone gives no view. RenderHook borrows
 * the engine's camera and instance lists and must put them back for the main scene.
 */
#include "hud/CinematicView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LXML.h"
#include "core/Matrix34.h"
#include "hud/CraftDisplay.h"
#include "hud/RepairIcon.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/RenderableManager.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Instance.h"
#include "services/UserProfile.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// These two tables and m_icons share one index, so their order must stay the same.
const char* const kSystemNames[CinematicView::kSystems] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};
const char* const kGlyphs[CinematicView::kSystems] = {"sys_hull", "sys_shield", "sys_engine", "sys_sensor",
                                                      "sys_weapon"};
// The far plane while the view renders.
constexpr float kRenderFarPlane = 1000.0f;

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

GameObject* LiveCraftOf(EntityHandle handle) { return handle ? HandleToLiveCraft(handle) : nullptr; }

}  // namespace

CinematicView::CinematicView() {
    SetName("CinematicDisplay");
    Register(kLayers, kPriority);
}

CinematicView::~CinematicView() {
    FreeChildren();
    delete m_camera;
}

void CinematicView::FreeChildren() {
    DetachAllChildren();
    m_background = nullptr, m_infoButton = nullptr, m_hideButton = nullptr;
    for (RepairIcon*& icon : m_icons) icon = nullptr;
    // The craft displays are not appended as children, so they are deleted by hand. m_closing may
    // already be empty, as a closed display is set to go after its draw; deleting null does
    // nothing.
    delete m_craftDisplay;
    m_craftDisplay = nullptr;
    delete m_closing.Get();
    m_closing = nullptr;
}

const char* CinematicView::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    describer.DescribeRect("ViewArea", "The render area", m_viewArea);
    return "CinematicView";
}

void CinematicView::PreLoad() {
    m_active = true;
    if (!m_camera) {
        // A new camera may make itself the engine's current one: the main
        // camera stays current.
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        Quarn3D_Camera* current = engine ? engine->m_camera : nullptr;
        m_camera = new Corvane_Camera(nullptr, nullptr, "Cinematic");
        m_camera->m_renderOptions = &g_cinematicViewShow;
        if (engine && engine->m_camera != current) engine->SetCamera(current);
    }
    m_camera->SetNearPlane(CINEMATIC_NEAR_CLIPPING_PLANE);
    m_camera->SetFarPlane(CINEMATIC_FAR_CLIPPING_PLANE);
}

void CinematicView::LoadContents() {
    // Clears an earlier load, so that loading again does not double the children.
    FreeChildren();
    m_background = new StandardBackground(this);
    m_background->SetName("cinematicBackground");
    AppendChild(m_background);
    for (int32_t i = 0; i < kSystems; ++i) {
        m_icons[i] = new RepairIcon(this, i, true);
        char name[32];
        std::snprintf(name, sizeof name, "infoIcon%s", kSystemNames[i]);
        m_icons[i]->SetName(name);
        m_icons[i]->SetSprites(kGlyphs[i], kGlyphs[i], kGlyphs[i]);
        AppendChild(m_icons[i]);
    }
    MakeHideButton();
    // Both buttons open and close the craft display as well.
    m_infoButton = new StandardTwoStateButton(
        this, [](StandardButton*, int) { GetCinematicView().ToggleCraftDisplay(); }, 1);
    m_infoButton->SetName("InfoButton");
    AppendChild(m_infoButton);
    ReadPanelLayout(*this, kLayoutFile);
    ReadLayoutFile(kLayoutFile, [this](const LXMLElement* root) {
        const LXMLElement* p = root ? root->FindChildElement("Properties") : nullptr;
        // Starts from the present area, so a missing or unreadable ViewArea leaves it as it is.
        Rect2f area = m_viewArea;
        if (p && ReadXmlRect(p->FindChildElement("ViewArea"), area)) m_viewArea = area;
    });
    m_infoButton->SetLabels("GUI_CV_INFO", "GUI_CV_INFO");
    m_hideButton->SetState(false);
    m_infoButton->SetState(false);
    TakeHomeX();
    // Loading ends with the panel at rest, the state in which Settled holds.
    m_hidden = false, m_slidingIn = false, m_slidingOut = false, m_shown = true;
    StandardContainer::SetHiddenSilently(false);
}

void CinematicView::Unload() {
    FreeChildren();
    delete m_camera;
    m_camera = nullptr;
    m_ship = 0;
    SlidingPanel::Unload();
}

// A request to hide is dropped here; one to show is passed on.
void CinematicView::SetHiddenSilently(bool hidden) {
    // The view is hidden by its slide alone.
    if (!hidden) StandardContainer::SetHiddenSilently(false);
}

void CinematicView::BeginFrame() {
    SlidingPanel::BeginFrame();
    // A frame that drew nothing (headless) left the closed display: it goes now.
    delete m_closing.Get();
    m_closing = nullptr;
}

void CinematicView::SetInfoButtonState(bool on) {
    if (m_infoButton) m_infoButton->SetState(on);
}

// The first live craft in selection order wins. With none selected, the focus craft is taken
// unless it is dying; otherwise the result is null.
GameObject* CinematicView::ChooseShip() {
    if (const OverViewImp* overview = GetMainOverview()) {
        const EntityHandle* handles = overview->GetSelectionHandles();
        for (int32_t i = 0; i < overview->GetSelectionCount(); ++i)
            if (GameObject* craft = LiveCraftOf(handles[i])) return craft;
    }
    Craft* focus = GetFocusCraft(false);
    return focus && !focus->IsDying() ? focus : nullptr;
}

GameObject* CinematicView::GetShownShip() const { return LiveCraftOf(m_ship); }

bool CinematicView::Settled() const { return !m_hidden && !m_slidingIn && !m_slidingOut; }

// Closes the display when one is open, else opens one on the shown ship. A close takes two steps:
// the display is hidden and moved to m_closing at once, and goes after its draw or, failing that,
// at the next BeginFrame.
void CinematicView::ToggleCraftDisplay() {
    if (m_craftDisplay) {
        // The display walk may be drawing it: it goes after the pass.
        CraftDisplay* open = m_craftDisplay;
        m_craftDisplay = nullptr;
        // m_closing holds one display, so one still waiting from an earlier close must go before
        // it is replaced.
        delete m_closing.Get();
        m_closing = open;
        open->SetHiddenSilently(true);
        open->SetDeleteAfterDraw(true);
        SetInfoButtonState(false);
        return;
    }
    m_craftDisplay = new CraftDisplay(GetShownShip());
    m_craftDisplay->PreLoad();
    m_craftDisplay->PrepareLoad();
    m_craftDisplay->Load();
    if (IsShown() || m_hidden || m_slidingOut) {
        // A panel already sliding in and not hidden keeps its slide; otherwise the flags are set
        // for a new one.
        if (m_hidden || !m_slidingIn) {
            m_hidden = false;
            m_shown = false;
            m_slidingOut = false;
            m_slidingIn = true;
        }
        PanelSet4(false);
    }
    SetInfoButtonState(true);
}

void CinematicView::Update(float dt) {
    if (m_loadState != 2 || !m_infoButton) return;
    // The base update may delete this object; self is null then, and no member may be touched.
    LSafePointer<StandardComponent> self(this);
    StandardContainer::Update(dt);
    if (!self) return;
    // The toggle and a close request from the display itself take the same path, so the info
    // button's state stays in step.
    if (m_toggle.Active() || (m_craftDisplay && m_craftDisplay->IsCloseRequested())) ToggleCraftDisplay();
    SlideStep(dt);
    if (!m_hidden) {
        GameObject* ship = ChooseShip();
        // The handle is kept and not the pointer, as the ship can vanish between this update and
        // the drawing. While the panel is hidden the last choice stays.
        m_ship = ship ? ship->GetHandle() : 0;
        if (IsVisible())
            for (RepairIcon* icon : m_icons) icon->SetObject(ship);
        // Given at each update while the panel is not hidden, so an open display follows the
        // selection; it gets null when no craft is chosen.
        if (m_craftDisplay) m_craftDisplay->SetCraft(ship && ship->IsCraft() ? ship : nullptr);
    }
}

void CinematicView::UpdateUnderCursor(float dt) {
    if (m_background) m_background->Update(dt);
}

void CinematicView::MoveDisplayBy(int32_t dx, int32_t dy) { DisplayInterface::MoveDisplayBy(dx, dy); }

bool CinematicView::RenderTestPasses() const {
    if (!m_active || !m_camera) return false;
    // Without a profile the view counts as switched on.
    if (g_pUserProfile && !g_pUserProfile->m_cinematicViewOn) return false;
    if (g_cameraKind == CAMERA_KIND_CUTSCENE || EditorMode()) return false;
    return true;
}

void CinematicView::Draw() {
    if (m_loadState != 2 || !m_infoButton) return;
    if (IsVisible()) {
        // Above the render area only: the background fills its panel, over
        // the view drawn before it.
        const Rect2f local = GetLocalRect();
        // With a view area that starts at y = 24 the strip covers 0 to 24; a negative start gives
        // a height of 0.
        m_background->DrawInRect(Rect2f(0.0f, 0.0f, local.width, std::max(m_viewArea.y, 0.0f)));
        m_hideButton->Draw();
        m_infoButton->Draw();
    }
    if (IsCursorOver()) GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    if (!Settled() || !RenderTestPasses()) return;
    if (GetShownShip() && IsVisible())
        for (RepairIcon* icon : m_icons) icon->Draw();
}

// Gives the view area in back buffer pixels, cut to the buffer. An empty rectangle means that
// there is nothing to draw into.
Rect2f CinematicView::DeviceRenderArea() const {
    const Rect2f none(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_viewArea.width <= 0.0f || m_viewArea.height <= 0.0f) return none;
    const Rect2f panel = GetScreenRect();
    // Interface units onto the back buffer, as the panel's sprites go.
    Rect2f area = ToViewportRect(
        Rect2f(panel.x + m_viewArea.x, panel.y + m_viewArea.y, m_viewArea.width, m_viewArea.height));
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return none;
    const float w = float(engine->m_device->m_backBufferWidth),
                h = float(engine->m_device->m_backBufferHeight);
    const float x0 = std::max(area.x, 0.0f), y0 = std::max(area.y, 0.0f);
    const float x1 = std::min(area.x + area.width, w), y1 = std::min(area.y + area.height, h);
    if (!(x1 > x0) || !(y1 > y0)) return none;
    // Both edges are rounded down rather than the width, so position and size agree: 10.6 to 20.4
    // becomes 10 with width 10. An area inside one pixel, such as 10.2 to 10.9, gets width 0,
    // which RenderHook turns away.
    return Rect2f(std::floor(x0), std::floor(y0), std::floor(x1) - std::floor(x0),
                  std::floor(y1) - std::floor(y0));
}

void CinematicView::PlaceCamera(const GameObject& ship) {
    const Matrix34& m = ship.GetMatrix();
    // At least 1, so that for a tiny ship the eye stays apart from the centre and the view
    // direction has a length.
    const float r = std::max(ship.GetRadius(), 1.0f);
    const Vector3 centre = ship.GetPosition();
    // Rows 2 and 1 serve as the ship's forward and up axes. The offsets are counted in radii, so a
    // large ship is seen from proportionally farther away.
    const Vector3 eye = centre - m.GetRow(2) * (kBehindRadii * r) + m.GetRow(1) * (kAboveRadii * r);
    Matrix34 frame;
    Matrix34LookDirection(frame, eye, centre - eye);
    m_camera->SetTransform(frame);
}

// The checks come before the engine's state is changed, so an early return has nothing to put
// back.
void CinematicView::RenderHook() {
    if (m_loadState != 2 || !Settled() || !IsVisible() || !RenderTestPasses()) return;
    GameObject* ship = GetShownShip();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!ship || !engine || !engine->m_device) return;
    // Off the device's thread the engine applies no camera viewport: the
    // view would draw over the whole screen.
    if (!Quarn3D_IsDeviceOwnerThread()) return;
    const Rect2f area = DeviceRenderArea();
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    Quarn3D_Camera* previous = engine->m_camera;
    const Rect2f previousViewport = previous ? previous->GetViewport() : Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
    // The device takes its depth range as the camera becomes current: far
    // enough for the whole ship, however large, from 3 radii behind it.
    const float radius = std::max(ship->GetRadius(), 1.0f);
    m_camera->SetFarPlane(std::max(kRenderFarPlane, (kBehindRadii + kAboveRadii + 2.0f) * 2.0f * radius));
    PlaceCamera(*ship);
    // The frame's instance lists (glow, cloak) belong to the main scene's
    // post-processing: the view's scene empties and refills them.
    const std::vector<Quarn3D_Instance*> frameInstances = engine->m_frameInstances;
    const std::vector<Quarn3D_Instance*> glowInstances = engine->m_glowInstances;
    const std::vector<Quarn3D_Instance*> deferredInstances = engine->m_deferredInstances;
    engine->SetCamera(m_camera);
    m_camera->SetViewport(area);
    m_camera->UpdateProjection();
    RenderViewerScene(*m_camera, g_cinematicViewShow, false);
    // The models the scene queued are drawn through this camera too.
    if (engine->m_renderableManager) {
        engine->m_renderableManager->RenderFirstList();
        engine->m_renderableManager->RenderSecondList();
    }
    // Transparent surfaces still queued must go out before the camera is put back, or they would
    // be drawn through the main one.
    if (Quarn3D_Device* device = engine->m_device) device->FlushTransparent(false);
    engine->m_frameInstances = frameInstances;
    engine->m_glowInstances = glowInstances;
    engine->m_deferredInstances = deferredInstances;
    // The frame's visible list was the view's alone: nothing keeps it.
    GetGameCameraFrame().visible.records.clear();
    ++m_renders;
    // Every road back leaves the main camera and its viewport as they were.
    engine->SetCamera(previous);
    // With no previous camera there is no viewport to put back.
    if (previous) previous->SetViewport(previousViewport);
}

CinematicView& GetCinematicView() {
    // Never destroyed: the display lists outlive the interface.
    static CinematicView* view = new CinematicView();
    return *view;
}
