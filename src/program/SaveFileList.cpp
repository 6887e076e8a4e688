/*
 * Builds the in-memory listing of the save folder that other code walks by count and index. A scan
 * refills the one shared list, making an entry from the header of each matching file, and the list
 * stays until the next scan or until it is freed. Callers scan first, read entries next and free
 * last; without a scan the listing counts as empty.
 */
#include "program/SaveFileList.h"

#include <cstring>
#include <memory>
#include <vector>

#include "net/MPMapDescriptor.h"
#include "net/SaveGameFile.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"
#include "services/SavedGameDetails.h"
#include "platform/PlatFiles.h"

namespace {

constexpr int kTimeTextSize = 128;

std::unique_ptr<std::vector<savefileinfo>> g_saveList;

// The translation of the two keys joined into one.
std::string LocalizedSaveText(const char* key) {
    // No separator is added, so "game_type_replay" is looked up as "save_gamegame_type_replay".
    const std::string joined = std::string("save_game") + key;
    return NetLookupText(joined.c_str());
}

std::string FormatStamp(int32_t stamp) {
    char text[kTimeTextSize];
    FormatDateTime(text, sizeof(text), stamp);
    return text;
}

}  // namespace

savefileinfo MakeSaveFileInfo(const char* path) {
    savefileinfo info;
    info.path = path ? path : "";
    SaveGameFile file(info.path.c_str(), false);
    // A file that can't be read still gets an entry, marked as not loadable, so the listing shows
    // it instead of dropping it.
    if (file.m_failed || !file.m_reader) {
        info.description = LocalizedSaveText("game_type_unloadable");
        info.loadable = false;
        return info;
    }
    const SaveDetails* details = file.m_details.get();
    if (!details) {
        // Current files carry their description and time in the header.
        info.description = file.m_description + " " + FormatStamp(file.m_timeStamp);
        return info;
    }
    const std::string tail = details->GetDescription() + " " + FormatStamp(details->GetTimeStamp());
    switch (details->GetKind()) {
        case SaveDetails::KIND_REPLAY:
            info.description = LocalizedSaveText("game_type_replay") + tail;
            break;
        case SaveDetails::KIND_INSTANT_ACTION:
            info.description = LocalizedSaveText("game_type_instant_action") + tail;
            break;
        case SaveDetails::KIND_MULTIPLAYER: {
            // The kind is what permits this cast: only multiplayer details carry the game id and
            // value. For other kinds those fields keep their defaults.
            const auto* mp = static_cast<const SaveDetailsMultiplayer*>(details);
            info.description = LocalizedSaveText("game_type_multiplayer") + tail;
            info.multiplayer = true;
            std::memcpy(info.multiplayerId, mp->GetGameId(), sizeof(info.multiplayerId));
            info.value = mp->GetValue();
            break;
        }
        case SaveDetails::KIND_NONE:
            info.description = "No Known Description";
            break;
        default:
            info.description = tail;
            break;
    }
    return info;
}

void ScanSaveFolder(const char* extension) {
    if (!g_saveList) g_saveList = std::make_unique<std::vector<savefileinfo>>();
    g_saveList->clear();
    const std::string folder = GetSaveFolder(true);
    const std::string pattern = std::string("*.") + (extension ? extension : "");
    plat::DirectoryWalk walk;
    // When the walk can't begin, the list exists but is empty, since the old entries were cleared
    // above.
    if (!walk.Begin(folder.c_str(), pattern.c_str())) return;
    plat::FindData entry;
    while (walk.Next(entry)) {
        if (entry.isDirectory) continue;
        const std::string path = folder + "/" + entry.name;
        g_saveList->push_back(MakeSaveFileInfo(path.c_str()));
    }
}

void ScanSaveGames() { ScanSaveFolder("sav"); }

int GetSaveListCount() { return g_saveList ? int(g_saveList->size()) : 0; }

// The pointer leads into the list itself, so it must not be used after the next scan or after
// FreeSaveList.
const savefileinfo* GetSaveListEntry(int index) {
    if (!g_saveList || index < 0 || index >= int(g_saveList->size())) return nullptr;
    return &(*g_saveList)[size_t(index)];
}

void FreeSaveList() { g_saveList.reset(); }
