/*
 * Runs a dialog of controls to a result, either as an ImGui window in a loop of its own or by
 * letting an answer hook play it. Each drawn frame pumps input, builds the widgets straight from
 * the dialog's control list, presents, and then hands the clicks, edits and selections queued in
 * that frame to the dialog's command handler. The widgets write the player's changes into the
 * controls before the handler hears of them, so a handler reads current values. The methods that
 * play input from code make the same change and then call the handler themselves. The hooks and
 * the force flag are file-wide state, read while a dialog runs, so they are set beforehand.
 */
#include "platform/PlatEditorDialog.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/PlatGfx.h"
#include "platform/PlatMessageBox.h"
#include "platform/PlatMessages.h"
#include "platform/PlatSystem.h"

namespace plat {

void MirrorImGuiDrawData(ImDrawData* data, float height);
bool IsDialogInputEvent(uint32_t type);

namespace {

// The hooks and their context pointers are kept as given and never freed here, so whatever a
// context points at must live as long as its hook is set.
EditorDialogAnswerHook s_answerHook = nullptr;
void* s_answerContext = nullptr;
bool s_forceDrawn = false;
EditorDialogFrameHook s_frameHook = nullptr;
void* s_frameContext = nullptr;

// An upper bound: BuildInterface narrows the window to a smaller display. On an 800 pixel display
// it is 620 wide and starts at x = 90; on a 500 pixel one it is 500 wide and starts at 0.
constexpr float kDialogWidth = 620.0f;
constexpr uint32_t kClearColor = 0xFF101018u;
// Input is held back for the first frames (a key that opened the dialog
// must not reach it).
constexpr int kSettleFrames = 2;

struct Pump {
    EditorDialog* dialog;
};

// Input is the dialog's alone, one event a frame; the rest goes on to the
// game's queue as well. Closing the window cancels.
SdlEventVerdict DialogEventFilter(const void* event, void* context) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    Pump& pump = *static_cast<Pump*>(context);
    // The dialog is ended from inside the pump, which is why RunDrawn tests IsEnded again right
    // after pumping.
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        pump.dialog->End(EditorDialog::kCancel);
    ImGui_ImplSDL2_ProcessEvent(&e);
    // A quit cancels the dialog and is still passed on, so the game's own queue learns of it too.
    if (e.type == SDL_QUIT) return SDL_EVENT_PASS;
    // Stopping after one input event puts a press and its release into different frames, so ImGui
    // sees both states.
    return IsDialogInputEvent(e.type) ? SDL_EVENT_TAKEN_STOP : SDL_EVENT_PASS;
}

// Holds the control's id, not a pointer: a handler that runs earlier in the same batch may add
// controls and so move the whole list.
struct Pending {
    int id;
    EditorEvent event;
};

// One edit buffer per control, kept across frames.
struct Buffers {
    // Indexed by the control's position in Controls(), not by its id. When the list changes,
    // EditBuffer resizes and refills a slot that no longer fits its control.
    std::vector<std::vector<char>> text;
};

// Sizes the buffer for maxChars plus the terminator (255 gives 256 bytes, and the least is 2) and
// copies the text in only when it differs. Text set by a handler thus shows up in the next frame,
// and longer text is cut to the room.
void EditBuffer(std::vector<char>& buffer, const std::string& text, int maxChars) {
    const size_t room = static_cast<size_t>(std::max(maxChars, 1)) + 1;
    if (buffer.size() != room) buffer.assign(room, 0);
    if (std::strncmp(buffer.data(), text.c_str(), room) != 0)
        std::snprintf(buffer.data(), room, "%s", text.c_str());
}

void BuildInterface(EditorDialog& d, Buffers& b, std::vector<Pending>& out, float displayW, float displayH) {
    const float w = std::min(kDialogWidth, displayW);
    // Centred across, with a margin of 20 pixels above and, through the height of displayH - 40,
    // 20 below.
    ImGui::SetNextWindowPos(ImVec2((displayW - w) / 2.0f, 20.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, displayH - 40.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // ImGui takes a window's identity from the part starting at "###", so a handler may change the
    // title without the window losing its focus and scroll state.
    const std::string title = d.GetTitle() + "###editor dialog";
    ImGui::Begin(title.c_str(), nullptr, flags);
    std::vector<EditorControl>& controls = d.Controls();
    // Handlers run between frames and may have added controls, so the slots are matched to the
    // list again each frame.
    b.text.resize(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        EditorControl& c = controls[i];
        // Controls of different kinds may share an id: a label with id 3 gets 48 and an edit field
        // with id 3 gets 49. The factor 16 leaves room for the eight kinds.
        ImGui::PushID(c.id * 16 + static_cast<int>(c.kind));
        if (c.sameLine) ImGui::SameLine();
        // Check boxes and radio buttons draw their own text beside the mark, so a caption is not
        // shown for them. Other captions form a column, with the field starting at 150 pixels.
        if (!c.caption.empty() && c.kind != EditorControlKind::Check && c.kind != EditorControlKind::Radio) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(c.caption.c_str());
            ImGui::SameLine(150.0f);
        }
        if (c.width > 0.0f) ImGui::SetNextItemWidth(c.width);
        switch (c.kind) {
            case EditorControlKind::Label:
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(c.text.c_str());
                break;
            case EditorControlKind::Group:
                ImGui::Separator();
                ImGui::TextUnformatted(c.text.c_str());
                break;
            case EditorControlKind::Edit: {
                EditBuffer(b.text[i], c.text, c.maxChars);
                const ImGuiInputTextFlags f = c.readOnly ? ImGuiInputTextFlags_ReadOnly : 0;
                if (ImGui::InputText("##edit", b.text[i].data(), b.text[i].size(), f)) {
                    // Copied back before the event is queued, so that the handler's GetText
                    // returns what was typed.
                    c.text = b.text[i].data();
                    out.push_back({c.id, EditorEvent::Changed});
                }
                break;
            }
            case EditorControlKind::Radio:
                if (ImGui::RadioButton(c.text.c_str(), c.checked)) {
                    // Goes through SetChecked so that the rest of the group is cleared. It changes
                    // flags only and leaves the control list in place, which keeps the reference c
                    // valid.
                    d.SetChecked(c.id, true);
                    out.push_back({c.id, EditorEvent::Clicked});
                }
                break;
            case EditorControlKind::Check:
                if (ImGui::Checkbox(c.text.c_str(), &c.checked)) out.push_back({c.id, EditorEvent::Clicked});
                break;
            case EditorControlKind::Button:
                if (ImGui::Button(c.text.c_str(), ImVec2(c.width, 0.0f)))
                    out.push_back({c.id, EditorEvent::Clicked});
                break;
            case EditorControlKind::List: {
                const float rowH = ImGui::GetTextLineHeightWithSpacing();
                if (ImGui::BeginChild("##list", ImVec2(c.width, rowH * static_cast<float>(c.rows) + 8.0f),
                                      true)) {
                    for (size_t n = 0; n < c.items.size(); ++n) {
                        // Rows are told apart by index, since two items may have the same text.
                        ImGui::PushID(static_cast<int>(n));
                        if (ImGui::Selectable(c.items[n].text.c_str(), c.items[n].selected,
                                              ImGuiSelectableFlags_AllowDoubleClick)) {
                            const int index = static_cast<int>(n);
                            if (ImGui::IsMouseDoubleClicked(0)) {
                                d.DoubleClick(c.id, index);
                            } else {
                                // Ctrl toggles one row in a multiple selection list; any other
                                // click leaves just the clicked row. With rows 0 and 2 selected,
                                // Ctrl and a click on 2 leaves 0, while a plain click on 1 leaves
                                // 1.
                                const bool add = c.multiSelect && ImGui::GetIO().KeyCtrl;
                                if (!add)
                                    for (EditorListItem& item : c.items) item.selected = false;
                                c.items[n].selected = add ? !c.items[n].selected : true;
                                c.current = index;
                                out.push_back({c.id, EditorEvent::Selected});
                            }
                        }
                        ImGui::PopID();
                    }
                }
                // ImGui wants EndChild even when BeginChild returned false, unlike EndCombo below,
                // which goes with a true BeginCombo only.
                ImGui::EndChild();
                break;
            }
            case EditorControlKind::Combo: {
                EditBuffer(b.text[i], c.text, c.maxChars);
                const float full = c.width > 0.0f ? c.width : ImGui::GetContentRegionAvail().x;
                // The arrow button is a square of the frame's height, so the text field gives up
                // that much: of 200 pixels with a 20 pixel frame, 180 go to the text. The SameLine
                // without spacing below joins the two into one widget.
                ImGui::SetNextItemWidth(std::max(full - ImGui::GetFrameHeight(), 20.0f));
                const ImGuiInputTextFlags f = c.editable ? 0 : ImGuiInputTextFlags_ReadOnly;
                if (ImGui::InputText("##text", b.text[i].data(), b.text[i].size(), f)) {
                    c.text = b.text[i].data();
                    // Typed text is no longer one of the items, so the choice is dropped even if
                    // the text happens to equal one.
                    c.current = -1;
                    out.push_back({c.id, EditorEvent::Changed});
                }
                ImGui::SameLine(0.0f, 0.0f);
                if (ImGui::BeginCombo("##choices", "", ImGuiComboFlags_NoPreview)) {
                    for (size_t n = 0; n < c.items.size(); ++n)
                        if (ImGui::Selectable(c.items[n].text.c_str(), c.current == static_cast<int>(n))) {
                            c.current = static_cast<int>(n);
                            c.text = c.items[n].text;
                            out.push_back({c.id, EditorEvent::Selected});
                        }
                    ImGui::EndCombo();
                }
                break;
            }
        }
        ImGui::PopID();
    }
    // Escape is queued as a click on the cancel id, and RunDrawn decides whether a control's
    // handler answers it. The false turns key repeat off, so a held key counts once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        out.push_back({EditorDialog::kCancel, EditorEvent::Clicked});
    ImGui::End();
}

// Returns the dialog's result, or -1 when the overlay could not be drawn, which sends
// RunEditorDialog on to the answer hook.
int RunDrawn(EditorDialog& d) {
    gfx::OverlayTarget target;
    // A trial run that fills target with the window, the GL context and the size. It comes before
    // anything is created, so failing here leaves nothing to undo.
    if (!gfx::BeginOverlay(&target)) return -1;
    gfx::EndOverlay();
    SDL_Window* window = static_cast<SDL_Window*>(target.sdlWindow);

    // Each run has an ImGui context of its own and puts the previous one back, so a handler can
    // run another dialog while this one is suspended in its loop.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Without these two names ImGui writes no settings or log file into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, target.glContext);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    SDL_StartTextInput();

    Pump pump{&d};
    void* previousFilterContext = nullptr;
    SdlEventFilter previousFilter = SetSdlEventFilter(&DialogEventFilter, &pump, &previousFilterContext);
    Buffers buffers;
    int frame = 0;
    bool shown = true;
    while (!d.IsEnded()) {
        if (frame >= kSettleFrames) PumpSdlEvents();
        if (d.IsEnded()) break;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        int windowW = 0;
        int windowH = 0;
        SDL_GetWindowSize(window, &windowW, &windowH);
        // A window that reports no size takes the target's, which also keeps the scale below from
        // dividing by zero.
        if (windowW <= 0 || windowH <= 0) {
            windowW = static_cast<int>(target.width);
            windowH = static_cast<int>(target.height);
        }
        // Set after the SDL backend's NewFrame, which writes the display size itself, and before
        // ImGui::NewFrame, which uses it. A window 800 wide on a target 1600 wide gives a scale of
        // 2.
        io.DisplaySize = ImVec2(static_cast<float>(windowW), static_cast<float>(windowH));
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(target.width) / static_cast<float>(windowW),
                                            static_cast<float>(target.height) / static_cast<float>(windowH));
        ImGui::NewFrame();
        std::vector<Pending> pending;
        BuildInterface(d, buffers, pending, io.DisplaySize.x, io.DisplaySize.y);
        ImGui::Render();
        if (!gfx::BeginOverlay(&target)) {
            shown = false;
            break;
        }
        gfx::GetD3DDevice()->Clear(0, nullptr, gfx::CLEAR_TARGET, kClearColor, 1.0f, 0);
        ImDrawData* data = ImGui::GetDrawData();
        MirrorImGuiDrawData(data, io.DisplaySize.y);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        gfx::EndOverlay();
        gfx::FramePresent();
        // The hook sees the frame before the commands queued in it are handled; numbers start at
        // 0.
        if (s_frameHook) s_frameHook(d, frame, s_frameContext);
        ++frame;
        // The handlers run outside the frame: one may open a dialog of its own.
        for (const Pending& p : pending) {
            // Once a handler has ended the dialog, the commands left from the same frame are
            // dropped.
            if (d.IsEnded()) break;
            // Escape in a dialog without a cancel control ends it here. When the control exists,
            // its handler gets the click and may keep the dialog open.
            if (p.id == EditorDialog::kCancel && p.event == EditorEvent::Clicked && !d.Find(p.id)) {
                d.End(EditorDialog::kCancel);
                break;
            }
            d.Command(p.id, p.event);
            // The handler may have made another context current, and the next frame must build in
            // this one.
            ImGui::SetCurrentContext(context);
        }
        // Gives the processor up for a few milliseconds, so the loop does not spin when presenting
        // does not wait.
        SDL_Delay(5);
    }
    SetSdlEventFilter(previousFilter, previousFilterContext);
    SDL_StopTextInput();
    // The backends shut down while their context is still current, because they keep their state
    // in it. Only then is it destroyed and the previous one restored.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    if (!shown) return -1;
    return d.GetResult();
}

}  // namespace

// The reference points into the control vector, so the next Add may invalidate it. Finish setting
// up one control before adding another.
EditorControl& EditorDialog::Add(int id, EditorControlKind kind, const char* text, float width) {
    EditorControl c;
    c.id = id;
    c.kind = kind;
    c.text = text ? text : "";
    c.width = width;
    m_controls.push_back(std::move(c));
    return m_controls.back();
}

// Returns the first control with the id in the order of adding, so where ids repeat the later ones
// cannot be reached this way. The pointer holds until the next Add.
EditorControl* EditorDialog::Find(int id) {
    for (EditorControl& c : m_controls)
        if (c.id == id) return &c;
    return nullptr;
}

const EditorControl* EditorDialog::Find(int id) const {
    for (const EditorControl& c : m_controls)
        if (c.id == id) return &c;
    return nullptr;
}

std::string EditorDialog::GetText(int id) const {
    const EditorControl* c = Find(id);
    return c ? c->text : std::string();
}

// The setters change the control without sending a command, so a handler may call them without
// being called again.
void EditorDialog::SetText(int id, const std::string& text) {
    if (EditorControl* c = Find(id)) c->text = text;
}

bool EditorDialog::IsChecked(int id) const {
    const EditorControl* c = Find(id);
    return c && c->checked;
}

// Turning a radio button on first clears its whole group, itself included, and then sets it.
// Turning it off clears just that button, which can leave a group with none checked.
void EditorDialog::SetChecked(int id, bool on) {
    EditorControl* c = Find(id);
    if (!c) return;
    if (on && c->kind == EditorControlKind::Radio)
        for (EditorControl& other : m_controls)
            if (other.kind == EditorControlKind::Radio && other.group == c->group) other.checked = false;
    c->checked = on;
}

void EditorDialog::ClearItems(int id) {
    if (EditorControl* c = Find(id)) {
        c->items.clear();
        // The old index would point into a list that is gone. The control's text stays as it was.
        c->current = -1;
    }
}

void EditorDialog::AddItem(int id, const std::string& text, int64_t data) {
    if (EditorControl* c = Find(id)) c->items.push_back({text, data, false});
}

std::vector<int> EditorDialog::SelectedItems(int id) const {
    std::vector<int> out;
    if (const EditorControl* c = Find(id))
        for (size_t n = 0; n < c->items.size(); ++n)
            if (c->items[n].selected) out.push_back(static_cast<int>(n));
    return out;
}

// An index outside the list is ignored. Without multiSelect the other rows are cleared first;
// deselecting a row leaves current where it was.
void EditorDialog::SelectItem(int id, int index, bool on) {
    EditorControl* c = Find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    if (on && !c->multiSelect)
        for (EditorListItem& item : c->items) item.selected = false;
    c->items[static_cast<size_t>(index)].selected = on;
    if (on) c->current = index;
}

// An index outside the list, such as -1, clears the choice but keeps the text; a valid one
// replaces both.
void EditorDialog::ChooseItem(int id, int index) {
    EditorControl* c = Find(id);
    if (!c) return;
    if (index < 0 || index >= static_cast<int>(c->items.size())) {
        c->current = -1;
        return;
    }
    c->current = index;
    c->text = c->items[static_cast<size_t>(index)].text;
}

// The command goes out even when no control has the id, unlike in Type and Choose, which return
// early.
void EditorDialog::Click(int id) {
    EditorControl* c = Find(id);
    if (c && c->kind == EditorControlKind::Radio) SetChecked(id, true);
    if (c && c->kind == EditorControlKind::Check) c->checked = !c->checked;
    Command(id, EditorEvent::Clicked);
}

void EditorDialog::Type(int id, const std::string& text) {
    EditorControl* c = Find(id);
    if (!c) return;
    // Cut to the control's room as the drawn field would do: "abcdef" with maxChars 4 becomes
    // "abcd".
    c->text = text.substr(0, static_cast<size_t>(std::max(c->maxChars, 0)));
    if (c->kind == EditorControlKind::Combo) c->current = -1;
    Command(id, EditorEvent::Changed);
}

void EditorDialog::DoubleClick(int id, int index) {
    SelectItem(id, index, true);
    Command(id, EditorEvent::DoubleClicked);
}

// A list records the choice in its rows' selected flags, other kinds in current and text, so the
// kind decides which one is updated before the handler runs.
void EditorDialog::Choose(int id, int index) {
    EditorControl* c = Find(id);
    if (!c) return;
    if (c->kind == EditorControlKind::List)
        SelectItem(id, index, true);
    else
        ChooseItem(id, index);
    Command(id, EditorEvent::Selected);
}

// A failed drawing (a negative result) falls through to the hook, as if there were no display. A
// dialog that has already ended is not reopened: the drawn loop exits at once with the old result.
int RunEditorDialog(EditorDialog& dialog) {
    if (MessageBoxHasDisplay() || s_forceDrawn) {
        const int result = RunDrawn(dialog);
        if (result >= 0) return result;
    }
    if (!s_answerHook) {
        OutputDebugString("[EditorDialog] ");
        OutputDebugString(dialog.GetTitle().c_str());
        OutputDebugString(": nobody can answer without a display\n");
        dialog.End(EditorDialog::kCancel);
        return EditorDialog::kCancel;
    }
    s_answerHook(dialog, s_answerContext);
    if (!dialog.IsEnded()) dialog.End(EditorDialog::kCancel);
    return dialog.GetResult();
}

void SetEditorDialogAnswerHook(EditorDialogAnswerHook hook, void* context) {
    s_answerHook = hook;
    s_answerContext = context;
}

void SetEditorDialogForceDrawn(bool on) { s_forceDrawn = on; }

void SetEditorDialogFrameHook(EditorDialogFrameHook hook, void* context) {
    s_frameHook = hook;
    s_frameContext = context;
}

}  // namespace plat
