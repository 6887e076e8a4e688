#include "program/SaveGame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSystem.h"
#include "program/Program.h"
#include "program/SaveFolder.h"
#include "program/SavedGameDetails.h"
#include "services/Cmdline.h"
#include "services/GameClock.h"
#include "services/SRandom.h"

LCONFIG_DEFINE_INT(cfg_LoadSaveText, 0, false);
LCONFIG_DEFINE_INT(cfg_HopefullySaveLodrinsAss, 0, false);

namespace {

LogSource s_oldGamesLog("OldGamesToRemove");

constexpr const char kLoadErrorTitle[] = "Load Game Error";
// The temporary file a save is written to before it replaces the target.
constexpr const char kTempSuffix[] = ".tmp";

bool g_loadingWorld = false;

SaveGameServices& Services() { return GetSaveGameServices(); }

int64_t Now() {
    const SaveGameServices& s = Services();
    return s.timeNow ? s.timeNow() : plat::GetWallClockSeconds();
}

void StateChecksum() {
    // ComputeStateChecksum (replay actions): only feeds the synchronisation logs.
    if (Services().computeStateChecksum) Services().computeStateChecksum();
}

}  // namespace

void ShowLoadError(const char* text) {
    LWARN("%s\n", text);
    LMessageBox::Show(text, kLoadErrorTitle, LMessageBox::KIND_OK, nullptr);
}

namespace {

// --- the blocks of this file ---

bool LoadNewPathPlanner(FileReader&) {
    LoadBarStep(LOADBAR_NEBULA_MAP, "Nebula Map");
    // PathPlanner (tactical): a new planner replaces the current one.
    if (Services().replacePathPlanner) Services().replacePathPlanner();
    LoadBarStep(LOADBAR_PATH, "Path");
    LoadBarStep(LOADBAR_WARP_PATH, "Warp Path");
    return true;
}

bool LoadOldPathValues(FileReader& r) {
    float dropped[3];
    return FileReadFloats(r, dropped, sizeof(dropped));
}

bool SaveGameClockBlock(FileWriter& w) { return FileWriteFloat(w, GameClockGetTime(), "start_time"); }

bool LoadGameClockBlock(FileReader& r) {
    float start = 0.0f;
    const bool ok = FileReadFloat(r, start);
    GameClockReset(start);
    return ok;
}

// The lockstep generator's state at the save. No owner saved it, so a loaded
// game drew differently from the one that was saved; the loader keeps it
// until the opening has made its own draws (GameOpenPostLoad).
struct LoadedSyncRandom {
    bool present = false;
    uint32_t state = 1;
    int32_t cursor = 0;
};
LoadedSyncRandom g_loadedSyncRandom;

bool SaveSyncRandomBlock(FileWriter& w) {
    const uint32_t state = g_syncRandom ? g_syncRandom->GetState() : 1u;
    const int32_t cursor = g_syncRandom ? g_syncRandom->GetCursor() : 0;
    return FileWriteHexLong(w, state, "SyncRandomState") && FileWriteInt(w, cursor, "SyncRandomCursor");
}

bool LoadSyncRandomBlock(FileReader& r) {
    uint32_t state = 0;
    int32_t cursor = 0;
    if (!FileReadHexLong(r, state) || !FileReadInt(r, cursor)) return false;
    // A seed's cursor keeps the seed's sign: -255 .. 255.
    if (state == 0 || cursor <= -SRandom::kTableSize || cursor >= SRandom::kTableSize) {
        LWARN("LoadWorld(): lockstep generator state %08x, cursor %d can't be right\n", unsigned(state),
              int(cursor));
        return false;
    }
    g_loadedSyncRandom = {true, state, cursor};
    return true;
}

bool LoadOldText(FileReader& r) {
    char dropped[128];
    return FileReadString(r, dropped, sizeof(dropped));
}

std::vector<WorldBlock> MakeWorldBlocks() {
    constexpr uint32_t SG = WorldBlock::SAVED_GAME_ONLY;
    constexpr uint32_t CK = WorldBlock::CHECKSUM_AFTER;
    constexpr uint32_t FX = WorldBlock::FIXUPS;
    // Entries without functions are filled in by their owners (SetWorldBlock).
    return {
        {"LoadBarTable", 2165, 0, 0, &LoadBarWriteStageTable, &LoadBarReadStageTable},
        // EntityPointerManager (object model): int "EIDHSeq", the next entity
        // id; the loader sets the counter to the value plus 1.
        {"EntityIdSequence", 2134, 0, SG, nullptr, nullptr},
        // Game object model: int "undef_int".
        {"GameObjectValue", 2086, 0, 0, nullptr, nullptr},
        // Game rules: the playable map area, bool "undef_bool" and a second
        // area when it is set.
        {"PlayableArea", 0, 0, 0, nullptr, nullptr},
        {"PathPlanner", 0, 0, 0, nullptr, &LoadNewPathPlanner},
        {"OldPathValues", 0, 2180, 0, nullptr, &LoadOldPathValues},
        // World features: "BackgroundArt" (100 characters), "BackgroundIntensity".
        {"Background", 0, 0, 0, nullptr, nullptr},
        // World features: "StarfieldOdf" (100), "StarfieldTransform",
        // "StarfieldIntensity", "StarfieldColor".
        {"Starfield", 0, 0, 0, nullptr, nullptr},
        {"GameClock", 0, 0, SG | CK, &SaveGameClockBlock, &LoadGameClockBlock},
        // The lockstep generator: "SyncRandomState" (hex), "SyncRandomCursor".
        {"SyncRandom", kSaveFirstSyncRandom, 0, SG, &SaveSyncRandomBlock, &LoadSyncRandomBlock},
        {"OldText", 0, 2181, CK, nullptr, &LoadOldText},
        // Races (rules): "raceName" (128 characters), the local player's race,
        // "unknown" without one; the loader makes it the player's race.
        {"RaceName", 0, 0, CK, nullptr, nullptr},
        // Game object model: "size", then one "[GameObject]" block each.
        {"GameObjects", 0, 0, CK, nullptr, nullptr},
        // Teams (rules): "[Teams]".
        {"Teams", 0, 0, 0, nullptr, nullptr},
        // Game rules: the rule entries ("numEntries").
        {"GameRules", 0, 0, SG | CK, nullptr, nullptr},
        // Mission scripting: the running mission object (SaveSObject / LoadSObject).
        {"MissionScript", 0, 0, CK, nullptr, nullptr},
        // Tactical AI: "[AOIs]", then "[AiPaths]".
        {"AOIs", 0, 0, CK, nullptr, nullptr},
        {"AiPaths", 0, 0, 0, nullptr, nullptr},
        // Command interface: the camera manager.
        {"CameraManager", 2187, 0, 0, nullptr, nullptr},
        {"Fixups", 0, 0, FX, nullptr, nullptr},
        // The live session, saved games only.
        // Weapons: the ordnance list ("[Ordnance]" items, "ListSize").
        {"Ordnance", 0, 0, SG, nullptr, nullptr},
        // World features: explosions ("[Explosion]", "ListSize").
        {"Explosions", 0, 0, SG, nullptr, nullptr},
        // Weapons: special-object effects ("EffectListSize").
        {"SpecialObjectEffects", 0, 0, SG, nullptr, nullptr},
        // Strategic AI: the global AI (the loader creates it first).
        {"GlobalAI", 0, 0, SG, nullptr, nullptr},
        // Weapons: special flags ("SpecialFlagNextHandle").
        {"SpecialFlags", 0, 0, SG, nullptr, nullptr},
        // Game rules: the current game type.
        {"GameType", 0, 0, SG, nullptr, nullptr},
        // Mission scripting: "[CCA_Scripts]".
        {"CCAScripts", 0, 0, SG, nullptr, nullptr},
        // World features: "[Ghosts]".
        {"Ghosts", 0, 0, SG, nullptr, nullptr},
        // World features: craft decals ("numberDecalLists").
        {"CraftDecals", 0, 0, SG, nullptr, nullptr},
        // HUD: the objectives display ("objectivesFile").
        {"ObjectivesDisplay", 3016, 0, SG, nullptr, nullptr},
        // Strategic AI: "[AIFleets]".
        {"AIFleets", 0, 0, SG, nullptr, nullptr},
        // Tactical AI: formations ("count", "formationIndex").
        {"Formations", 0, 0, SG, nullptr, nullptr},
        // Tactical AI: trade settings ("m_gollariCanTrade",
        // "m_maraudersCanSteal", "m_marauderPool").
        {"TradeSettings", 0, 0, SG, nullptr, nullptr},
        // Command interface: object trackers ("ObjectTrackerName").
        {"ObjectTrackers", 3017, 0, SG | CK, nullptr, nullptr},
        // Mission scripting: "[ScriptUtils]".
        {"ScriptUtils", 0, 0, 0, nullptr, nullptr},
        {"FixupsAgain", 0, 0, FX, nullptr, nullptr},
    };
}

bool BlockInFile(const WorldBlock& b, int32_t version, bool savedGame) {
    if ((b.flags & WorldBlock::SAVED_GAME_ONLY) && !savedGame) return false;
    if (b.firstVersion != 0 && version < b.firstVersion) return false;
    if (b.beforeVersion != 0 && version >= b.beforeVersion) return false;
    return true;
}

// The mission script of a map: its file name without folder and extension.
std::string MissionScriptName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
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
    if (!s.playableArea || !s.playableArea(lo, hi)) {
        const MPMapDescriptor fallback;
        const MPMapDescriptor& d = descriptor ? *descriptor : fallback;
        lo = d.m_minExtent;
        hi = Vector3(lo.x + d.m_size.x, lo.y + d.m_size.y, lo.z + d.m_size.z);
    }
    const Vector3 centre(0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z));
    // Game object model: the map's directional light from its definition.
    if (s.createObject && !s.createObject("dlight", centre, Vector3(1.0f, -1.0f, 1.0f)))
        LWARN("LoadGame(): the light \"dlight\" of the new map can't be built\n");

    LoadGameResult result;
    result.ok = true;
    result.savedGame = false;
    result.version = kSaveFileVersion;
    return result;
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(out.data() + at, size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

// The text file of the script handles: the file name's extension replaced
// by ".txt" (a dot in a folder name is left alone).
std::string ScriptHandlesPath(const char* path) {
    std::string out(path);
    size_t nameStart = out.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    const size_t dot = out.find('.', nameStart);
    if (dot != std::string::npos) out.erase(dot);
    out += ".txt";
    return out;
}

bool IsScriptHandleKind(int32_t kind) {
    return kind == ScriptHandleObject::CRAFT || kind == ScriptHandleObject::SCRAP ||
           kind == ScriptHandleObject::WORMHOLE;
}

}  // namespace

SaveGameServices& GetSaveGameServices() {
    static SaveGameServices s_services;
    return s_services;
}

// --- the file header ---

namespace {
std::string s_outsidePath;
bool s_outsideLogged = false;
}  // namespace

void SetOutsideFilePath(const char* path) {
    s_outsidePath = path ? path : "";
    s_outsideLogged = false;
}

std::unique_ptr<FileReader> OpenSaveFileReader(const char* path) {
    if (!path || !*path) return nullptr;
    LStr disk;
    bool found = false;
    for (LFileSystem* fs : {g_pDataFileSystem, g_pSaveFileSystem}) {
        if (!fs) continue;
        if (LFileSystem::File* entry = fs->FindFileByPath(path)) {
            entry->GetDiskPath(disk);
            found = true;
            break;
        }
    }
    // A save written since the save file system was scanned.
    if (!found && IsInSaveFolder(path) && plat::PathExists(path)) {
        disk.Set(path);
        found = true;
    }
    // The command-line file, when neither file system holds it.
    if (!found && s_outsidePath == path && plat::PathExists(path) && !plat::IsDirectory(path)) {
        if (!s_outsideLogged)
            LLOG(LOG_SYSTEM, LOG_LOG, "Opening %s from its path (outside the data and save folders)\n", path);
        s_outsideLogged = true;
        disk.Set(path);
        found = true;
    }
    if (!found) return nullptr;
    auto reader = std::make_unique<FileReader>(std::string(disk.c_str()));
    if (reader->IsFailed()) return nullptr;
    return reader;
}

SaveGameFile::SaveGameFile(const char* path, bool mustExist) {
    if (!path) path = "";
    m_reader = OpenSaveFileReader(path);
    if (!m_reader) {
        if (mustExist) {
            m_failed = true;
            return;
        }
        m_details = std::make_unique<SaveDetailsNone>();
        MakeNewMapDescriptor(path);
        return;
    }
    FileReader& r = *m_reader;
    r.SetBinary(false);
    int32_t version = 0;
    if (!FileReadInt(r, version)) {
        LWARN("SaveGameFile: %s has no version\n", path);
        m_failed = true;
        return;
    }
    m_version = version;
    r.SetVersion(version);
    r.SetSavedGame(false);
    bool binary = false;
    if (!FileReadBool(r, binary)) {
        LWARN("SaveGameFile: %s has no form entry\n", path);
        m_failed = true;
        return;
    }
    r.SetBinary(binary);
    if (version <= kSaveTooOldVersion) {
        LWARN("%s is way too old to load.  Delete it from your SOL directory.", path);
        LLOG(s_oldGamesLog, LOG_LOG, "%s\n", path);
        m_failed = true;
        return;
    }
    const bool ok = version >= kSaveFirstCurrentHeader ? ReadCurrentHeader(path) : ReadOldHeader(path);
    if (!ok) m_failed = true;
}

SaveGameFile::~SaveGameFile() = default;

void SaveGameFile::MakeNewMapDescriptor(const char* path) {
    m_mapDescriptor = std::make_unique<MPMapDescriptor>();
    m_mapDescriptor->SetPath(path);
    m_mapDescriptor->m_description.Set(kNewMapTitle);
}

bool SaveGameFile::ReadCurrentHeader(const char* path) {
    FileReader& r = *m_reader;
    LStr description;
    if (!FileReadLStr(r, description) || !FileReadInt(r, m_saveGameType)) {
        LWARN("SaveGameFile: %s: the header can't be read\n", path);
        return false;
    }
    m_description.assign(description.c_str(), size_t(description.GetLength()));
    if (m_saveGameType < SAVEGAME_MISSION || m_saveGameType > SAVEGAME_SAVED_GAME) {
        LWARN("SaveGameFile: %s: unknown save kind %d\n", path, int(m_saveGameType));
        m_saveGameType = SAVEGAME_MISSION;
        return false;
    }
    if (m_version >= kSaveFirstTimeStamp) {
        if (!FileReadLong(r, m_timeStamp)) {
            LWARN("SaveGameFile: %s: the time stamp can't be read\n", path);
            return false;
        }
    } else {
        m_timeStamp = int32_t(Now());
    }
    r.SetSavedGame(m_saveGameType == SAVEGAME_SAVED_GAME);
    if (m_saveGameType != SAVEGAME_MISSION && !m_campaignState.Read(r)) {
        LWARN("SaveGameFile: %s: the campaign state can't be read\n", path);
        return false;
    }
    m_mapDescriptor = MPMapDescriptor::Read(r);
    if (!m_mapDescriptor) {
        LWARN("SaveGameFile: %s: the map descriptor can't be read\n", path);
        return false;
    }
    return true;
}

bool SaveGameFile::ReadOldHeader(const char* path) {
    FileReader& r = *m_reader;
    m_details = SaveDetails::ReadFromFile(r);
    if (!m_details) {
        LWARN("SaveGameFile: %s: no saved-game details\n", path);
        return false;
    }
    r.SetSavedGame(m_details->GetKind() != SaveDetails::KIND_NONE);
    m_timeStamp = m_details->GetTimeStamp();
    m_description = m_details->GetDescription();
    if (m_details->HasMapDescriptor()) {
        m_mapDescriptor = MPMapDescriptor::Read(r);
        if (!m_mapDescriptor) {
            LWARN("SaveGameFile: %s: the map descriptor can't be read\n", path);
            return false;
        }
        m_mapDescriptor->SetPath(path);
    }
    if (!m_mapDescriptor && m_details->GetKind() != SaveDetails::KIND_REPLAY) MakeNewMapDescriptor(path);
    return true;
}

bool WriteSaveHeader(FileWriter& w, bool binary, int32_t version) {
    w.SetBinary(false);
    const bool ok = FileWriteInt(w, version, "version") && FileWriteBool(w, binary, "BinaryMode");
    w.SetBinary(binary);
    return ok;
}

bool IsSaveBinary() {
    if (g_pCmdline && (g_pCmdline->IsLoadSaveTest() || g_pCmdline->IsLoadSaveText())) return false;
    return cfg_LoadSaveText == 0;
}

bool CheckSaveVersion(int32_t version, int32_t kind) {
    if (cfg_HopefullySaveLodrinsAss != 0) return true;
    const bool game = kind == SAVEGAME_SAVED_GAME;
    const int32_t lowest = game ? kSaveLowestCompatibleGame : kSaveLowestCompatibleMission;
    if (version >= lowest && version <= kSaveFileVersion) return true;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "%s is incompatible:\nit is version %d\nlast compatible version is %d\nTo old to really do "
                  "anything with.",
                  game ? "Save game" : "Mission", int(version), int(lowest));
    ShowLoadError(text);
    return false;
}

// --- saving ---

int32_t SaveGameWithDescriptor(const char* path, const char* description, int32_t kind,
                               MPMapDescriptor& descriptor) {
    if (!path || !*path) {
        LWARN("Failed to save game. Could not open file.\n");
        return SAVEGAME_CANT_OPEN;
    }
    if (!description) description = "";
    SaveGameServices& s = Services();
    CampaignState* campaign = nullptr;
    if (kind != SAVEGAME_MISSION) {
        // CampaignContext (shell): its own campaign state is the one saved.
        CampaignServices& cs = GetCampaignServices();
        campaign = cs.contextState ? cs.contextState() : nullptr;
        if (campaign) {
            campaign->SetDateNow();
            LCalendarTime date;
            campaign->GetDate(date);
            if (s.noteCampaignSave) s.noteCampaignSave(kind, campaign->GetCampaignName(), date);
        }
    } else {
        ExportScriptHandles(path);
    }

    // Written beside the target and renamed over it once complete.
    const std::string temp = std::string(path) + kTempSuffix;
    bool ok = false;
    {
        FileWriterDisk w(temp);
        if (w.IsFailed()) {
            LWARN("Failed to save game. Could not open file.\n");
            return SAVEGAME_CANT_OPEN;
        }
        w.SetSavedGame(kind == SAVEGAME_SAVED_GAME);
        const bool binary = IsSaveBinary();
        const int64_t start = w.Tell();
        ok = WriteSaveHeader(w, binary, kSaveFileVersionInProgress);
        ok = ok && FileWriteLStr(w, LStr(description), "Description");
        ok = ok && FileWriteInt(w, kind, "SaveGameType");
        ok = ok && FileWriteLong(w, int32_t(Now()), "SDTimeStamp");
        if (ok && kind != SAVEGAME_MISSION) {
            const CampaignState empty;
            ok = (campaign ? *campaign : empty).Write(w);
        }
        if (ok) {
            descriptor.SetPath(path);
            ok = descriptor.Write(w);
        }
        if (ok && kind != SAVEGAME_CAMPAIGN_PROGRESS) ok = SaveWorld(w);
        if (ok) {
            // Both headers have the same length: the rewrite replaces the first exactly.
            w.Seek(start);
            ok = WriteSaveHeader(w, binary, kSaveFileVersion);
        }
        plat::FileStream* stream = w.GetFILE();
        if (ok) ok = stream && stream->Flush() && !stream->HasError();
        if (stream && !stream->Close()) ok = false;
    }
    if (ok && !plat::RenameFile(temp.c_str(), path)) {
        LWARN("SaveGame(): can't replace %s\n", path);
        ok = false;
    }
    if (!ok) {
        plat::RemoveFile(temp.c_str());
        LWARN("SaveGame(): %s was not saved; the previous file is kept\n", path);
        return SAVEGAME_BLOCK_FAILED;
    }
    return SAVEGAME_OK;
}

int32_t SaveGame(const char* path, const char* description, int32_t kind) {
    Transport* transport = Transport::GetWorldTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    MPMapDescriptor* current = setup ? setup->GetMapDescriptor() : nullptr;
    if (current) return SaveGameWithDescriptor(path, description, kind, *current);
    MPMapDescriptor temporary;
    return SaveGameWithDescriptor(path, description, kind, temporary);
}

// --- the world ---

std::vector<WorldBlock>& GetWorldBlocks() {
    static std::vector<WorldBlock> s_blocks = MakeWorldBlocks();
    return s_blocks;
}

bool SetWorldBlock(const char* name, WorldBlockSaveFn save, WorldBlockLoadFn load) {
    if (!name) return false;
    for (WorldBlock& b : GetWorldBlocks()) {
        if (std::strcmp(b.name, name) != 0) continue;
        if (b.flags & WorldBlock::FIXUPS) return false;
        b.save = save;
        b.load = load;
        return true;
    }
    return false;
}

bool SaveWorld(FileWriter& w) {
    // Weapons: finished ordnance is dropped before anything is counted or
    // written, alike on every machine.
    if (Services().dropFinishedOrdnance) Services().dropFinishedOrdnance();
    const std::vector<WorldBlock> blocks = GetWorldBlocks();
    for (const WorldBlock& b : blocks) {
        if ((b.flags & WorldBlock::FIXUPS) || b.beforeVersion != 0) continue;
        if ((b.flags & WorldBlock::SAVED_GAME_ONLY) && !w.IsSavedGame()) continue;
        if (b.save && !b.save(w)) {
            LWARN("SaveWorld(): the block %s can't be written\n", b.name);
            return false;
        }
    }
    return true;
}

bool LoadWorld(FileReader& r) {
    struct Flag {
        Flag() { g_loadingWorld = true; }
        ~Flag() { g_loadingWorld = false; }
    } flag;
    const int32_t version = r.GetVersion();
    const bool savedGame = r.IsSavedGame();
    const std::vector<WorldBlock> blocks = GetWorldBlocks();
    for (const WorldBlock& b : blocks) {
        if (b.flags & WorldBlock::FIXUPS) {
            r.ApplyFixups();
            continue;
        }
        if (b.load && BlockInFile(b, version, savedGame) && !b.load(r)) {
            char text[256];
            std::snprintf(text, sizeof(text), "Saved game is damaged:\nits block %s can't be read.", b.name);
            ShowLoadError(text);
            return false;
        }
        if (b.flags & WorldBlock::CHECKSUM_AFTER) StateChecksum();
    }
    return true;
}

bool IsLoadingWorld() { return g_loadingWorld; }

bool TakeLoadedSyncRandom(uint32_t& state, int32_t& cursor) {
    if (!g_loadedSyncRandom.present) return false;
    state = g_loadedSyncRandom.state;
    cursor = g_loadedSyncRandom.cursor;
    g_loadedSyncRandom = {};
    return true;
}

bool DryRunWorldSave() {
    FileWriterNull w;
    w.SetBinary(true);
    w.SetSavedGame(true);
    return SaveWorld(w);
}

// --- loading ---

LoadGameResult LoadGame(const char* path) {
    if (!path) path = "";
    const uint32_t startMs = LTimeMilliseconds();
    SaveGameServices& s = Services();

    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (setup && setup->IsRandomMap() && std::strncmp(setup->GetDetails().m_mapFile, "Save\\", 5) != 0)
        return StartMapWithoutFile(path, true, setup->GetMapDescriptor());

    g_loadedSyncRandom = {};
    SaveGameFile file(path, false);
    LoadGameResult result;
    result.version = file.m_version;
    const int32_t kind = file.m_saveGameType;
    if (file.m_version != 0 && !CheckSaveVersion(file.m_version, kind)) return result;
    if (kind == SAVEGAME_CAMPAIGN_PROGRESS) {
        LWARN("%s is a Campaign progress saved game and can not be loaded.  What you are friggan thinking",
              path);
        return result;
    }
    if (!file.m_reader) {
        LLOG(LOG_SYSTEM, LOG_LOG, "LoadGame(): %s was not found: a new empty map starts\n", path);
        return StartMapWithoutFile(path, false, file.m_mapDescriptor.get());
    }

    if (file.m_failed) {
        // Too old files have said so already.
        if (file.m_version == 0 || file.m_version > kSaveTooOldVersion) {
            char text[160];
            std::snprintf(text, sizeof(text), "Saved game is damaged:\nits header can't be read.");
            ShowLoadError(text);
        }
    } else {
        if (kind == SAVEGAME_SAVED_GAME) g_Program.SetRestoredGame(true);
        if (file.m_mapDescriptor && file.m_mapDescriptor->m_epochMark != 0.0f && s.setCalendarValues)
            s.setCalendarValues(file.m_mapDescriptor->m_epochMark);
        if (kind != SAVEGAME_MISSION) {
            // CampaignContext (shell) takes over the loaded campaign state.
            CampaignServices& cs = GetCampaignServices();
            if (CampaignState* context = cs.contextState ? cs.contextState() : nullptr)
                context->CopyFrom(file.m_campaignState);
            if (s.setProfileDifficulty) s.setProfileDifficulty(file.m_campaignState.GetDifficulty());
        }
        if (!LoadWorld(*file.m_reader)) file.m_failed = true;
    }
    // Interface: the screen fades in.
    if (s.startScreenFade) s.startScreenFade();
    LLOG(LOG_DIAG, LOG_LOG, "LoadGame() took %d seconds.\n", int((LTimeMilliseconds() - startMs) / 1000));
    if (!file.m_failed) StateChecksum();
    result.ok = !file.m_failed;
    result.savedGame = kind == SAVEGAME_SAVED_GAME;
    return result;
}

// --- mission authoring ---

std::string MakeScriptIdentifier(const char* name) {
    std::string id;
    if (!name) name = "";
    const auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(static_cast<unsigned char>(name[0]))) id.push_back('H');
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        id.push_back(isLetter(c) || (c >= '0' && c <= '9') ? char(c) : '_');
    }
    return id;
}

bool ExportScriptHandles(const char* path) {
    if (!path || !*path) return false;
    SaveGameServices& s = Services();
    std::vector<ScriptHandleObject> objects;
    // Game object model: no list, nothing to export.
    if (!s.listScriptObjects || !s.listScriptObjects(objects)) return false;
    std::vector<ScriptHandlePath> paths;
    if (s.listScriptPaths) s.listScriptPaths(paths);

    std::string text = "\t// Map Definitions\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (!IsScriptHandleKind(o.kind)) continue;
        AppendFormat(text, "\t// Handle for %s (%s) object %s\n", o.className.c_str(), o.className2.c_str(),
                     o.name.c_str());
        AppendFormat(text, "\tHandle %s\n\n", MakeScriptIdentifier(o.name.c_str()).c_str());
    }
    text += "\n\n\n\t// Map Object Initialization\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (!IsScriptHandleKind(o.kind)) continue;
        AppendFormat(text, "\t%s = GetHandle( \"%s\" );\n", MakeScriptIdentifier(o.name.c_str()).c_str(),
                     o.name.c_str());
    }
    text += "\n\n\n\t// AI special forces\n\n";
    for (const ScriptHandleObject& o : objects) {
        if (o.kind != ScriptHandleObject::CRAFT || o.team <= 1) continue;
        AppendFormat(text, "\tSetSpecialForcesFlag( %s, true );\n",
                     MakeScriptIdentifier(o.name.c_str()).c_str());
    }
    text += "\n\n\t//\n\t// PATHS\n\t//\n\n";
    for (const ScriptHandlePath& p : paths) {
        if (p.kind == 3 || p.kind == 4) continue;
        AppendFormat(text, "\t// Path: \"%s\" (%d points)\n", p.name.c_str(), int(p.pointCount));
    }

    const std::string out = ScriptHandlesPath(path);
    plat::FileStream stream;
    if (!stream.Open(out.c_str(), "w")) {
        LWARN("ExportScriptHandles(): can't open %s\n", out.c_str());
        return false;
    }
    const bool ok = stream.Write(text.data(), text.size()) == text.size();
    return stream.Close() && ok;
}

SaveMapAsResult SaveMapAs() {
    char buffer[260] = {};
    Transport* transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (setup) std::snprintf(buffer, sizeof(buffer), "%s", setup->GetMapFileName());
    // MissionDialog (shell): the map save dialog.
    SaveGameServices& s = Services();
    if (!s.mapSaveDialog || !s.mapSaveDialog(buffer, int(sizeof(buffer)))) return SaveMapAsResult::Cancelled;
    buffer[sizeof(buffer) - 1] = 0;
    return SaveGame(buffer, "", SAVEGAME_MISSION) == SAVEGAME_OK ? SaveMapAsResult::Saved
                                                                 : SaveMapAsResult::Failed;
}

void ResaveOldMap(int32_t version) {
    if (g_pCmdline && g_pCmdline->IsResave() && version < kSaveFileVersion) SaveMapAs();
}

// --- loading-bar progress ---

namespace {

struct LoadBarState {
    bool active = false;
    int32_t expected[LoadBarNumTypes] = {};
    int32_t done[LoadBarNumTypes] = {};
    double remaining = 1.0;
    uint32_t lastMs = 0;
};

LoadBarState g_loadBar;

constexpr const char* kStageNames[LoadBarNumTypes] = {
    "LoadBarNebulaMap",  "LoadBarPath",        "LoadBarWarpPath",     "LoadBarGameObjectClass",
    "LoadBarGameObject", "LoadBarAipLoad",     "LoadBarAICreateTeam", "LoadBarSprite",
    "LoadBarDIPostLoad", "LoadBarInputThread",
};
constexpr double kStageWeights[LoadBarNumTypes] = {131.6, 110.2, 66.9,  13.9, 2.9,
                                                   25.9,  48.9,  106.0, 26.2, 57.1};
constexpr int32_t kStageExpected[LoadBarNumTypes] = {1, 1, 1, 140, 344, 91, 9, 3, 0, 1};
// A count read from a file is held to this.
constexpr int32_t kMaxExpected = 1 << 20;

void CloseStage(int32_t stage) { g_loadBar.expected[stage] = g_loadBar.done[stage]; }

}  // namespace

const char* LoadBarStageName(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? kStageNames[stage] : nullptr;
}

void LoadBarBegin() {
    g_loadBar.active = true;
    for (int i = 0; i < LoadBarNumTypes; ++i) {
        g_loadBar.done[i] = 0;
        g_loadBar.expected[i] = kStageExpected[i];
    }
    // Interface: one step per registered display.
    if (Services().registeredDisplayCount)
        g_loadBar.expected[LOADBAR_DI_POST_LOAD] = std::max(0, Services().registeredDisplayCount());
    g_loadBar.remaining = 1.0;
    g_loadBar.lastMs = LTimeMilliseconds();
}

void LoadBarStepV(int32_t stage, const char* format, va_list args) {
    if (!g_loadBar.active || stage < 0 || stage >= LoadBarNumTypes) return;
    char message[256];
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    int32_t* expected = g_loadBar.expected;
    int32_t* done = g_loadBar.done;
    // A stage never runs out of expected work: the bar stays below 100 %.
    if (expected[stage] <= done[stage]) expected[stage] = done[stage] + 1;
    if (done[stage] == 0) {
        switch (stage) {
            case 1:
                CloseStage(0);
                break;
            case 2:
                CloseStage(1);
                break;
            case 3:
                CloseStage(2);
                break;
            case 5:
                CloseStage(3);
                CloseStage(4);
                break;
            case 6:
                CloseStage(5);
                break;
            case 7:
                CloseStage(6);
                break;
            case 8:
                CloseStage(7);
                break;
            case 9:
                CloseStage(8);
                break;
            default:
                break;
        }
    }
    double work = 0.0;
    for (int i = 0; i < LoadBarNumTypes; ++i) work += double(expected[i] - done[i]) * kStageWeights[i];
    if (work > 0.0) g_loadBar.remaining *= 1.0 - kStageWeights[stage] / work;
    if (g_loadBar.remaining < 0.0) g_loadBar.remaining = 0.0;
    ++done[stage];

    SaveGameServices& s = Services();
    // World rendering: the loading screen with the message.
    if (s.drawLoadingScreen) s.drawLoadingScreen(message);
    const uint32_t now = LTimeMilliseconds();
    // Audio manager and jukebox: the time since the last step.
    if (s.loadingAudioUpdate) s.loadingAudioUpdate(float(now - g_loadBar.lastMs) * 0.001f);
    g_loadBar.lastMs = now;
}

void LoadBarStep(int32_t stage, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LoadBarStepV(stage, format, args);
    va_end(args);
}

void LoadBarMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LoadBarStepV(LOADBAR_SPRITE, format, args);
    va_end(args);
}

float LoadBarGetProgress() { return float(1.0 - g_loadBar.remaining); }

void LoadBarEnd() {
    // Jukebox: its track fades out.
    if (g_loadBar.active && Services().loadingEnded) Services().loadingEnded();
    g_loadBar.active = false;
}

bool LoadBarIsActive() { return g_loadBar.active; }

int32_t LoadBarStageIndex(const char* name) {
    if (!name) return LoadBarNumTypes;
    for (int32_t i = 0; i < LoadBarNumTypes; ++i)
        if (std::strcmp(kStageNames[i], name) == 0) return i;
    return LoadBarNumTypes;
}

bool LoadBarReadStageTable(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // Each pair takes at least two entries of a few bytes.
    if (count < 0 || count > r.Remaining() / 8) {
        LWARN("LoadBarReadStageTable(): bad stage count %d\n", int(count));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        int32_t value = 0;
        if (!FileReadStdString(r, name) || !FileReadInt(r, value)) return false;
        const int32_t stage = LoadBarStageIndex(name.c_str());
        if (stage < LoadBarNumTypes) g_loadBar.expected[stage] = std::clamp(value, 0, kMaxExpected);
    }
    return true;
}

bool LoadBarWriteStageTable(FileWriter& w) {
    SaveGameServices& s = Services();
    const int32_t objects = s.gameObjectCount ? s.gameObjectCount() : 0;
    const int32_t classes = s.gameObjectClassCount ? s.gameObjectClassCount() : 0;
    return FileWriteInt(w, 2, "LoadBarSaved") && FileWriteStdString(w, "LoadBarGameObject", "gameObject") &&
           FileWriteInt(w, objects, "gameObjectCount") &&
           FileWriteStdString(w, "LoadBarGameObjectClass", "gameObjectClass") &&
           FileWriteInt(w, classes, "gameObjectClassCount");
}

int32_t LoadBarGetExpected(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? g_loadBar.expected[stage] : 0;
}

int32_t LoadBarGetDone(int32_t stage) {
    return stage >= 0 && stage < LoadBarNumTypes ? g_loadBar.done[stage] : 0;
}
