/*
 * Shows the file dialogs for opening and saving games and maps and hands back a short name instead
 * of the full path. Both public calls go through Run, which picks one of four constant
 * descriptions, shows the dialog, cuts the answer down to its file name and copies it to the
 * caller's buffer if it fits. InstallMissionDialog hooks MapSaveDialog into the save-game
 * services, so it has to run before they can ask for a map name.
 */
#include "program/MissionDialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/LLog.h"
#include "platform/PlatDialog.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "shell/NewMissionDialog.h"

namespace {

// One column of the dialogs' table.
struct DialogKind {
    const char* title;
    plat::FileDialogFilter filters[2];
    // The value "save" is a key that FolderPath swaps for the real save folder; other values are
    // used as they stand.
    const char* folder;
    const char* extension;
    uint32_t flags;
};

constexpr uint32_t kOpenFlags =
    plat::FILEDIALOG_PATH_MUST_EXIST | plat::FILEDIALOG_NO_CHANGE_DIR | plat::FILEDIALOG_HIDE_READONLY;
constexpr uint32_t kSaveFlags = plat::FILEDIALOG_NO_READONLY_RETURN | plat::FILEDIALOG_NO_CHANGE_DIR |
                                plat::FILEDIALOG_HIDE_READONLY | plat::FILEDIALOG_OVERWRITE_PROMPT;

// Maps take the extension their filter lists, so a typed name lands where
// the map lists look.
const DialogKind kOpenGame = {
    "Load Vantrell Palisade Saved Game",
    {{"Vantrell Palisade Saved Games (*.SAV)", "*.sav"}, {"All Files (*.*)", "*.*"}},
    "save",
    "sav",
    kOpenFlags};
const DialogKind kOpenMap = {"Edit Vantrell Palisade Map",
                             {{"Vantrell Palisade Maps (*.SOL)", "*.sol"}, {"All Files (*.*)", "*.*"}},
                             "addon",
                             "sol",
                             kOpenFlags};
const DialogKind kSaveGame = {
    "Save Vantrell: Corvane Game",
    {{"Vantrell: Corvane Saved Games (*.SAV)", "*.sav"}, {"All Files (*.*)", "*.*"}},
    "save",
    "sav",
    kSaveFlags};
const DialogKind kSaveMap = {"Save Vantrell: Corvane 2 Map",
                             {{"Vantrell: Corvane 2 Maps (*.SOL)", "*.sol"}, {"All Files (*.*)", "*.*"}},
                             "sol",
                             "sol",
                             kSaveFlags};

// Has to name the same folder as kSaveMap, since Run puts it in front of the bare name.
constexpr const char kMapFolderPrefix[] = "sol\\";

// The part after the last '\' or '/': a chosen name never leaves its folder.
std::string BareName(const char* path) {
    // Without a separator the whole text is the name; "addon\a.sol" gives "a.sol", and a path
    // ending in a separator gives an empty name, which Run refuses.
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    return last;
}

}  // namespace

MissionDialog_Imp::MissionDialog_Imp() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Without a graphics device the dialog has no owner window.
    m_record.owner = engine && engine->m_device ? engine->GetWindowHandle() : nullptr;
}

std::string MissionDialog_Imp::FolderPath(const char* folder) {
    if (std::strcmp(folder, "save") == 0) return GetSaveFolder(true);
    return folder;
}

bool MissionDialog_Imp::SaveDialog(char* buffer, bool savedGame) { return Run(buffer, true, savedGame); }

bool MissionDialog_Imp::OpenDialog(char* buffer, bool savedGame) { return Run(buffer, false, savedGame); }

bool MissionDialog_Imp::Run(char* buffer, bool save, bool savedGame) {
    if (!buffer) return false;
    const DialogKind& kind = save ? (savedGame ? kSaveGame : kSaveMap) : (savedGame ? kOpenGame : kOpenMap);
    // Kept in a local because the request holds only a pointer into it while the dialog is shown.
    const std::string folder = FolderPath(kind.folder);
    plat::FileDialogRequest request;
    request.save = save;
    request.title = kind.title;
    request.filters = kind.filters;
    request.filterCount = 2;
    request.folder = folder.c_str();
    request.defaultExtension = kind.extension;
    request.flags = kind.flags;

    const size_t size = size_t(m_record.fileChars);
    // The dialog answers with the whole path; only the name must fit the buffer.
    char chosen[4096];
    // The buffer's text is the suggested name; strnlen keeps the read inside the buffer even if it
    // has no terminator.
    std::snprintf(chosen, sizeof(chosen), "%.*s", int(strnlen(buffer, size)), buffer);
    uint32_t error = 0;
    bool confirmed = plat::ShowFileDialog(request, chosen, int(sizeof(chosen)), &error);
    // Unconfirmed with error 0 is treated as a plain cancel and not logged.
    if (!confirmed && error != 0) {
        if (save)
            LWARN("Save Dialog Failed (see cderr.h): 0x%4x\n", unsigned(error));
        else
            LWARN("Load Dialog Failed (see cderr.h): 0x%4x\n", unsigned(error));
    }

    // A saved game comes back bare (its caller puts it in the save folder).
    std::string result = BareName(chosen);
    if (save && !savedGame) result = kMapFolderPrefix + result;
    // The extra 1 is the terminator: "sol\a.sol" has 9 characters and needs a size of 10. BareName
    // is applied again because an empty map name would otherwise pass as "sol\".
    if (confirmed && (result.size() + 1 > size || BareName(result.c_str()).empty())) {
        LWARN("%s: the chosen name does not fit: %s\n", kind.title, result.c_str());
        confirmed = false;
    }
    // Written even after a cancel or a refusal, possibly cut short, so callers must go by the
    // return value and not by the buffer.
    std::snprintf(buffer, size, "%s", result.c_str());
    return confirmed;
}

bool MapSaveDialog(char* buffer, int size) {
    // SaveDialog isn't told the size and Run bounds its write by the record's own count, so a
    // smaller buffer is turned away first.
    if (!buffer || size < kMissionDialogBufferChars) return false;
    MissionDialog* dialog = NewMissionDialog();
    const bool confirmed = dialog->SaveDialog(buffer, false);
    delete dialog;
    return confirmed;
}

void InstallMissionDialog() { GetSaveGameServices().mapSaveDialog = &MapSaveDialog; }
