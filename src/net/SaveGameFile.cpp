/*
 * Finds, reads and writes the headers of save and mission files, and drives the writing of the
 * whole file. On loading, OpenSaveFileReader turns a path into a reader, the constructor reads
 * version and form as text, and the version then decides between the current and the old header
 * layout. On saving, SaveGame picks a map descriptor and SaveGameWithDescriptor runs header, body,
 * second header, flush, close and rename in that order. WriteSaveBody and ReadCurrentHeader are
 * two halves of one layout, so a field added to one needs the same place in the other. The outside
 * path is shared state that has to be set before such a file is opened.
 */
#include "net/SaveGameFile.h"

#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSystem.h"
#include "services/Cmdline.h"
#include "services/SaveFolder.h"
#include "services/SavedGameDetails.h"
#include "services/WorldSave.h"

// The program's system log (opening and closing).

LCONFIG_DEFINE_INT(cfg_LoadSaveText, 0, false);
LCONFIG_DEFINE_INT(cfg_HopefullySaveLodrinsAss, 0, false);

namespace {

LogSource s_oldGamesLog("OldGamesToRemove");

// The temporary file a save is written to before it replaces the target.
constexpr const char kTempSuffix[] = ".tmp";

SaveGameServices& Services() { return GetSaveGameServices(); }

// An installed timeNow hook takes precedence over the wall clock. The stamp written by
// WriteSaveBody and the substitute stamp for older files both come from here, so one hook governs
// both.
int64_t Now() {
    const SaveGameServices& s = Services();
    return s.timeNow ? s.timeNow() : plat::GetWallClockSeconds();
}

}  // namespace

// --- the file header ---

namespace {
std::string s_outsidePath;
bool s_outsideLogged = false;
}  // namespace

// Replaces the one permitted path and clears the logged flag, so the new path gets its own log
// line at its first opening. The path is later compared as exact text: another spelling of the
// same file does not match.
void SetOutsideFilePath(const char* path) {
    s_outsidePath = path ? path : "";
    s_outsideLogged = false;
}

// Tries the sources in a fixed order and stops at the first that has the path. A file that is
// found but can't be opened also gives null, so callers have a single condition to test.
std::unique_ptr<FileReader> OpenSaveFileReader(const char* path) {
    if (!path || !*path) return nullptr;
    LStr disk;
    bool found = false;
    // Either file system may be absent. The data file system is asked first, so its entry hides
    // one of the same path in the save file system.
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
        // The same file may be opened several times in a session; the flag keeps this to one line
        // per path set.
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

// Reports its result through m_failed, as a constructor returns nothing. A null path becomes an
// empty one, which OpenSaveFileReader rejects, so it takes the same branch as a missing file.
SaveGameFile::SaveGameFile(const char* path, bool mustExist) {
    if (!path) path = "";
    m_reader = OpenSaveFileReader(path);
    if (!m_reader) {
        if (mustExist) {
            m_failed = true;
            return;
        }
        // A missing file is no failure here: m_reader stays null and m_version stays 0, and
        // callers work with the empty detail record and the new descriptor.
        m_details = std::make_unique<SaveDetailsNone>();
        MakeNewMapDescriptor(path);
        return;
    }
    FileReader& r = *m_reader;
    // The file's form is known only once the second entry has been read, so the first two entries
    // are read as text and the reader is switched afterwards.
    r.SetBinary(false);
    int32_t version = 0;
    if (!FileReadInt(r, version)) {
        LWARN("SaveGameFile: %s has no version\n", path);
        m_failed = true;
        return;
    }
    m_version = version;
    r.SetVersion(version);
    // The kind is not known yet. The header readers set this flag again as soon as they have read
    // it.
    r.SetSavedGame(false);
    bool binary = false;
    if (!FileReadBool(r, binary)) {
        LWARN("SaveGameFile: %s has no form entry\n", path);
        m_failed = true;
        return;
    }
    r.SetBinary(binary);
    // The limit itself is refused too. The path also goes to the log source for old games, which
    // collects the files to remove.
    if (version <= kSaveTooOldVersion) {
        LWARN("%s is way too old to load.  Delete it from your SOL directory.", path);
        LLOG(s_oldGamesLog, LOG_LOG, "%s\n", path);
        m_failed = true;
        return;
    }
    const bool ok = version >= kSaveFirstCurrentHeader ? ReadCurrentHeader(r, path) : ReadOldHeader(path);
    if (!ok) m_failed = true;
}

SaveGameFile::SaveGameFile() = default;
SaveGameFile::~SaveGameFile() = default;

void SaveGameFile::MakeNewMapDescriptor(const char* path) {
    m_mapDescriptor = std::make_unique<MPMapDescriptor>();
    m_mapDescriptor->SetPath(path);
    m_mapDescriptor->m_description.Set(kNewMapTitle);
}

// A body carries no version entry of its own, so the version comes from the caller's reader, which
// must have it set beforehand. m_reader is not used, and m_failed is overwritten with the result
// of this read.
bool SaveGameFile::ReadBodyHeader(FileReader& r, const char* name) {
    m_version = r.GetVersion();
    m_failed = !ReadCurrentHeader(r, name ? name : "");
    return !m_failed;
}

// Reads the fields in the order WriteSaveBody writes them and stops before the world blocks. On
// false, the members read up to that point keep their values, so callers have to look at the
// result first.
bool SaveGameFile::ReadCurrentHeader(FileReader& r, const char* path) {
    LStr description;
    if (!FileReadLStr(r, description) || !FileReadInt(r, m_saveGameType)) {
        LWARN("SaveGameFile: %s: the header can't be read\n", path);
        return false;
    }
    m_description.assign(description.c_str(), size_t(description.GetLength()));
    if (m_saveGameType == SAVEGAME_REPLAY) {
        // Played by the replay transport, never loaded as a game.
        LLOG(LOG_SYSTEM, LOG_LOG, "SaveGameFile: %s is a replay\n", path);
        // The false below makes the file failed for loaders, and m_isReplay is what tells this
        // case from a damaged header. The kind is put back to a mission so that m_saveGameType
        // holds one of the loadable kinds.
        m_isReplay = true;
        m_saveGameType = SAVEGAME_MISSION;
        return false;
    }
    if (m_saveGameType < SAVEGAME_MISSION || m_saveGameType > SAVEGAME_SAVED_GAME) {
        LWARN("SaveGameFile: %s: unknown save kind %d\n", path, int(m_saveGameType));
        m_saveGameType = SAVEGAME_MISSION;
        return false;
    }
    // Files before this version have no stamp entry, and reading one would consume the start of
    // the next field. They get the time of loading instead.
    if (m_version >= kSaveFirstTimeStamp) {
        if (!FileReadLong(r, m_timeStamp)) {
            LWARN("SaveGameFile: %s: the time stamp can't be read\n", path);
            return false;
        }
    } else {
        m_timeStamp = int32_t(Now());
    }
    // Set before the campaign state and the map descriptor are read, since both go through this
    // reader.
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
    // The set-up is a block of fixed size, present only from this version on. It is decoded into a
    // local object and handed to m_setupDetails only after Read has accepted it.
    if (m_saveGameType == SAVEGAME_SAVED_GAME && m_version >= kSaveFirstFullGameState) {
        uint8_t raw[GameSetupDetails::kSize];
        auto details = std::make_unique<GameSetupDetails>();
        if (!FileReadBytes(r, raw, int32_t(sizeof raw)) || !details->Read(raw, sizeof raw)) {
            LWARN("SaveGameFile: %s: the saved set-up can't be read\n", path);
            return false;
        }
        m_setupDetails = std::move(details);
        if (!FileReadBool(r, m_instantAction)) {
            LWARN("SaveGameFile: %s: the saved session kind can't be read\n", path);
            return false;
        }
    }
    return true;
}

// Works on m_reader, so it can only follow a successful open in the constructor; ReadBodyHeader
// does not come this way. The detail record comes first because it tells whether a map descriptor
// follows.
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
    // After success the descriptor is null only for a replay; other old files without one get a
    // new descriptor with the default title.
    if (!m_mapDescriptor && m_details->GetKind() != SaveDetails::KIND_REPLAY) MakeNewMapDescriptor(path);
    return true;
}

// The writer is left in the chosen form even when an entry failed, and the caller has to stop on
// false. SaveGameWithDescriptor calls this twice at the same position with different versions.
bool WriteSaveHeader(FileWriter& w, bool binary, int32_t version) {
    w.SetBinary(false);
    const bool ok = FileWriteInt(w, version, "version") && FileWriteBool(w, binary, "BinaryMode");
    w.SetBinary(binary);
    return ok;
}

// The command line is asked first and can only force text; the configuration variable decides
// otherwise.
bool IsSaveBinary() {
    if (g_pCmdline && (g_pCmdline->IsLoadSaveTest() || g_pCmdline->IsLoadSaveText())) return false;
    return cfg_LoadSaveText == 0;
}

// Accepts versions from the lowest compatible one to the current one, both included. The lower
// limit depends on the kind: anything but a saved game, campaign progress included, is measured by
// the mission limit and called a mission in the message.
bool CheckSaveVersion(int32_t version, int32_t kind) {
    if (cfg_HopefullySaveLodrinsAss != 0) return true;
    const bool game = kind == SAVEGAME_SAVED_GAME;
    const int32_t lowest = game ? kSaveLowestCompatibleGame : kSaveLowestCompatibleMission;
    // Tested ahead of the range, so this version is refused even where it lies between the two
    // limits.
    if (version == kSaveUnreleasedVersion) {
        // Read as an older file its extra fields would be taken for others.
        LLOG(LOG_SYSTEM, LOG_ERROR, "%s is of version %d, which no release wrote: it is refused\n",
             game ? "Save game" : "Mission", int(version));
        ShowLoadError("This file was written by a build that was never released and can't be loaded.");
        return false;
    }
    if (version >= lowest && version <= kSaveCurrentVersion) return true;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "%s is incompatible:\nit is version %d\nlast compatible version is %d\nTo old to really do "
                  "anything with.",
                  game ? "Save game" : "Mission", int(version), int(lowest));
    ShowLoadError(text);
    return false;
}

// --- saving ---

bool WriteSaveBody(FileWriter& w, const char* description, int32_t kind, const CampaignState* campaign,
                   const MPMapDescriptor& descriptor) {
    // Each step runs only while ok holds, so the first failed write ends the body and nothing is
    // written after the gap.
    bool ok = FileWriteLStr(w, LStr(description ? description : ""), "Description");
    ok = ok && FileWriteInt(w, kind, "SaveGameType");
    ok = ok && FileWriteLong(w, int32_t(Now()), "SDTimeStamp");
    if (ok && kind != SAVEGAME_MISSION) {
        // The reader expects a campaign state for every kind but a mission, so a default one is
        // written when there is none.
        const CampaignState empty;
        ok = (campaign ? *campaign : empty).Write(w);
    }
    ok = ok && descriptor.Write(w);
    if (ok && kind == SAVEGAME_SAVED_GAME) {
        // The set-up the game was played with; none open: a default one.
        const Transport* transport = Transport::GetWorldTransport();
        const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        // This is a copy, so clearing the map name below leaves the running session's set-up as it
        // is.
        GameSetupDetails details = setup ? setup->GetDetails() : GameSetupDetails();
        // The file itself is the map it opens: the name is not kept (a path
        // would not pass the set-up's own checks).
        std::memset(details.m_mapFile, 0, sizeof details.m_mapFile);
        uint8_t raw[GameSetupDetails::kSize];
        details.Write(raw);
        ok = FileWriteBytes(w, raw, int32_t(sizeof raw), "SetupDetails");
        // A skirmish goes on as a skirmish: its damage, retaliation and
        // computer-player rules are not a single-player mission's.
        ok = ok && FileWriteBool(w, transport && transport->IsInstantAction(), "InstantAction");
    }
    if (ok && kind != SAVEGAME_CAMPAIGN_PROGRESS) ok = SaveWorld(w);
    return ok;
}

// Writes into a writer the caller owns and goes on using, so the saved-game flag is set only for
// the body and then put back. Without a session descriptor a default one is written.
bool WriteSavedGameBody(FileWriter& w) {
    Transport* transport = Transport::GetWorldTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const MPMapDescriptor temporary;
    const MPMapDescriptor& descriptor =
        setup && setup->GetMapDescriptor() ? *setup->GetMapDescriptor() : temporary;
    CampaignServices& cs = GetCampaignServices();
    const CampaignState* campaign = cs.contextState ? cs.contextState() : nullptr;
    const bool wasSavedGame = w.IsSavedGame();
    w.SetSavedGame(true);
    const bool ok = WriteSaveBody(w, "", SAVEGAME_SAVED_GAME, campaign, descriptor);
    w.SetSavedGame(wasSavedGame);
    return ok;
}

// SAVEGAME_CANT_OPEN means that no temporary file was opened; SAVEGAME_BLOCK_FAILED means that
// writing, closing or renaming failed and the temporary file was removed.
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
            // The date is set before the body is written, so the state that goes into the file
            // already has the date passed to noteCampaignSave.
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
        // The inner block ends the writer before the rename and the removal below, which some
        // platforms refuse while a file is open.
        FileWriterDisk w(temp);
        if (w.IsFailed()) {
            LWARN("Failed to save game. Could not open file.\n");
            return SAVEGAME_CANT_OPEN;
        }
        w.SetSavedGame(kind == SAVEGAME_SAVED_GAME);
        const bool binary = IsSaveBinary();
        const int64_t start = w.Tell();
        ok = WriteSaveHeader(w, binary, kSaveFileVersionInProgress);
        // The descriptor is part of the body, so its path has to be set before WriteSaveBody.
        descriptor.SetPath(path);
        ok = ok && WriteSaveBody(w, description, kind, campaign, descriptor);
        if (ok) {
            // Both headers have the same length: the rewrite replaces the first exactly.
            w.Seek(start);
            ok = WriteSaveHeader(w, binary, kSaveCurrentVersion);
        }
        plat::FileStream* stream = w.GetFILE();
        if (ok) ok = stream && stream->Flush() && !stream->HasError();
        // Closed even after a failure. A failed close counts as a failed save, because buffered
        // data may reach the disk only then.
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

// The session's descriptor is passed by reference, so saving changes its path to the save path.
// The temporary one serves when no session or descriptor exists.
int32_t SaveGame(const char* path, const char* description, int32_t kind) {
    Transport* transport = Transport::GetWorldTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    MPMapDescriptor* current = setup ? setup->GetMapDescriptor() : nullptr;
    if (current) return SaveGameWithDescriptor(path, description, kind, *current);
    MPMapDescriptor temporary;
    return SaveGameWithDescriptor(path, description, kind, temporary);
}
