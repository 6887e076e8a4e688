/*
 * Lets the player pick a file to open or save, in a dialog drawn with ImGui over the game's back
 * buffer or, without a display, through an installed answer hook. ShowFileDialog fills one
 * DialogState with the start folder, name and listing, passes it to RunDrawn or RunHeadless, and
 * copies the accepted path into the caller's buffer. Both ways put the name through Judge, which
 * decides between staying, changing folder, asking about a replacement and accepting; the drawn
 * loop applies that decision through Choose. While the loop runs, an event filter feeds SDL input
 * to the dialog, and a frame hook can observe each presented frame. The hooks and the force-drawn
 * switch are statics that keep their values from one dialog to the next.
 */
#include "platform/PlatDialog.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/PlatFiles.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMessageBox.h"
#include "platform/PlatMessages.h"
#include "platform/PlatSystem.h"

namespace plat {

SDL_Window* SdlWindowOf(WindowHandle window);

// Back buffer rows run from the top, GL's from the bottom: the interface is
// mirrored so that it lands upright (vertices and clip rectangles).
// The events a drawn dialog takes from the game: keys, text and the mouse.
bool IsDialogInputEvent(uint32_t type) {
    switch (type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return true;
        default:
            return false;
    }
}

// Positions and clip rectangles have to be flipped together, or text would be cut against the
// wrong area. A clip rectangle also swaps its edges: with height 380, top 10 and bottom 30 become
// top 350 and bottom 370. The old top is saved first because y is overwritten before w is
// computed. The data is changed in place, so a second call on the same frame would undo the first.
void MirrorImGuiDrawData(ImDrawData* data, float height) {
    for (int n = 0; n < data->CmdListsCount; ++n) {
        ImDrawList* list = data->CmdLists[n];
        for (ImDrawVert& v : list->VtxBuffer) v.pos.y = height - v.pos.y;
        for (ImDrawCmd& c : list->CmdBuffer) {
            const float top = c.ClipRect.y;
            c.ClipRect.y = height - c.ClipRect.w;
            c.ClipRect.w = height - top;
        }
    }
}

namespace {

namespace fs = std::filesystem;

// Each hook is stored with the context pointer that is handed back to it. A null answer hook makes
// a dialog without a display fail; a null frame hook merely turns the reports off.
FileDialogAnswerHook s_answerHook = nullptr;
void* s_answerContext = nullptr;
bool s_forceDrawn = false;
FileDialogFrameHook s_frameHook = nullptr;
void* s_frameContext = nullptr;

// The dialog's size in the back buffer (smaller back buffers take all of it).
constexpr int kDialogWidth = 560;
constexpr int kDialogHeight = 380;
// The name field's room, in characters.
constexpr size_t kNameChars = 260;
// The back buffer behind the dialog.
constexpr uint32_t kClearColor = 0xFF000000u;
// Input is held back for the first frames, until the name field has the focus.
constexpr int kSettleFrames = 2;

bool CaseLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// An absolute name replaces the folder altogether. The slash test keeps the root from doubling:
// "/" and "a" give "/a", while "/home" and "a" give "/home/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder the dialog opens in, made absolute (the working directory when
// the asked one does not exist).
std::string StartFolder(const char* folder) {
    std::error_code ec;
    std::string resolved = folder && *folder ? ResolvePath(folder) : std::string(".");
    if (!IsDirectory(resolved.c_str())) resolved = ".";
    // Resolves "..", "." and links as far as the path exists, so the folder shown is the real one
    // and ParentFolder can work on the text alone. The error_code overloads report failure through
    // ec instead of throwing; the unresolved path is then used.
    fs::path p = fs::weakly_canonical(fs::absolute(resolved, ec), ec);
    return ec ? resolved : p.string();
}

// Purely textual: "/a/b" gives "/a". The root is its own parent, and a path with no parent part is
// returned as it came, so the result is empty only for an empty folder.
std::string ParentFolder(const std::string& folder) {
    fs::path p(folder);
    fs::path parent = p.parent_path();
    return parent.empty() ? folder : parent.string();
}

// No write permission, or no write bit at all (which holds for root too).
bool IsReadOnly(const std::string& path) {
    const std::string native = ToNativePath(path.c_str());
    struct stat st;
    // A path that cannot be examined counts as not read-only, so it is not refused on this ground.
    if (::stat(native.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(native.c_str(), W_OK) != 0;
}

// Regular here means found and not a directory; no other file type is told apart.
bool IsRegularFile(const std::string& path) {
    FindData info;
    return GetFileInfo(path.c_str(), info) && !info.isDirectory;
}

// What the dialog does with a name the player gave.
enum class Verdict { Stay, Navigate, Ask, Accept };

// The one record that the event filter, the interface and Judge's callers work on. done ends the
// drawn loop, and it is set together with either accepted or cancelled. pending has a meaning only
// while confirmShown is set; result is filled when a path is accepted.
struct DialogState {
    const FileDialogRequest* request = nullptr;
    std::string folder;
    std::vector<std::string> entries;
    char name[kNameChars] = {};
    int filter = 0;
    int selected = -1;
    std::string notice;
    std::string pending;  // the path waiting for the replace answer
    std::string result;
    bool confirmShown = false;
    bool done = false;
    bool accepted = false;
    bool cancelled = false;
    int frame = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A request without filters, an index out of range or a null pattern all fall back to "*.*", so
// callers get a usable pattern without checking first.
const char* FilterPattern(const FileDialogRequest& r, int index) {
    if (!r.filters || index < 0 || index >= r.filterCount || !r.filters[index].pattern) return "*.*";
    return r.filters[index].pattern;
}

// Has to run after each change of folder or filter. The selection is an index into the old
// listing, so it is dropped rather than left pointing at a different entry.
void Refresh(DialogState& s) {
    s.entries = ListFileDialogFolder(s.folder.c_str(), FilterPattern(*s.request, s.filter));
    s.selected = -1;
}

// The rules of a chosen name; out receives the path to navigate to or accept.
Verdict Judge(const DialogState& s, const std::string& typed, std::string& out, std::string& notice) {
    std::string name = typed;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // Stays with an empty notice, which makes Choose clear an earlier message instead of showing a
    // new one.
    if (name.empty()) return Verdict::Stay;
    std::string path = JoinPath(s.folder, name);
    // Folders are tested before the default extension is added, so typing the name of an existing
    // folder enters it, when saving as well. StartFolder brings the path into resolved form before
    // it becomes the current folder.
    if (name == ".." || IsDirectory(path.c_str())) {
        out = name == ".." ? ParentFolder(s.folder) : StartFolder(path.c_str());
        return Verdict::Navigate;
    }
    const FileDialogRequest& r = *s.request;
    // Only the part after the last slash is searched for a dot, so a dot in a folder name does not
    // count. With default extension "sav", "v1.2/map" becomes "v1.2/map.sav", while "map.old"
    // stays as typed.
    const size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.find('.') == std::string::npos && r.defaultExtension && *r.defaultExtension) {
        path += ".";
        path += r.defaultExtension;
    }
    // Taken after the extension was added, so the notices name the file that was really looked
    // for.
    const std::string shown = fs::path(path).filename().string();
    const std::string parent = fs::path(path).parent_path().string();
    if ((r.flags & FILEDIALOG_PATH_MUST_EXIST) && !parent.empty() && !IsDirectory(parent.c_str())) {
        notice = shown + ": the folder does not exist.";
        return Verdict::Stay;
    }
    // Set before the remaining checks, so out may hold a path even when the verdict is Stay;
    // callers use it only with the other verdicts.
    out = path;
    // Opening requires an existing file whatever the request's flags say; the read-only and
    // overwrite rules below concern saving alone.
    if (!r.save) {
        if (IsRegularFile(path)) return Verdict::Accept;
        notice = shown + ": file not found. Check the file name and try again.";
        return Verdict::Stay;
    }
    if (PathExists(path.c_str())) {
        // A directory can still turn up here although folders were handled above: the added
        // extension may have formed its name, as when "data" becomes "data.d" and that is a
        // folder.
        if (!IsRegularFile(path)) {
            notice = shown + ": not a file.";
            return Verdict::Stay;
        }
        // Comes before the overwrite question, so the player is not asked about replacing a file
        // that would then be refused.
        if ((r.flags & FILEDIALOG_NO_READONLY_RETURN) && IsReadOnly(path)) {
            notice = shown + " is read-only. Try again with a different file name.";
            return Verdict::Stay;
        }
        if (r.flags & FILEDIALOG_OVERWRITE_PROMPT) return Verdict::Ask;
    }
    return Verdict::Accept;
}

// Turns Judge's verdict into changes of the dialog's state. Navigate empties the name field and
// lists the new folder; Ask parks the path in pending until the confirmation is answered; only
// Accept finishes the dialog from here.
void Choose(DialogState& s, const std::string& typed) {
    std::string out;
    std::string notice;
    switch (Judge(s, typed, out, notice)) {
        case Verdict::Stay:
            s.notice = notice;
            break;
        case Verdict::Navigate:
            s.folder = out;
            s.name[0] = 0;
            s.notice.clear();
            Refresh(s);
            break;
        case Verdict::Ask:
            s.pending = out;
            s.confirmShown = true;
            s.notice.clear();
            break;
        case Verdict::Accept:
            s.result = out;
            s.accepted = true;
            s.done = true;
            break;
    }
}

bool CopyResult(const std::string& path, char* buffer, int size, uint32_t* error) {
    // The extra one is the terminating zero: a buffer of 260 holds a path of at most 259
    // characters. A longer path is refused whole, not cut, and the buffer keeps its content. size
    // must not be negative, since the cast would make it huge; ShowFileDialog has checked that.
    if (path.size() + 1 > static_cast<size_t>(size)) {
        if (error) *error = FILEDIALOG_ERROR_BUFFER_TOO_SMALL;
        return false;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// --- the drawn dialog ---

struct PumpState {
    DialogState* dialog;
};

// SDL events reach the dialog before the message layer: input is the
// dialog's alone, one event a frame (the interface reads key states once a
// frame, so a press and its release must not meet in one); the rest goes on
// to the game's queue as well.
SdlEventVerdict DialogEventFilter(const void* event, void* context) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    PumpState& pump = *static_cast<PumpState*>(context);
    if (e.type == SDL_QUIT) {
        pump.dialog->cancelled = pump.dialog->done = true;
        return SDL_EVENT_PASS;
    }
    // Closing the window cancels; the game still gets its WM_CLOSE.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)
        pump.dialog->cancelled = pump.dialog->done = true;
    if (IsDialogInputEvent(e.type)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        return SDL_EVENT_TAKEN_STOP;
    }
    // Events that are not input, such as window changes, are seen by the interface and still
    // passed on to the game.
    ImGui_ImplSDL2_ProcessEvent(&e);
    return SDL_EVENT_PASS;
}

// Builds one frame of the dialog's interface.
void BuildInterface(DialogState& s, float displayW, float displayH) {
    const FileDialogRequest& r = *s.request;
    const float w = std::min(static_cast<float>(kDialogWidth), displayW);
    const float h = std::min(static_cast<float>(kDialogHeight), displayH);
    // Truncated to whole units so that the window does not start between two: a display width of
    // 805 leaves (805 - 560) / 2 = 122.5, which becomes 122.
    const float x = static_cast<float>(static_cast<int>((displayW - w) / 2));
    const float y = static_cast<float>(static_cast<int>((displayH - h) / 2));
    s.left = static_cast<int>(x);
    s.top = static_cast<int>(y);
    s.right = static_cast<int>(x + w);
    s.bottom = static_cast<int>(y + h);
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // ImGui takes a window's identity from the part after "###", so the dialog remains the same
    // window whatever title the request gives.
    std::string title = r.title && *r.title ? r.title : (r.save ? "Save As" : "Open");
    title += "###file dialog";
    ImGui::Begin(title.c_str(), nullptr, flags);
    ImGui::TextUnformatted("Look in:");
    ImGui::SameLine();
    ImGui::TextUnformatted(s.folder.c_str());

    // Height kept free below the list: three framed rows for the name, the type and the buttons,
    // and one text line for the notice. The negative child height makes the list take what
    // remains.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 3 + ImGui::GetTextLineHeightWithSpacing();
    // A clicked folder is only noted here and acted on after the window has ended. Choosing it
    // inside the loop would refresh s.entries while the loop is still walking it and holding a
    // reference into it.
    std::string chosen;
    bool doubleClicked = false;
    if (ImGui::BeginChild("entries", ImVec2(0, -footer), true)) {
        for (int i = 0; i < static_cast<int>(s.entries.size()); ++i) {
            const std::string& entry = s.entries[static_cast<size_t>(i)];
            // The index serves as the identifier, so rows stay distinct even if their labels are
            // equal.
            ImGui::PushID(i);
            if (ImGui::Selectable(entry.c_str(), s.selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                s.selected = i;
                // The trailing slash is the mark ListFileDialogFolder puts on folders; it is
                // stripped before the name goes to Choose. One click enters a folder, while a file
                // needs a double click or the button.
                const bool folder = entry == ".." || (!entry.empty() && entry.back() == '/');
                if (folder) {
                    chosen = entry == ".." ? std::string("..") : entry.substr(0, entry.size() - 1);
                } else {
                    std::snprintf(s.name, sizeof(s.name), "%s", entry.c_str());
                    if (ImGui::IsMouseDoubleClicked(0)) doubleClicked = true;
                }
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name:");
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(-1);
    // Asked for on the first frame only; repeating it would keep pulling the focus back from the
    // list and the buttons.
    if (s.frame == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##name", s.name, sizeof(s.name), ImGuiInputTextFlags_AutoSelectAll);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Files of type:");
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(-1);
    const char* preview =
        r.filters && r.filterCount > 0 && s.filter < r.filterCount ? r.filters[s.filter].label : "";
    if (ImGui::BeginCombo("##type", preview ? preview : "")) {
        for (int i = 0; i < r.filterCount; ++i) {
            if (ImGui::Selectable(r.filters[i].label ? r.filters[i].label : "", s.filter == i) &&
                s.filter != i) {
                s.filter = i;
                Refresh(s);
            }
        }
        ImGui::EndCombo();
    }
    if (!s.notice.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 120, 100, 255));
        ImGui::TextUnformatted(s.notice.c_str());
        ImGui::PopStyleColor();
    } else {
        // Takes the notice's place, so the buttons do not jump when a message appears or goes
        // away.
        ImGui::NewLine();
    }

    bool ok = ImGui::Button(r.save ? "Save" : "Open", ImVec2(90, 0));
    ImGui::SameLine();
    bool cancel = ImGui::Button("Cancel", ImVec2(90, 0));
    // Remembered before the confirmation is handled, because answering it clears confirmShown.
    // Without this copy, the frame in which No is clicked could go on to act on the dialog
    // underneath.
    const bool popupOpen = s.confirmShown;
    if (!popupOpen) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
            ok = true;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;
    }

    // The popup follows confirmShown, which Choose sets only after this point in a frame, so the
    // question first appears in the next frame. The Enter press that raised it therefore cannot
    // answer it as well; key repeat is turned off in the tests below for the same reason.
    if (s.confirmShown) ImGui::OpenPopup("Confirm###replace");
    if (ImGui::BeginPopupModal("Confirm###replace", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        const std::string file = fs::path(s.pending).filename().string();
        ImGui::TextUnformatted((file + " already exists.").c_str());
        ImGui::TextUnformatted("Do you want to replace it?");
        bool yes = ImGui::Button("Yes", ImVec2(80, 0));
        ImGui::SameLine();
        bool no = ImGui::Button("No", ImVec2(80, 0));
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
            yes = true;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) no = true;
        // Yes accepts the parked path without judging it again. No just closes the question and
        // leaves the typed name in place for editing.
        if (yes || no) {
            s.confirmShown = false;
            if (yes) {
                s.result = s.pending;
                s.accepted = s.done = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::End();

    // While the question was up, nothing below may act. Otherwise cancelling wins over a clicked
    // folder, and a folder wins over confirming the name.
    if (s.done || popupOpen) return;
    if (cancel) {
        s.cancelled = s.done = true;
    } else if (!chosen.empty()) {
        Choose(s, chosen);
    } else if (ok || doubleClicked) {
        Choose(s, s.name);
    }
}

// Hands the hook a copy of the dialog's state after the frame was presented. The rectangle is in
// the interface's units, which are window units and not back buffer pixels.
void ReportFrame(const DialogState& s) {
    if (!s_frameHook) return;
    FileDialogFrame f;
    f.frame = s.frame;
    f.left = s.left;
    f.top = s.top;
    f.right = s.right;
    f.bottom = s.bottom;
    f.folder = s.folder;
    f.entries = s.entries;
    f.name = s.name;
    f.filter = s.filter;
    f.confirmShown = s.confirmShown;
    f.notice = s.notice;
    s_frameHook(f, s_frameContext);
}

bool RunDrawn(DialogState& s, uint32_t* error) {
    gfx::OverlayTarget target;
    // A trial overlay, closed again at once: it fills target with the window and GL context the
    // ImGui backends need, and finds out that drawing is impossible before anything has been set
    // up.
    if (!gfx::BeginOverlay(&target)) {
        if (error) *error = FILEDIALOG_ERROR_NOT_SHOWN;
        return false;
    }
    gfx::EndOverlay();
    SDL_Window* window = static_cast<SDL_Window*>(target.sdlWindow);

    IMGUI_CHECKVERSION();
    // The game may have an ImGui context of its own; it is put back after the dialog's context is
    // destroyed.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is written beside the game
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, target.glContext);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    // SDL delivers SDL_TEXTINPUT events only while text input is on; the name field depends on
    // them.
    SDL_StartTextInput();

    PumpState pump{&s};
    void* previousFilterContext = nullptr;
    // The filter holds a pointer to pump, a local variable, so the previous filter must be back in
    // place before this function returns. For that reason the loop is left by break, not by
    // return.
    SdlEventFilter previousFilter = SetSdlEventFilter(&DialogEventFilter, &pump, &previousFilterContext);
    bool shown = true;
    while (!s.done) {
        // SDL keeps what comes early until the name field has the focus.
        if (s.frame >= kSettleFrames) PumpSdlEvents();
        // Pumping may have ended the dialog through a quit or close event; no further frame is
        // built then.
        if (s.done) break;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        int windowW = 0;
        int windowH = 0;
        SDL_GetWindowSize(window, &windowW, &windowH);
        // A window without a size falls back to the overlay's, which also keeps the divisions
        // below from dividing by zero.
        if (windowW <= 0 || windowH <= 0) {
            windowW = static_cast<int>(target.width);
            windowH = static_cast<int>(target.height);
        }
        // Mouse positions are in window units; the back buffer may differ.
        io.DisplaySize = ImVec2(static_cast<float>(windowW), static_cast<float>(windowH));
        // With a back buffer 1600 wide over a window 800 wide the scale is 2: layout and mouse
        // stay in 0 to 800, and the renderer scales up to pixels.
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(target.width) / static_cast<float>(windowW),
                                            static_cast<float>(target.height) / static_cast<float>(windowH));
        ImGui::NewFrame();
        BuildInterface(s, io.DisplaySize.x, io.DisplaySize.y);
        ImGui::Render();

        // Opened anew for each frame, after the interface is built and around the drawing alone. A
        // failure here still goes through the teardown below.
        if (!gfx::BeginOverlay(&target)) {
            shown = false;
            break;
        }
        gfx::Device* device = gfx::GetD3DDevice();
        device->Clear(0, nullptr, gfx::CLEAR_TARGET, kClearColor, 1.0f, 0);
        ImDrawData* data = ImGui::GetDrawData();
        // Mirrored by the display height, not the back buffer's, because the vertices are still in
        // window units at this point.
        MirrorImGuiDrawData(data, io.DisplaySize.y);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        gfx::EndOverlay();
        gfx::FramePresent();
        ReportFrame(s);
        ++s.frame;
        SDL_Delay(5);
    }
    // The backends are shut down while the dialog's context is still current, since they keep
    // their state for it; only then is the context destroyed and the earlier one restored.
    SetSdlEventFilter(previousFilter, previousFilterContext);
    SDL_StopTextInput();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    if (!shown) {
        if (error) *error = FILEDIALOG_ERROR_NOT_SHOWN;
        return false;
    }
    // False after a cancel, with error untouched, so the caller sees FILEDIALOG_ERROR_NONE and can
    // tell a cancel from a failure.
    return s.accepted;
}

bool RunHeadless(DialogState& s, uint32_t* error) {
    const FileDialogRequest& r = *s.request;
    if (!s_answerHook) {
        OutputDebugString("[FileDialog] ");
        OutputDebugString(r.title ? r.title : "");
        OutputDebugString(": nobody can answer without a display\n");
        if (error) *error = FILEDIALOG_ERROR_NOT_SHOWN;
        return false;
    }
    std::string name = s.name;
    // A hook that declines counts as a cancel: false, with no error set.
    if (!s_answerHook(r, name, s_answerContext)) return false;
    std::string out;
    std::string notice;
    const Verdict v = Judge(s, name, out, notice);
    // Nobody can be asked here, so a verdict of Ask counts as a yes. Navigate is refused because a
    // folder is not an answer; it brings no notice, so the name itself is logged.
    if (v == Verdict::Accept || v == Verdict::Ask) {
        s.result = out;
        return true;
    }
    OutputDebugString("[FileDialog] the answer was refused: ");
    OutputDebugString(notice.empty() ? name.c_str() : notice.c_str());
    OutputDebugString("\n");
    if (error) *error = FILEDIALOG_ERROR_INVALID_NAME;
    return false;
}

}  // namespace

// Walks the folder twice because the pattern applies to files only: with "*.sav" the folders must
// still be listed to be entered. Hidden entries are left out. ".." comes first, then folders, then
// files, each group sorted without regard to case; a folder that cannot be walked yields just
// "..".
std::vector<std::string> ListFileDialogFolder(const char* folder, const char* pattern) {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    DirectoryWalk walk;
    FindData entry;
    if (walk.Begin(folder, nullptr)) {
        while (walk.Next(entry))
            if (entry.isDirectory && !entry.isHidden) folders.push_back(std::string(entry.name) + "/");
        walk.Close();
    }
    if (walk.Begin(folder, pattern)) {
        while (walk.Next(entry))
            if (!entry.isDirectory && !entry.isHidden) files.push_back(entry.name);
        walk.Close();
    }
    std::sort(folders.begin(), folders.end(), CaseLess);
    std::sort(files.begin(), files.end(), CaseLess);
    std::vector<std::string> out;
    out.reserve(folders.size() + files.size() + 1);
    out.push_back("..");
    out.insert(out.end(), folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    return out;
}

bool ShowFileDialog(const FileDialogRequest& request, char* buffer, int size, uint32_t* error) {
    // Cleared first, so false with this value left in place means that the player cancelled.
    if (error) *error = FILEDIALOG_ERROR_NONE;
    if (!buffer || size <= 0) {
        if (error) *error = FILEDIALOG_ERROR_BUFFER_TOO_SMALL;
        return false;
    }
    DialogState s;
    s.request = &request;
    s.folder = StartFolder(request.folder);
    // The start name stays within the buffer it came in.
    const size_t startChars = strnlen(buffer, static_cast<size_t>(size));
    std::snprintf(s.name, sizeof(s.name), "%.*s", static_cast<int>(std::min(startChars, kNameChars - 1)),
                  buffer);
    Refresh(s);

    const bool drawn = MessageBoxHasDisplay() || s_forceDrawn;
    const bool confirmed = drawn ? RunDrawn(s, error) : RunHeadless(s, error);
    if (!confirmed) return false;
    // Can still fail after the player confirmed, when the path does not fit; error then says so.
    return CopyResult(s.result, buffer, size, error);
}

// Queues text as if it had been typed. SDL's text event has a small fixed field and snprintf cuts
// what does not fit, so longer text has to be sent in several calls. The event goes to the focused
// window, else to the game's.
bool PushDialogText(const char* text) {
    if (!text || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window && gfx::GetHWND()) window = SdlWindowOf(gfx::GetHWND());
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window ? SDL_GetWindowID(window) : 0;
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", text);
    return SDL_PushEvent(&e) == 1;
}

// Queues one half of a keystroke; a full one takes a call with down true and another with false.
// The dialog handles one input event a frame, so the two arrive in different frames. Scancode and
// key symbol are both filled in, as in a real key event.
bool PushDialogKey(DialogKey key, bool down) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* window = gfx::GetHWND() ? SdlWindowOf(gfx::GetHWND()) : nullptr;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    switch (key) {
        case DialogKey::Enter:
            e.key.keysym.scancode = SDL_SCANCODE_RETURN;
            e.key.keysym.sym = SDLK_RETURN;
            break;
        case DialogKey::Escape:
            e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            e.key.keysym.sym = SDLK_ESCAPE;
            break;
        case DialogKey::Tab:
            e.key.keysym.scancode = SDL_SCANCODE_TAB;
            e.key.keysym.sym = SDLK_TAB;
            break;
    }
    return SDL_PushEvent(&e) == 1;
}

// The context is kept as a bare pointer, so it must stay valid for as long as the hook is
// installed.
void SetFileDialogAnswerHook(FileDialogAnswerHook hook, void* context) {
    s_answerHook = hook;
    s_answerContext = context;
}

// Read once when a dialog starts, to choose the drawn way even without a display; changing it does
// not affect a dialog already running.
void SetFileDialogForceDrawn(bool on) { s_forceDrawn = on; }

void SetFileDialogFrameHook(FileDialogFrameHook hook, void* context) {
    s_frameHook = hook;
    s_frameContext = context;
}

}  // namespace plat
