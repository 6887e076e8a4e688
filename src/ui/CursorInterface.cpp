/*
 * Decides which interface component holds the mouse cursor, and builds, places and draws tooltips.
 * PreUpdate picks the holder and stores it in the shared UIFrameworkState, where the capture
 * display and the tooltip's container are kept too. ShowTooltip replaces the texts that
 * DrawTooltip later paints, while Draw passes the frame's cursor image to the device and then
 * forgets it. LoadContents resets this state and reads colours and delays; Unload drops the texts
 * and references before the base class unloads.
 */
#include "ui/CursorInterface.h"

#include <algorithm>

#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "ui/InterfaceResources.h"
#include "ui/LMouse.h"
#include "ui/UIFramework.h"

float g_tooltipDelay = 0.5f;
float g_verboseTooltipDelay = 3.0f;
// Mode 0 shows the short text at once and the verbose one after its delay, mode 1 delays both, and
// mode 2 delays the short text but shows the verbose one at once. Other values show neither.
int32_t g_tooltipMode = 0;

namespace {

Quarn3D_Device* Device() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

// The tooltip box's margin around its text, in interface pixels.
constexpr float kTooltipMargin = 4.0f;

// A colour of the current interface configuration (0..255 in the file).
Quarn3D_Color ConfigurationColor(const char* key, const Quarn3D_Color& fallback) {
    const InterfaceConfiguration* current = GetCurrentInterfaceConfiguration();
    // The fallback serves twice: it is returned when no configuration is loaded, and handed to
    // GetTriple as the default for the key.
    if (!current || !current->file) return fallback;
    Vector3 out;
    current->file->GetTriple(key, out, Vector3(fallback.r, fallback.g, fallback.b), true);
    return Quarn3D_Color(out.x, out.y, out.z);
}

}  // namespace

bool IsShortTooltipDue(int32_t mode, float t) {
    switch (mode) {
        case 0:
            return true;
        case 1:
        case 2:
            // The comparison is strict: with a delay of 0.5, a t of exactly 0.5 is not yet due.
            return t > g_tooltipDelay;
        default:
            return false;
    }
}

bool IsVerboseTooltipDue(int32_t mode, float t) {
    switch (mode) {
        case 0:
        case 1:
            return t > g_verboseTooltipDelay;
        case 2:
            return true;
        default:
            return false;
    }
}

CursorInterface::CursorInterface() {
    m_name = "CursorInterface";
    RegisterForUpdate(this, 23, 0);
    RegisterForDraw(this, 23, 23);
}

CursorInterface::~CursorInterface() {
    delete m_shortText;
    delete m_verboseText;
}

const char* CursorInterface::DescribeProperties(UIPropertyDescriber& describer) {
    describer.DescribeArea("Area", m_region);
    return "Cursor Interface";
}

void CursorInterface::PreUpdate(float) { UpdateCursorContainer(); }

// Candidates are tried in a fixed order: a visible capture display, then the registered
// containers, then the displays of the current layers. The result may be null.
void CursorInterface::UpdateCursorContainer() {
    UIFrameworkState& state = GetUIFrameworkState();
    StandardComponent* previous = state.cursorContainer.Get();
    StandardComponent* chosen = nullptr;

    if (StandardComponent* capture = state.captureDisplay.Get()) {
        if (capture->IsVisible())
            chosen = capture;
        else
            state.captureDisplay = nullptr;
    }
    const int32_t layer = GetDisplayLayerValue();
    // A registered display of other layers (the battle's screen under the
    // front end) does not hold the cursor of this one.
    auto inOtherLayers = [layer](const StandardContainer* container) {
        // For a current layer of 1, a display entered with layers 2 gives 2 & 1 = 0 and is passed
        // over. A container that is not in the update list at all stays eligible.
        for (const DisplayEntry& entry : GetDisplayUpdateList())
            if (entry.display == container) return (entry.layers & layer) == 0;
        return false;
    };
    bool hover = false;
    // The list is sorted by falling priority, so the first visible match is the one with the
    // highest priority.
    if (!chosen)
        for (const Entry& entry : m_containers)
            if (entry.container->IsVisible() && !inOtherLayers(entry.container)) {
                chosen = entry.container;
                hover = entry.hover;
                break;
            }
    if (!chosen) {
        // There is no break here, so the last matching display in the list wins, unlike in the
        // loop above.
        for (const DisplayEntry& entry : GetDisplayUpdateList())
            if ((entry.layers & layer) != 0 && entry.display->IsVisible() && entry.display->CanHoldCursor())
                chosen = entry.display;
    }
    state.cursorContainer = chosen;

    // The pointer is centred only when the holder changes, for example to 400, 300 on an 800 x 600
    // back buffer. The overview screen and containers registered with hover leave it where it is;
    // a capture display counts as not hovering.
    if (chosen != previous && chosen) {
        const DisplayManagerHooks& hooks = GetDisplayManagerHooks();
        DisplayInterface* overview = hooks.overviewScreen ? hooks.overviewScreen() : nullptr;
        Quarn3D_Device* device = Device();
        if (chosen != overview && !hover && device)
            SetMousePosition(device->m_backBufferWidth / 2, device->m_backBufferHeight / 2);
    }
    // A short text belongs to the container recorded for it and is dropped once another one, or
    // none, holds the cursor.
    if (m_shortText && state.tooltipContainer.Get() != chosen) {
        delete m_shortText;
        m_shortText = nullptr;
        state.tooltipContainer = nullptr;
    }
}

// Only records the display; the cursor's holder changes at the next UpdateCursorContainer. Passing
// null has the effect of a release.
void CursorInterface::SetCaptureDisplay(StandardComponent* display) {
    GetUIFrameworkState().captureDisplay = display;
}

void CursorInterface::ReleaseCaptureDisplay() { GetUIFrameworkState().captureDisplay = nullptr; }

// Returns the container's index. Registering it a second time returns the present index and leaves
// its priority and hover flag as they were. The index is valid only until another container is
// inserted before it or removed.
int CursorInterface::AddCursorContainer(StandardContainer* container, int32_t priority, bool hover) {
    for (size_t i = 0; i < m_containers.size(); ++i)
        if (m_containers[i].container == container) return int(i);
    // Inserting before the first lower priority keeps equal ones in order of registration: into
    // 10, 5, 5 a new 7 goes to index 1 and a new 5 to index 3.
    auto at = std::find_if(m_containers.begin(), m_containers.end(),
                           [&](const Entry& e) { return e.priority < priority; });
    at = m_containers.insert(at, Entry{container, priority, hover});
    return int(at - m_containers.begin());
}

// UpdateCursorContainer calls IsVisible on the entries without a null test, so a container has to
// be taken out before it is destroyed. Removing one that is not registered does nothing.
void CursorInterface::RemoveCursorContainer(StandardContainer* container) {
    m_containers.erase(std::remove_if(m_containers.begin(), m_containers.end(),
                                      [&](const Entry& e) { return e.container == container; }),
                       m_containers.end());
}

void CursorInterface::SetCursorHidden(bool hidden) {
    // Hiding acts on the device at once; showing again waits for the next Draw, which needs a
    // frame cursor to be set.
    if (hidden)
        if (Quarn3D_Device* device = Device()) device->SetCursor(nullptr, false);
    m_hidden = hidden;
}

bool CursorInterface::ShowTooltip(float t, StandardComponent* component, StandardContainer* owner) {
    // Frees both texts first, so the allocations below never overwrite a pointer that still owns
    // one.
    HideTooltip();
    if (!component) return false;
    bool held = false;
    if (IsShortTooltipDue(g_tooltipMode, t)) {
        m_shortText = new LStr();
        component->GetShortTooltip(*m_shortText);
        component->GetTooltipRect(m_tooltipRect);
        // An empty text is not kept, but the call still counts as holding a tooltip and returns
        // true.
        if (m_shortText->GetLength() == 0) {
            delete m_shortText;
            m_shortText = nullptr;
        }
        held = true;
    }
    UIFrameworkState& state = GetUIFrameworkState();
    if (!IsVerboseTooltipDue(g_tooltipMode, t)) {
        if (!held) return false;
        if (!(m_tooltipRect.x > 0.0f)) state.tooltipContainer = owner;
        return true;
    }
    // Kept even when empty: DrawTooltip checks the length and falls back to the short text.
    m_verboseText = new LStr();
    component->GetVerboseTooltip(*m_verboseText);
    state.tooltipContainer = owner;
    return true;
}

void CursorInterface::HideTooltip() {
    delete m_shortText;
    m_shortText = nullptr;
    delete m_verboseText;
    m_verboseText = nullptr;
}

void CursorInterface::Draw() {
    Quarn3D_Device* device = Device();
    if (device) {
        if (!m_frameCursor || m_hidden)
            device->SetCursor(nullptr, false);
        else
            device->SetCursor(m_frameCursor, false);
    }
    // The cursor image lasts for one Draw; unless it is set again before the next one, the device
    // gets none.
    m_frameCursor = nullptr;
}

void CursorInterface::DrawTooltip() {
    // The verbose text takes precedence over the short one when it has any characters.
    const LStr* text = m_verboseText && m_verboseText->GetLength() ? m_verboseText : m_shortText;
    if (!text || text->GetLength() == 0) return;
    Quarn3D_Font* font = GetDefaultFont();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!font || !engine || !engine->m_device) return;
    const UIFrameworkState& state = GetUIFrameworkState();
    Vector2 size;
    font->MeasureText(&size, text->c_str());
    // Below the component's rectangle, else below the cursor; kept on the
    // screen. Sizes are device pixels: the box is placed in device pixels.
    const Rect2f cursor = ToViewportRect(Rect2f(float(state.cursorX), float(state.cursorY), 1.0f, 1.0f));
    const Rect2f anchor = m_tooltipRect.width > 0.0f ? ToViewportRect(m_tooltipRect) : cursor;
    const Rect2f view = ToViewportRect(state.screenRect);
    // The margin counts on both sides: a text of 100 x 12 gets a box of 108 x 20.
    const float w = size.x + 2.0f * kTooltipMargin, h = size.y + 2.0f * kTooltipMargin;
    float x = m_tooltipRect.width > 0.0f ? anchor.x : cursor.x + 16.0f;
    float y = m_tooltipRect.width > 0.0f ? anchor.y + anchor.height + 2.0f : cursor.y + 20.0f;
    // In a view from 0 to 800, a box 200 wide wanted at 700 moves to 600. The lower bound is
    // applied last, so a box larger than the view keeps its left and top edges visible.
    x = std::max(view.x, std::min(x, view.x + view.width - w));
    y = std::max(view.y, std::min(y, view.y + view.height - h));
    engine->m_device->FillRect(Quarn3D_Rect{x, y, w, h}, m_tooltipBackgroundColor, 1.0f);
    engine->m_device->DrawRectOutline(Quarn3D_Rect{x, y, w, h}, m_tooltipTextColor);
    font->m_textColor = m_tooltipTextColor;
    font->m_textAlpha = 1.0f;
    // Tooltip texts can carry names others chose: never a format.
    font->Print(Vector2(x + kTooltipMargin, y + kTooltipMargin), "%s", text->c_str());
}

void CursorInterface::LoadContents() {
    UIFrameworkState& state = GetUIFrameworkState();
    state.cursorContainer = nullptr;
    state.captureDisplay = nullptr;
    state.tooltipContainer = nullptr;
    m_frameCursor = nullptr;
    delete m_shortText;
    m_shortText = nullptr;
    g_tooltipMode = 0;
    m_tooltipBackgroundColor = ConfigurationColor("tooltipBackgroundColor", Quarn3D_Color(0.0f, 0.0f, 0.0f));
    m_tooltipTextColor = ConfigurationColor("tooltipTextColor", Quarn3D_Color(1.0f, 1.0f, 1.0f));
    // Set before the file is looked up, so the delays return to these values when component.odf
    // does not exist.
    g_tooltipDelay = 0.5f;
    g_verboseTooltipDelay = 3.0f;
    GenericItem* item = ItemCacheGetItem("component.odf");
    if (item) {
        // The item only proves that the file exists; its reference is given back at once, and
        // ParameterDB opens the file by name.
        item->Release();
        ParameterDB component("component.odf");
        component.GetFloat("tooltipDelay", g_tooltipDelay, 0.5f);
        component.GetFloat("verboseTooltipDelay", g_verboseTooltipDelay, 3.0f);
    }
    m_hidden = false;
    m_region.x = 0.0f;
    m_region.y = 900.0f;
    m_region.width = 64.0f;
    m_region.height = 64.0f;
    UILayoutChanged();
}

void CursorInterface::Unload() {
    HideTooltip();
    m_frameCursor = nullptr;
    UIFrameworkState& state = GetUIFrameworkState();
    state.cursorContainer = nullptr;
    state.captureDisplay = nullptr;
    if (Quarn3D_Device* device = Device()) device->SetCursor(nullptr, true);
    DisplayInterface::Unload();
}
