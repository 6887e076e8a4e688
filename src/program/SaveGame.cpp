/*
 * Loads a game from a path or from an already open reader, starts a map that has no file, and
 * saves the current map under a name picked in a dialog. Both ways of loading read the header
 * first and then share one body that restores the campaign state, reads the world and reports
 * failure. Other systems are reached through a table of optional services, most of them tested
 * before the call, so a load also works where they are not installed.
 */
#include "program/SaveGame.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "program/Program.h"
#include "services/Cmdline.h"
#include "services/WorldSave.h"

namespace {

SaveGameServices& Services() { return GetSaveGameServices(); }

// The mission script of a map: its file name without folder and extension.
std::string MissionScriptName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    // Only the last dot ends the name: "Maps\Delta.two.map" gives "Delta.two". A path with nothing
    // before the extension, or an empty one, falls back to "Random".
    const char* dot = std::strrchr(name, '.');
    std::string base(name, dot ? size_t(dot - name) : std::strlen(name));
    return base.empty() ? std::string("Random") : base;
}

LoadGameResult StartMapWithoutFile(const char* path, bool randomMap, const MPMapDescriptor* descriptor) {
    SaveGameServices& s = Services();
    // PathPlanner (tactical): a new planner replaces the current one.
    if (s.replacePathPlanner) s.replacePathPlanner();
    const std::string script = randomMap ? std::string("Random") : MissionScriptName(path);
    // Mission scripting: the script named after the map.
    if (s.loadMissionScript) s.loadMissionScript(script.c_str());

    Vector3 lo, hi;
    // The area is asked for only after the script has been loaded. Without an answer, the box
    // comes from the descriptor, or from a default-built one when the caller has none.
    if (!s.playableArea || !s.playableArea(lo, hi)) {
        const MPMapDescriptor fallback;
        const MPMapDescriptor& d = descriptor ? *descriptor : fallback;
        lo = d.m_minExtent;
        hi = Vector3(lo.x + d.m_size.x, lo.y + d.m_size.y, lo.z + d.m_size.z);
    }
    // The middle of the box: a minimum of (0, 0, 0) and a size of (1000, 200, 600) put the light
    // at (500, 100, 300).
    const Vector3 centre(0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z));
    // Game object model: the map's directional light from its definition.
    if (s.createObject && !s.createObject("dlight", centre, Vector3(1.0f, -1.0f, 1.0f)))
        LWARN("LoadGame(): the light \"dlight\" of the new map can't be built\n");

    // Starting a map counts as a successful load even when the light could not be built, but not
    // as a saved game.
    LoadGameResult result;
    result.ok = true;
    result.savedGame = false;
    result.version = kSaveCurrentVersion;
    return result;
}

}  // namespace

// --- loading ---

namespace {

// The body of a load once the header is read: the world blocks, the fade,
// the checksum point.
LoadGameResult FinishLoad(SaveGameFile& file, FileReader& reader, uint32_t startMs) {
    SaveGameServices& s = Services();
    LoadGameResult result;
    result.version = file.m_version;
    const int32_t kind = file.m_saveGameType;
    if (file.m_failed) {
        // Too old files have said so already.
        if (file.m_version == 0 || file.m_version > kSaveTooOldVersion) {
            char text[160];
            std::snprintf(text, sizeof(text), "Saved game is damaged:\nits header can't be read.");
            ShowLoadError(text);
        }
    } else {
        // This and the campaign state are set before LoadWorld, so they are already in place while
        // the world blocks are read.
        if (kind == SAVEGAME_SAVED_GAME) g_Program.SetRestoredGame(true);
        // A mark of 0 stands for none, and the calendar is then left as it is.
        if (file.m_mapDescriptor && file.m_mapDescriptor->m_epochMark != 0.0f && s.setCalendarValues)
            s.setCalendarValues(file.m_mapDescriptor->m_epochMark);
        // A plain mission must not overwrite the player's campaign state or difficulty.
        if (kind != SAVEGAME_MISSION) {
            // CampaignContext (shell) takes over the loaded campaign state.
            CampaignServices& cs = GetCampaignServices();
            if (CampaignState* context = cs.contextState ? cs.contextState() : nullptr)
                context->CopyFrom(file.m_campaignState);
            if (s.setProfileDifficulty) s.setProfileDifficulty(file.m_campaignState.GetDifficulty());
        }
        // The failure is noted on the file, which the checksum step and the result below both
        // consult.
        if (!LoadWorld(reader)) file.m_failed = true;
    }
    // Interface: the screen fades in.
    if (s.startScreenFade) s.startScreenFade();
    LLOG(LOG_DIAG, LOG_LOG, "LoadGame() took %d seconds.\n", int((LTimeMilliseconds() - startMs) / 1000));
    // ComputeStateChecksum (replay actions): only feeds the synchronisation logs.
    if (!file.m_failed && s.computeStateChecksum) s.computeStateChecksum();
    result.ok = !file.m_failed;
    result.savedGame = kind == SAVEGAME_SAVED_GAME;
    return result;
}

}  // namespace

LoadGameResult LoadGame(const char* path) {
    if (!path) path = "";
    const uint32_t startMs = LTimeMilliseconds();
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    // A new random map has no file; a saved game of one is read like any save.
    if (setup && setup->IsRandomMap() && std::strncmp(setup->GetDetails().m_mapFile, "Save\\", 5) != 0 &&
        strcasecmp(path, GameSetup::kRandomMapFile) == 0)
        return StartMapWithoutFile(path, true, setup->GetMapDescriptor());

    DropLoadedSyncRandom();
    SaveGameFile file(path, false);
    LoadGameResult result;
    result.version = file.m_version;
    const int32_t kind = file.m_saveGameType;
    // A version of 0 passes this check on purpose of the later steps: a missing file then starts
    // an empty map, and an unreadable header is reported by FinishLoad.
    if (file.m_version != 0 && !CheckSaveVersion(file.m_version, kind)) return result;
    if (kind == SAVEGAME_CAMPAIGN_PROGRESS) {
        LWARN("%s is a Campaign progress saved game and can not be loaded.  What you are friggan thinking",
              path);
        return result;
    }
    // Having no reader is not an error here: the map starts empty under the script named after the
    // path, with the descriptor if there is one.
    if (!file.m_reader) {
        LLOG(LOG_SYSTEM, LOG_LOG, "LoadGame(): %s was not found: a new empty map starts\n", path);
        return StartMapWithoutFile(path, false, file.m_mapDescriptor.get());
    }

    return FinishLoad(file, *file.m_reader, startMs);
}

LoadGameResult LoadGameFromReader(FileReader& reader, const char* name) {
    if (!name) name = "";
    const uint32_t startMs = LTimeMilliseconds();
    DropLoadedSyncRandom();
    SaveGameFile file;
    file.ReadBodyHeader(reader, name);
    // Marking the file as failed, rather than returning, sends the wrong kind through the same
    // ending as a damaged one: no world is read, the fade still starts and the result is not ok.
    if (!file.m_failed && file.m_saveGameType != SAVEGAME_SAVED_GAME) {
        LWARN("LoadGameFromReader(): %s holds no saved game (kind %d)\n", name, int(file.m_saveGameType));
        file.m_failed = true;
    }
    return FinishLoad(file, reader, startMs);
}

SaveMapAsResult SaveMapAs() {
    char buffer[260] = {};
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    // The current map's name is the dialog's starting text; without a setup it starts empty. The
    // dialog writes its choice back into the same buffer.
    if (setup) std::snprintf(buffer, sizeof(buffer), "%s", setup->GetMapFileName());
    // MissionDialog (shell): the map save dialog.
    SaveGameServices& s = Services();
    if (!s.mapSaveDialog || !s.mapSaveDialog(buffer, int(sizeof(buffer)))) return SaveMapAsResult::Cancelled;
    // Guarantees an end to the text even if the dialog filled the whole buffer.
    buffer[sizeof(buffer) - 1] = 0;
    return SaveGame(buffer, "", SAVEGAME_MISSION) == SAVEGAME_OK ? SaveMapAsResult::Saved
                                                                 : SaveMapAsResult::Failed;
}

void ResaveOldMap(int32_t version) {
    // Needs both the resave switch on the command line and a version below the current one, so a
    // map already up to date opens no dialog.
    if (g_pCmdline && g_pCmdline->IsResave() && version < kSaveCurrentVersion) SaveMapAs();
}
