// The cursor interface: one invisible display that decides which container
// owns the mouse each frame (the cursor container), remembers the display
// that captured the mouse, puts the frame's cursor on the device and keeps
// the tooltip texts with their timing rules. It also draws the held
// tooltip beside the component that asked for it.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LStr.h"
#include "ui/DisplayInterface.h"

class CursorResSuffix;
class Quarn3D_Cursor;

class CursorInterface : public DisplayInterface {
public:
    struct Entry {
        StandardContainer* container;
        int32_t priority;
        // Listed only while the mouse lies over it (a sliding panel): taking
        // the cursor there leaves the mouse where it is.
        bool hover = false;
    };

    CursorInterface();
    ~CursorInterface() override;

    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void PreUpdate(float dt) override;
    void Draw() override;
    void LoadContents() override;
    void Unload() override;

    void UpdateCursorContainer();
    void SetCaptureDisplay(StandardComponent* display);
    void ReleaseCaptureDisplay();
    int AddCursorContainer(StandardContainer* container, int32_t priority, bool hover = false);
    void RemoveCursorContainer(StandardContainer* container);
    void SetCursorHidden(bool hidden);
    bool IsCursorHidden() const { return m_hidden; }
    bool ShowTooltip(float hoverSeconds, StandardComponent* component, StandardContainer* owner);
    void HideTooltip();
    // Any cursor object: a resolution set or a composed one (the 3D cursor).
    void SetFrameCursor(Quarn3D_Cursor* cursor) { m_frameCursor = cursor; }
    Quarn3D_Cursor* GetFrameCursor() const { return m_frameCursor; }

    const LStr* GetShortText() const { return m_shortText; }
    const LStr* GetVerboseText() const { return m_verboseText; }
    const Rect2f& GetTooltipRect() const { return m_tooltipRect; }
    const std::vector<Entry>& GetContainers() const { return m_containers; }
    // The tooltip box, drawn after the displays (the cursor above it).
    void DrawTooltip();

private:
    Quarn3D_Cursor* m_frameCursor = nullptr;
    LStr* m_shortText = nullptr;
    LStr* m_verboseText = nullptr;
    bool m_hidden = false;
    Quarn3D_Color m_tooltipBackgroundColor{0.23f, 0.23f, 0.59f};
    Quarn3D_Color m_tooltipTextColor{1.0f, 1.0f, 1.0f};
    Rect2f m_tooltipRect{-1.0f, -1.0f, -1.0f, -1.0f};
    std::vector<Entry> m_containers;
};

// Inline: every component's update takes it. Never destroyed: containers
// made before it may outlive it at exit.
inline CursorInterface& GetCursorInterface() {
    static CursorInterface* cursor = new CursorInterface();
    return *cursor;
}

// Process-wide tooltip settings (component.odf and the user profile).
extern float g_tooltipDelay;
extern float g_verboseTooltipDelay;
extern int32_t g_tooltipMode;

// Whether the short and the verbose text are due after t seconds of hover.
bool IsShortTooltipDue(int32_t mode, float t);
bool IsVerboseTooltipDue(int32_t mode, float t);
