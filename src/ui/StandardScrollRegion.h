// A clipped view onto content larger than itself: child components (from a
// layout or code) or plain text lines broken at the region's width, with a
// vertical and a horizontal bar that show only when the content overflows.
// The view moves towards its target at a constant speed; thumbs drag, a
// click beside a thumb steps half a page, the wheel scrolls.
//
// Main thread only. Presentation state.
#pragma once

#include <string>
#include <vector>

#include "ui/SpriteState.h"
#include "ui/StandardContainer.h"

class Quarn3D_Sprite;

class StandardScrollRegion : public StandardContainer {
public:
    explicit StandardScrollRegion(StandardContainer* parent);

    void Update(float dt) override;
    void Draw() override;
    void SetRegion(const Rect2f& rect) override;
    void SetLayoutRegion(const UIRegion& region) override;
    void SetX(float value) override;
    void SetY(float value) override;
    void SetWidth(float value) override;
    void SetHeight(float value) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    bool OnScrollTo(UIEvent* event) override;
    void LayoutChildrenVertical(float margin) override;
    void LayoutChildrenHorizontal(float margin) override;
    void LayoutChildrenFromRight(float margin) override;
    StandardComponent* AppendChild(StandardComponent* child) override;
    void DetachAllChildren() override;
    bool HandleEvent(UIEvent* event) override;

    void SetTarget(float x, float y, bool snap);
    void SetTargetX(float x, bool snap) { SetTarget(x, m_target.y, snap); }
    void SetTargetY(float y, bool snap) { SetTarget(m_target.x, y, snap); }
    void AddText(const char* text);

    struct TextLine {
        std::string text;
        Rect2f rect;
    };
    const std::vector<TextLine>& GetTextLines() const { return m_lines; }
    Vector2 GetTarget() const { return m_target; }
    Vector2 GetCurrent() const { return m_current; }
    Vector2 GetViewSize() const { return m_view; }
    Vector2 GetContentSize() const { return m_content; }
    bool VerticalBarShown() const { return m_vShown; }
    bool HorizontalBarShown() const { return m_hShown; }
    const Rect2f& GetVerticalTrack() const { return m_vTrack; }
    const Rect2f& GetVerticalThumb() const { return m_vThumb; }
    const Rect2f& GetHorizontalThumb() const { return m_hThumb; }
    StandardContainer* GetContent() const { return m_contentContainer; }
    void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
    void SetSliderWidth(int width) { m_sliderWidth = width; }

private:
    void ComputeContent();
    void ComputeBars();
    void ClampCurrent();
    void ResolveBars();

    StandardContainer* m_contentContainer;
    Vector2 m_target{0.0f, 0.0f};
    Vector2 m_current{0.0f, 0.0f};
    Vector2 m_view{0.0f, 0.0f};
    Vector2 m_content{0.0f, 0.0f};
    float m_scrollSpeed = 500.0f;
    int m_sliderWidth = 0;
    int m_hEndWidth = 32;
    int m_vEndHeight = 32;
    bool m_vShown = false;
    bool m_hShown = false;
    Rect2f m_vTrack{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_hTrack{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_vThumb{0.0f, 0.0f, 0.0f, 0.0f};
    Rect2f m_hThumb{0.0f, 0.0f, 0.0f, 0.0f};
    float m_vRatio = 0.0f;
    float m_hRatio = 0.0f;
    std::string m_hBarName;
    std::string m_vBarName;
    // Looked up again when the interface's sprite database is rebuilt.
    Quarn3D_Sprite* m_hBar = nullptr;
    Quarn3D_Sprite* m_vBar = nullptr;
    int m_barsGeneration = -1;
    SpriteState m_top, m_middle, m_bottom;
    bool m_showScrollBars = true;
    int m_dragState = 3;
    Vector2 m_lastCursor{0.0f, 0.0f};
    std::vector<TextLine> m_lines;
    float m_nextLineY = 1.0f;
};
