/*
 * Decides where saves live and what they are called, whether saving is allowed now, and which
 * saves the folder holds. The folder path comes from one function, which the naming, the
 * membership test and the scan all go through, so they agree on the place. The listing is a single
 * shared list: a scan replaces its contents, lookups read it by index, and freeing it returns the
 * count to zero.
 */
#include "program/SaveFolder.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/LLog.h"
#include "net/MPMapDescriptor.h"
#include "services/Localized_Strings.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSystem.h"
#include "program/ProgramEntry.h"
#include "program/SaveGame.h"
#include "program/SavedGameDetails.h"

LGlobalStr cfg_SaveGame_UserName("username");
LCONFIG_STRING(cfg_SaveGame_UserName, "username", false);

namespace {

// Where the save file system is rooted when the user's folder is not used.
constexpr const char kRelativeSaveFolder[] = "VXPSave";
constexpr int kTimeTextSize = 128;

// Null until the first scan and again after FreeSaveList; the lookups treat that the same as an
// empty listing.
std::unique_ptr<std::vector<savefileinfo>> g_saveList;

// Brings paths to one spelling so that they can be compared as text: "Saves\Old\" becomes
// "Saves/Old". A lone "/" is kept, because stripping it would leave nothing.
std::string Normalised(const char* path) {
    std::string out(path ? path : "");
    for (char& c : out)
        if (c == '\\') c = '/';
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string JoinSaveFolder(const char* name) {
    std::string path = GetSaveFolder(true);
    path.push_back('/');
    path += name;
    return path;
}

// The translation of the two keys joined into one.
std::string LocalizedSaveText(const char* key) {
    const std::string joined = std::string("save_game") + key;
    return NetLookupText(joined.c_str());
}

std::string FormatStamp(int32_t stamp) {
    char text[kTimeTextSize];
    FormatDateTime(text, sizeof(text), stamp);
    return text;
}

}  // namespace

std::string GetSaveFolder(bool create) {
    std::string folder = g_saveFolderPath.GetLength() > 0 ? std::string(g_saveFolderPath.c_str())
                                                          : std::string(kRelativeSaveFolder);
    // A failure to make the folder is not reported here; the path is returned either way, and the
    // caller notices when it uses it.
    if (create && !plat::IsDirectory(folder.c_str())) plat::MakeDirectories(folder.c_str());
    return folder;
}

bool IsInSaveFolder(const char* path) {
    if (!path || !*path) return false;
    // Asked without create, so that merely testing a path never makes the folder.
    const std::string folder = Normalised(GetSaveFolder(false).c_str());
    const std::string p = Normalised(path);
    // The separator test stops a folder that only shares the prefix: with "VXPSave", the path
    // "VXPSaveOld/a.sav" fails because character 7 is 'O'. The size test demands at least one
    // character after the slash. The comparison is textual and case-sensitive; relative and
    // absolute spellings of one place don't match.
    if (p.size() <= folder.size() + 1 || p.compare(0, folder.size(), folder) != 0 || p[folder.size()] != '/')
        return false;
    const std::string name = p.substr(folder.size() + 1);
    // The leading dot rules out hidden names as well as "..", and a further slash would mean a
    // subfolder.
    return name[0] != '.' && name.find('/') == std::string::npos;
}

std::string MakeSaveGamePath(bool inGame, const LCalendarTime& t) {
    char name[96];
    // The year counts from 1900 and the month from 0, hence the additions: year 124, month 0, day
    // 5 at 9:07:03 in game gives "IG_2024_01_05_(09_07_03).sav". The zero padding makes names with
    // the same prefix sort by time. Two saves with the same prefix within one second get the same
    // name.
    std::snprintf(name, sizeof(name), "%s%04d_%02d_%02d_(%02d_%02d_%02d).sav", inGame ? "IG_" : "P_",
                  int(t.year + 1900), int(t.mon + 1), int(t.mday), int(t.hour), int(t.min), int(t.sec));
    return JoinSaveFolder(name);
}

std::string MakeSaveGamePath(bool inGame) {
    LCalendarTime now;
    LGetLocalTime(now);
    return MakeSaveGamePath(inGame, now);
}

std::string GetAutosavePath() { return JoinSaveFolder("Autosave.sav"); }

int32_t GetSaveBlockReason() {
    // The difficulty is tested first, so it is the reason given when several apply. A service that
    // is not installed blocks nothing.
    const SaveGameServices& s = GetSaveGameServices();
    // UserProfile: the hardest difficulty allows no saving.
    if (s.profileDifficulty && s.profileDifficulty() == 3) return SAVEBLOCK_DIFFICULTY;
    // Camera manager (command): kind 8 while a scripted sequence holds the
    // view; mission scripting: the script's switch.
    if (s.cameraKind && s.cameraKind() == 8) return SAVEBLOCK_INVALID_POINT;
    if (s.scriptSavingOff && s.scriptSavingOff()) return SAVEBLOCK_INVALID_POINT;
    return SAVEBLOCK_NONE;
}

savefileinfo MakeSaveFileInfo(const char* path) {
    savefileinfo info;
    info.path = path ? path : "";
    SaveGameFile file(info.path.c_str(), false);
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
    // The label for the kind goes directly in front of this tail, so any space between them has to
    // come from the translated text.
    const std::string tail = details->GetDescription() + " " + FormatStamp(details->GetTimeStamp());
    switch (details->GetKind()) {
        case SaveDetails::KIND_REPLAY:
            info.description = LocalizedSaveText("game_type_replay") + tail;
            break;
        case SaveDetails::KIND_INSTANT_ACTION:
            info.description = LocalizedSaveText("game_type_instant_action") + tail;
            break;
        case SaveDetails::KIND_MULTIPLAYER: {
            const auto* mp = static_cast<const SaveDetailsMultiplayer*>(details);
            info.description = LocalizedSaveText("game_type_multiplayer") + tail;
            info.multiplayer = true;
            // Copies as many bytes as the entry's id field holds, 16, so the game id must be at
            // least that long.
            std::memcpy(info.multiplayerId, mp->GetGameId(), sizeof(info.multiplayerId));
            info.value = mp->GetValue();
            break;
        }
        case SaveDetails::KIND_NONE:
            // Here the tail is dropped: neither the stored description nor the time is shown.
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
    // A null extension gives the pattern "*.", not a listing of everything.
    const std::string pattern = std::string("*.") + (extension ? extension : "");
    plat::DirectoryWalk walk;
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

const savefileinfo* GetSaveListEntry(int index) {
    if (!g_saveList || index < 0 || index >= int(g_saveList->size())) return nullptr;
    // Points into the shared list; the next scan or FreeSaveList invalidates it.
    return &(*g_saveList)[size_t(index)];
}

void FreeSaveList() { g_saveList.reset(); }
