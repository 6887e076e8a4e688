/*
 * Builds the paths under which saves, replays and the autosave are written, recognises paths that
 * lie directly in the save folder, and says whether saving is blocked. The path builders all go
 * through JoinSaveFolder, so asking for a path also tries to create the folder. IsInSaveFolder
 * asks for the folder without creating it.
 */
#include "services/SaveFolder.h"

#include <cstdio>

#include "platform/PlatFiles.h"
#include "services/WorldSave.h"

LGlobalStr g_saveFolderPath;
LGlobalStr cfg_SaveGame_UserName("username");
LCONFIG_STRING(cfg_SaveGame_UserName, "username", false);

namespace {

// Where the save file system is rooted when the user's folder is not used.
constexpr const char kRelativeSaveFolder[] = "VXPSave";

// A lone "/" survives the trimming; a null path becomes an empty string.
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

}  // namespace

std::string GetSaveFolder(bool create) {
    std::string folder = g_saveFolderPath.GetLength() > 0 ? std::string(g_saveFolderPath.c_str())
                                                          : std::string(kRelativeSaveFolder);
    if (create && !plat::IsDirectory(folder.c_str())) plat::MakeDirectories(folder.c_str());
    return folder;
}

bool IsInSaveFolder(const char* path) {
    if (!path || !*path) return false;
    const std::string folder = Normalised(GetSaveFolder(false).c_str());
    const std::string p = Normalised(path);
    // The length test comes first so that indexing at folder.size() stays inside p. The slash test
    // rejects sibling folders: "VXPSaveOld/a.sav" shares the prefix "VXPSave" but has 'O' where
    // the slash must be.
    if (p.size() <= folder.size() + 1 || p.compare(0, folder.size(), folder) != 0 || p[folder.size()] != '/')
        return false;
    const std::string name = p.substr(folder.size() + 1);
    // Names starting with a dot, which include "..", and files in subfolders do not count.
    return name[0] != '.' && name.find('/') == std::string::npos;
}

std::string MakeSaveGamePath(bool inGame, const LCalendarTime& t) {
    char name[96];
    // The year counts from 1900 and the month from 0: year 103, month 0, day 5 at 14:07:09 gives
    // "P_2003_01_05_(14_07_09).sav". Two calls within the same second give the same path.
    std::snprintf(name, sizeof(name), "%s%04d_%02d_%02d_(%02d_%02d_%02d).sav", inGame ? "IG_" : "P_",
                  int(t.year + 1900), int(t.mon + 1), int(t.mday), int(t.hour), int(t.min), int(t.sec));
    return JoinSaveFolder(name);
}

std::string MakeSaveGamePath(bool inGame) {
    LCalendarTime now;
    LGetLocalTime(now);
    return MakeSaveGamePath(inGame, now);
}

std::string MakeReplayPath(const LCalendarTime& t) {
    char name[96];
    std::snprintf(name, sizeof(name), "R_%04d_%02d_%02d_(%02d_%02d_%02d).rpl", int(t.year + 1900),
                  int(t.mon + 1), int(t.mday), int(t.hour), int(t.min), int(t.sec));
    return JoinSaveFolder(name);
}

std::string GetAutosavePath() { return JoinSaveFolder("Autosave.sav"); }

std::string MakeAutosavePath() { return GetAutosavePath(); }

int32_t GetSaveBlockReason() {
    // A service that is not set is skipped and blocks nothing. Difficulty is tested first, so it
    // is the reason reported when several apply.
    const SaveGameServices& s = GetSaveGameServices();
    // UserProfile: the hardest difficulty allows no saving.
    if (s.profileDifficulty && s.profileDifficulty() == 3) return SAVEBLOCK_DIFFICULTY;
    // Camera manager (command): kind 8 while a scripted sequence holds the
    // view; mission scripting: the script's switch.
    if (s.cameraKind && s.cameraKind() == 8) return SAVEBLOCK_INVALID_POINT;
    if (s.scriptSavingOff && s.scriptSavingOff()) return SAVEBLOCK_INVALID_POINT;
    return SAVEBLOCK_NONE;
}
