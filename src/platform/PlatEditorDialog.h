// The editor's modal dialogs, drawn in-game with Dear ImGui over the
// graphics device's window: labels, sized edit fields, radio groups, check
// boxes, a list with item data (multiple selection, double click), editable
// drop-downs and buttons, each addressed by its resource number. The dialog
// runs its own loop (pump, draw on the cleared back buffer, present) until a
// command ends it; a command's handler runs after the frame it came in, so a
// handler may open another dialog over this one.
//
// Headless (the offscreen driver, or no video): the answer hook plays the
// dialog through the same commands a player's clicks give; without a hook
// the dialog ends at once as cancelled (2), with a log line.
//
// Threads: the thread that owns the graphics device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class EditorControlKind : uint8_t { Label, Edit, Radio, Check, List, Combo, Button, Group };
enum class EditorEvent : uint8_t { Clicked, Changed, DoubleClicked, Selected };

struct EditorListItem {
    std::string text;
    int64_t data = 0;
    bool selected = false;
};

struct EditorControl {
    int id = 0;
    EditorControlKind kind = EditorControlKind::Label;
    // A label's or button's caption, an edit field's text, a group's title;
    // an editable drop-down's typed text.
    std::string text;
    // A field's or list's label shown before it (edit, combo, list).
    std::string caption;
    float width = 0.0f;  // pixels; 0: the rest of the line
    int maxChars = 255;  // an edit field's room
    int group = 0;       // radio buttons of one group exclude each other
    bool checked = false;
    bool readOnly = false;
    bool sameLine = false;  // after the previous control
    bool multiSelect = false;
    bool editable = true;  // a drop-down whose text can be typed
    int rows = 6;          // a list's height in lines
    std::vector<EditorListItem> items;
    int current = -1;  // a drop-down's or single list's chosen item
};

class EditorDialog {
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    EditorDialog(int resource, const char* title) : m_resource(resource), m_title(title ? title : "") {}

    int GetResource() const { return m_resource; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }

    EditorControl& Add(int id, EditorControlKind kind, const char* text, float width = 0.0f);
    EditorControl* Find(int id);
    const EditorControl* Find(int id) const;
    std::vector<EditorControl>& Controls() { return m_controls; }

    // Missing controls read as empty or unchecked and take nothing.
    std::string GetText(int id) const;
    void SetText(int id, const std::string& text);
    bool IsChecked(int id) const;
    // A radio button clears the others of its group.
    void SetChecked(int id, bool on);
    // Items of a list or drop-down.
    void ClearItems(int id);
    void AddItem(int id, const std::string& text, int64_t data = 0);
    std::vector<int> SelectedItems(int id) const;
    void SelectItem(int id, int index, bool on);
    // A drop-down's choice: its item and its text.
    void ChooseItem(int id, int index);

    // What a player's input does: the control changes as the click or typing
    // would, then the handler runs. Tests and answer hooks play with these.
    void Click(int id);
    void Type(int id, const std::string& text);
    void DoubleClick(int id, int index);
    void Choose(int id, int index);

    // The handler of every command (id, event).
    std::function<void(EditorDialog&, int, EditorEvent)> onCommand;
    void Command(int id, EditorEvent event) {
        if (onCommand) onCommand(*this, id, event);
    }

    void End(int result) {
        m_result = result;
        m_ended = true;
    }
    bool IsEnded() const { return m_ended; }
    int GetResult() const { return m_result; }

private:
    int m_resource;
    std::string m_title;
    std::vector<EditorControl> m_controls;
    bool m_ended = false;
    int m_result = 0;
};

// Runs the dialog modally; returns the result it ended with (2 when it could
// not be shown and nothing answered).
int RunEditorDialog(EditorDialog& dialog);

// The headless answer: plays the dialog (Type, Click, ...) and ends it.
// A dialog the hook leaves open ends as cancelled.
using EditorDialogAnswerHook = void (*)(EditorDialog& dialog, void* context);
void SetEditorDialogAnswerHook(EditorDialogAnswerHook hook, void* context);
// Draws the dialogs under the offscreen driver too (tests).
void SetEditorDialogForceDrawn(bool on);
// After each drawn frame was presented: the dialog and its frame number.
using EditorDialogFrameHook = void (*)(EditorDialog& dialog, int frame, void* context);
void SetEditorDialogFrameHook(EditorDialogFrameHook hook, void* context);

}  // namespace plat
