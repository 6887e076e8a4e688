// The widgets of the old-style shell screens: a text label, a three-state
// button (normal, highlighted, pressed) with its pictures, text and
// interface sounds, and the previous-menu button of the command-line
// screens. They draw in 800 x 600 screen units with the shell's font set
// and take their texts from the string tables.
// Threads: main thread only.
// State: presentation.
#pragma once

#include <cstdint>

#include "shell/ShellScreen.h"

class ShellPicture;
struct ShellCachedBitmap;

// Text-drawing format flags of the labels.
enum : uint32_t {
    SHELL_DT_CENTER = 0x0001,
    SHELL_DT_RIGHT = 0x0002,
    SHELL_DT_VCENTER = 0x0004,
    SHELL_DT_SINGLELINE = 0x0020,
    SHELL_DT_NOCLIP = 0x0100,
    SHELL_DT_EDITCONTROL = 0x2000,
};
constexpr uint32_t kLabelCentred = 0x2125;
constexpr uint32_t kLabelLeft = 0x2124;

class TextLabel : public Shell::Widget {
public:
    static constexpr int kTextSize = 1024;
    struct Record {
        const char* key = "";
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t textSize = 14;
        int32_t red = 255, green = 191, blue = 0;
        bool centred = true;
    };

    // format 0 means centred (0x2125).
    TextLabel(plat::WindowHandle owner, const char* text, int32_t x, int32_t y, int32_t width, int32_t height,
              uint32_t format);
    // The text of the string table's prefix + key.
    TextLabel(plat::WindowHandle owner, const char* prefix, const Record& record);

    bool Draw(ShellDc& dc) override;
    // Copies the text (cut to the buffer).
    virtual void SetText(const char* text);
    // Mode 0 draws only over a background capture; modes 0 and 2 select the
    // label's size first, mode 1 keeps the current size.
    virtual void DrawLabel(ShellDc& dc, const char* text, int32_t mode);

    const char* GetText() const { return m_text; }
    uint32_t GetFormat() const { return m_format; }
    ShellColour GetColour() const { return m_colour; }
    void SetColour(ShellColour colour) { m_colour = colour; }
    void SetTextSize(int32_t size) { m_textSize = size; }
    int32_t GetTextSize() const { return m_textSize; }
    void SetVisible(bool on) { m_visible = on; }
    ShellRect GetRect() const { return {m_left, m_top, m_right, m_bottom}; }

private:
    char m_text[kTextSize] = {};
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    uint32_t m_format = kLabelCentred;
    char m_face[64] = {};
    bool m_visible = true;
    int32_t m_textSize = 14;
    ShellColour m_colour = ShellRgb(255, 191, 0);
};

class ShellButton : public Shell::Widget {
public:
    static constexpr int kTextSize = 128;
    static constexpr int kSoundNameSize = 64;
    enum State : int32_t { STATE_NORMAL = 0, STATE_HIGHLIGHTED = 1, STATE_PRESSED = 2 };

    struct Style {
        const char* normal = nullptr;
        const char* highlighted = nullptr;
        const char* pressed = nullptr;
        int32_t width = 0, height = 0;
        int32_t textSize = 12;
    };

    // A null normal path makes a white picture of the button's size; text
    // "NULL" (or hasText false) draws none.
    ShellButton(plat::WindowHandle owner, int32_t id, const char* normal, const char* highlighted,
                const char* pressed, int32_t x, int32_t y, int32_t width, int32_t height, bool hasText,
                const char* text);
    // The text of the string table's prefix + key.
    ShellButton(plat::WindowHandle owner, const char* prefix, const char* key, int32_t x, int32_t y,
                const Style& style);
    ~ShellButton() override;

    bool Draw(ShellDc& dc) override;
    bool OnLeftButtonUp(int x, int y) override;
    bool OnLeftButtonDown(int x, int y) override;
    bool OnMouseMove(int x, int y) override;
    virtual void Click();
    virtual bool HitTest(int x, int y);
    virtual bool SetState(int32_t state, bool overWindow = false, bool needsCapture = false);
    virtual void DrawTo(ShellDc& dc);
    // Every frame draws the button afresh: a redraw is the next frame's.
    virtual void Redraw();
    virtual void SetTextRect(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void SetSounds(const char* highlight, const char* press);
    virtual void SetText(const LStr& text);
    virtual void SetText(const char* text);
    virtual void DrawText(ShellDc& dc, const char* text);
    virtual void DrawTextOwnDc(const char* text);
    virtual void Enable(bool redraw);
    virtual bool Disable(bool redraw);
    virtual void SetTextColour(ShellColour colour, bool redraw);
    virtual void SetHighlightColour(ShellColour colour);
    virtual void SetPressedColour(ShellColour colour);
    // r, g, b in 0 .. 1.
    virtual void MakeColourImages(float r, float g, float b, bool darkBorder);
    virtual void MakeHighlightImages(float r, float g, float b);
    virtual void AlignLeft();
    virtual void AlignRight();
    // Nothing to copy: the frame under the button is drawn afresh each frame.
    virtual void CopyBackground(ShellDc& dc);

    int32_t GetState() const { return m_state; }
    int32_t GetId() const { return m_id; }
    bool IsEnabled() const { return m_enabled; }
    bool HasText() const { return m_hasText; }
    const char* GetText() const { return m_text; }
    const char* GetHighlightSound() const { return m_highlightSound; }
    const char* GetPressSound() const { return m_pressSound; }
    const char* GetFace() const { return m_face; }
    ShellRect GetRect() const { return {m_left, m_top, m_right, m_bottom}; }
    ShellRect GetTextRect() const { return m_textRect; }
    // The picture a state draws (its own, else the cached one).
    ShellPicture* GetStatePicture(int32_t state) const;
    void SetClickable(bool on) { m_clickable = on; }

protected:
    struct Image {
        ShellCachedBitmap* cached = nullptr;
        ShellPicture* own = nullptr;
    };
    void SetImage(int32_t state, ShellPicture* own);
    ShellPicture* MakeFilled(ShellColour fill, bool framed, ShellColour frame);
    void Init(int32_t id, const char* normal, const char* highlighted, const char* pressed, int32_t x,
              int32_t y, int32_t width, int32_t height, bool hasText, const char* text);

    Image m_images[3];
    int32_t m_id = 0;
    ShellColour m_normalColour = ShellRgb(157, 161, 166);
    ShellColour m_highlightColour = ShellRgb(157, 161, 166);
    ShellColour m_pressedColour = ShellRgb(157, 161, 166);
    bool m_stateColours = false;
    bool m_hasText = false;
    char m_text[kTextSize] = {};
    int32_t m_textSize = 12;
    int32_t m_state = STATE_NORMAL;
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    bool m_enabled = true;
    bool m_clickable = true;
    bool m_soundsSet = false;
    char m_highlightSound[kSoundNameSize] = {};
    char m_pressSound[kSoundNameSize] = {};
    bool m_alignLeft = false;
    bool m_alignRight = false;
    ShellRect m_textRect;
    char m_face[64] = {};
};

// The shell buttons' style: the large left-hand pictures, 172 x 22, text 16.
ShellButton::Style ShellButtonStyle();

// Leaves the screen: ends the dialog with IDOK and pops the loop.
class CLJButtonPreviousMenu : public ShellButton {
public:
    explicit CLJButtonPreviousMenu(plat::WindowHandle owner);
    void Click() override;
};

// Copies text into a buffer of size bytes, cut at a character boundary and
// always terminated.
void CopyShellText(char* out, size_t size, const char* text);
