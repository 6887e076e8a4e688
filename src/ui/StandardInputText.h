// The single-line text field of every screen: character cells with their
// pixel widths, a visible window scrolled to keep the cursor in view, a
// selection made with Shift and the arrows or by dragging, and events when
// editing ends.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/StandardComponent.h"

class StandardInputText;
using InputTextEnterCallback = void (*)(StandardInputText* field);

class StandardInputText : public StandardComponent {
public:
    // Typing stops at this many characters; SetText is not held to it.
    static constexpr int kTypingLimit = 128;
    // Pixels of the field's width the text may not use.
    static constexpr float kTextMargin = 15.0f;

    struct Cell {
        float width;
        char character;
    };

    explicit StandardInputText(StandardContainer* parent);
    ~StandardInputText() override;

    void Update(float dt) override;
    void Draw() override;
    Rect2f GetRegion() const override;
    void MoveBy(float dx, float dy) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    virtual bool OnSetText(UIEvent* event);
    virtual bool OnSendTextMessage(UIEvent* event);

    // Valid until the next call or the field's end.
    const char* GetText();
    void Clear();
    // Replaces the field's text (not held to the typing limit, cut to the
    // maximum length); cursor and selection go to its end.
    void SetText(const char* text);
    void SetMaxLength(int n);
    void SetEnterCallback(InputTextEnterCallback callback) { m_enterCallback = callback; }
    // Marker 1: every character drawn as the mask.
    void SetPasswordMarker(int marker) { m_passwordMarker = marker; }
    // One key code of the keyboard layer with its modifier bits.
    void HandleKey(int32_t code);

    int GetCount() const { return int(m_cells.size()); }
    int GetCursor() const { return m_cursor; }
    int GetSelectionStart() const { return m_selectionStart; }
    int GetSelectionEnd() const { return m_selectionEnd; }
    int GetFirstVisible() const { return m_firstVisible; }
    int GetLastVisible() const { return m_lastVisible; }
    bool IsScrolled() const { return m_scrolled; }
    bool IsEditing() const { return m_editing; }
    int GetMaxLength() const { return m_maxLength; }
    void BeginEditing();
    void EndEditing();

private:
    float CellWidth(char c) const;
    float WidthOf(int from, int to) const;
    float AvailableWidth() const;
    void ClampState();
    void DeleteRange(int from, int to);
    void RecomputeWindow();
    void WindowFromStart();
    int HitIndex(float x);
    void DragSelection(float x);
    void InsertCharacter(char c);
    void UpdateSelectionRect();

    std::vector<Cell> m_cells;
    bool m_editing = false;
    int m_cursor = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    bool m_selecting = false;
    bool m_extending = false;
    InputTextEnterCallback m_enterCallback = nullptr;
    Rect2f m_selectionRect{0.0f, 0.0f, 0.0f, 0.0f};
    float m_snappedWidth = 0.0f;
    float m_dragAnchorX = 0.0f;
    int m_dragAnchorIndex = 0;
    std::string m_textCopy;
    std::string m_label;
    Quarn3D_Color m_labelColor{1.0f, 1.0f, 1.0f};
    uint32_t m_labelJustify = 10;
    Rect2f m_labelRect;
    int m_maxLength = 0;
    int m_firstVisible = 0;
    int m_lastVisible = 0;
    bool m_scrolled = false;
    FontHandle* m_labelFont = nullptr;
    Quarn3D_Color m_textBackColor{0.5f, 0.5f, 0.5f};
    Quarn3D_Color m_textForeColor{1.0f, 1.0f, 1.0f};
    Quarn3D_Color m_selectBackColor{1.0f, 1.0f, 1.0f};
    Quarn3D_Color m_selectForeColor{0.0f, 0.0f, 0.0f};
    int m_passwordMarker = 0;
};

// Fields in editing state: the main screen's shortcuts rest while above 0.
int GetEditingInputFieldCount();
