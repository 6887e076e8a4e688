/*
 * Holds the settings of a multiplayer map or saved game, moves them to and from a versioned binary
 * stream, and keeps a process-wide list of the maps found. A load goes from a path or folder entry
 * through SaveGameFile, which hands over a finished descriptor. The list owns its descriptors and
 * is keyed by file name without regard to case. World size and rule defaults come from the hooks
 * in GetNetSetupServices() and are read when a descriptor is constructed, so hooks installed later
 * do not change existing descriptors.
 */
#include "net/MPMapDescriptor.h"

#include "services/Localized_Strings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "net/Net.h"
#include "services/CampaignState.h"
#include "net/SaveGameFile.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

// Defaults of the game rules while the rules folder has not installed its own.
constexpr float kDefaultDefendTime = 900.0f;
constexpr float kDefaultPlanetConquerTime = 900.0f;
constexpr float kDefaultAurexCollect = 15000.0f;
constexpr float kDefaultMapExtent = 25600.0f;

// Oldest header this reader understands without the old details record.
constexpr int32_t kFirstCurrentHeaderVersion = 2301;
constexpr int32_t kTimeStampVersion = 3001;

// Owning list of raw pointers: an entry is deleted when AddMultiplayerMap replaces it or when
// FreeMultiplayerMaps empties the list.
LGlobalDynArray<MPMapDescriptor*> s_multiplayerMaps;

void WorldBox(Vector3& minCorner, Vector3& maxCorner) {
    if (GetNetSetupServices().worldBox) {
        GetNetSetupServices().worldBox(minCorner, maxCorner);
        return;
    }
    // Terramap's default box, with the height rule: y symmetric around 0 with
    // the size of the x extent.
    minCorner = Vector3(0.0f, -0.5f * kDefaultMapExtent, 0.0f);
    // With the extent of 25600 the box runs from (0, -12800, 0) to (25600, 12800, 25600).
    maxCorner = Vector3(kDefaultMapExtent, 0.5f * kDefaultMapExtent, kDefaultMapExtent);
}

float Configured(float (*hook)(), float fallback) { return hook ? hook() : fallback; }

bool WriteVec(FileWriter& w, const Vector3& v, const char* key) {
    const float f[3] = {v.x, v.y, v.z};
    // The size is passed in bytes, so the three floats go out as one block of 12 bytes under one
    // key.
    return FileWriteFloats(w, f, sizeof f, key);
}

bool ReadVec(FileReader& r, Vector3& v) {
    float f[3] = {};
    // On a failed read v keeps its old value, because it is assigned only after the whole block
    // has arrived.
    if (!FileReadFloats(r, f, sizeof f)) return false;
    v = Vector3(f[0], f[1], f[2]);
    return true;
}

bool SkipText(FileReader& r) {
    LStr dropped;
    return FileReadLStr(r, dropped);
}

bool SkipFloat(FileReader& r) {
    float dropped = 0.0f;
    return FileReadFloat(r, dropped);
}

// The descriptor of a map or saved game: read through the one reader of
// save headers (SaveGameFile), which checks the version and the kind.
std::unique_ptr<MPMapDescriptor> LoadFromEntry(LFileSystem::File* entry) {
    LStr path;
    entry->GetFullPath(path);
    SaveGameFile header(path.c_str(), true);
    if (header.m_failed || !header.m_mapDescriptor) {
        LLOG_LOG(LOG_NET_DIAG, "MPMapDescriptor: no descriptor in %s\n", path.c_str());
        return nullptr;
    }
    // The descriptor is a member of the local header, so it has to be moved out explicitly before
    // the header is destroyed.
    return std::move(header.m_mapDescriptor);
}

}  // namespace

// The one shared set of hooks, built on first use. The reference is writable, so this is also how
// hooks get installed; an empty hook selects the built-in fallback.
NetSetupServices& GetNetSetupServices() {
    static NetSetupServices s_services;
    return s_services;
}

// Falls back to the key itself when no text is found, so the result is never null. In that case it
// points into the caller's string and lives only as long as that does.
const char* NetLookupText(const char* key) {
    if (!key) return "";
    const char* (*lookup)(const char*) = GetNetSetupServices().lookupText;
    const char* text = lookup ? lookup(key) : LocalizedText(key);
    return text ? text : key;
}

// Refusing a leading dot rules out "." and ".." as well as names like ".sol"; separators and the
// colon rule out folders and drives. "map.sol" passes, "sub/map.sol" does not.
bool IsBareFileName(const char* name) {
    if (!name || !*name || name[0] == '.') return false;
    for (const char* p = name; *p; ++p) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // would be refused as control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
    }
    return true;
}

// A new slot sits at the centre of the world box, (12800, 0, 12800) with the default box, and
// counts as a player start.
MapStartSlot::MapStartSlot() {
    Vector3 minCorner, maxCorner;
    WorldBox(minCorner, maxCorner);
    m_position = Vector3(0.5f * (minCorner.x + maxCorner.x), 0.5f * (minCorner.y + maxCorner.y),
                         0.5f * (minCorner.z + maxCorner.z));
    m_type.Set("player");
}

MPMapDescriptor::MPMapDescriptor() {
    m_type.Set("mp-regular");
    Vector3 minCorner, maxCorner;
    WorldBox(minCorner, maxCorner);
    m_minExtent = minCorner;
    m_size = Vector3(maxCorner.x - minCorner.x, maxCorner.y - minCorner.y, maxCorner.z - minCorner.z);
    const NetSetupServices& services = GetNetSetupServices();
    m_defendTime = Configured(services.defendTime, kDefaultDefendTime);
    m_conquestTime = Configured(services.planetConquerTimeLimit, kDefaultPlanetConquerTime);
    m_aurexGoal = Configured(services.aurexCollect, kDefaultAurexCollect);
    // Each slot constructs itself as "player"; slot 0 is taken out here because start locations
    // are counted from slot 1.
    m_slots[0].m_type.Set("empty");
}

MapStartSlot* MPMapDescriptor::GetSlot(int index) {
    // An index out of range yields the nearest end slot, for example -1 gives slot 0, so callers
    // never get null but also get no sign of a bad index.
    return &m_slots[size_t(std::clamp(index, 0, kSlotCount - 1))];
}

const MapStartSlot* MPMapDescriptor::GetSlot(int index) const {
    return &m_slots[size_t(std::clamp(index, 0, kSlotCount - 1))];
}

void MPMapDescriptor::SetStartLocations(int32_t n) {
    m_startLocations = std::clamp(n, 0, kMaxStartLocations);
}

bool MPMapDescriptor::Write(FileWriter& w) const { return Write(w, kFileVersionMapId); }

// The order of the fields is the format: Read takes them back by position, so any change here
// needs the same change there and a new version test. The && chain stops at the first failed
// write, and the result is then false.
bool MPMapDescriptor::Write(FileWriter& w, int32_t fileVersion) const {
    bool ok =
        FileWriteInt(w, kVersion, "MPDVersion") && FileWriteLStr(w, m_type, "MPDType") &&
        FileWriteLStr(w, LStr("FakeGUID"), "MPDGUID") && FileWriteLStr(w, m_description, "MPDDescription") &&
        FileWriteLStr(w, m_fullPath, "MPDFullpath") && FileWriteLStr(w, m_fileName, "MPDFilename") &&
        FileWriteLStr(w, m_creatorName, "MPDCreatorName") && WriteVec(w, m_minExtent, "MPDMinExtent") &&
        WriteVec(w, m_size, "MPDSize") && FileWriteFloat(w, m_epochMark, "MPDEpochMark") &&
        FileWriteLStr(w, m_scriptFile, "MPDScriptFile") && FileWriteLStr(w, m_ruleFile, "MPDRuleFile") &&
        FileWriteBool(w, m_mapUnits, "MPDMapUnits") && FileWriteBool(w, m_lockedTeams, "MPDLockedTeams") &&
        FileWriteBool(w, m_lockedResources, "MPDLockedResources") &&
        FileWriteFloat(w, m_defendTime, "MPDDefTime") && FileWriteFloat(w, m_aurexGoal, "MPDAurCollect") &&
        FileWriteInt(w, m_offLimit, "MPDOffLimit") && FileWriteInt(w, m_startLocations, "MPDStLoc");
    // All slots are written, whatever m_startLocations says, so the record has a fixed number of
    // them.
    for (const MapStartSlot& s : m_slots) {
        ok = ok && WriteVec(w, s.m_position, "SLPos") && FileWriteLStr(w, s.m_type, "SLType") &&
             FileWriteInt(w, s.m_lockedTeam, "SLLkTeam") && FileWriteLStr(w, s.m_lockedRace, "SLLkRace") &&
             FileWriteFloat(w, s.m_aurex, "SLAur") && FileWriteFloat(w, s.m_metal, "SLMetal") &&
             FileWriteFloat(w, s.m_crew, "SLCrew") && FileWriteFloat(w, s.m_veridium, "SLVrd") &&
             FileWriteLStr(w, s.m_teamName, "SLTName") && FileWriteLStr(w, s.m_color, "SLColor");
    }
    // These trailing fields depend on the version of the enclosing file, not on kVersion. Read
    // tests r.GetVersion() against the same constants, so fileVersion must be the version the
    // reader will report, or the stream gets out of step.
    if (ok && fileVersion >= kFileVersionGameType)
        ok = FileWriteInt(w, m_gameTypeMask, "MPDGameType") && FileWriteInt(w, m_numPlayers, "MPNumPlayers");
    if (ok && fileVersion >= kFileVersionMapId) ok = FileWriteInt(w, m_mapId, "MPMapID");
    return ok;
}

// Two versions steer the layout: v, stored in the record, decides the fields in the middle, and
// the file version decides the ones at the end. Any failed read returns null and drops the
// half-filled descriptor. For v = 2, the GUID, a text after the size, a float after each slot's
// crew and a text after its colour are read and dropped, and there is no off-limit value.
std::unique_ptr<MPMapDescriptor> MPMapDescriptor::Read(FileReader& r) {
    auto d = std::make_unique<MPMapDescriptor>();
    const int32_t fileVersion = r.GetVersion();
    int32_t v = 0;
    if (!FileReadInt(r, v) || !FileReadLStr(r, d->m_type)) return nullptr;
    if (v >= 2 && !SkipText(r)) return nullptr;  // the GUID text
    if (!FileReadLStr(r, d->m_description) || !FileReadLStr(r, d->m_fullPath) ||
        !FileReadLStr(r, d->m_fileName) || !FileReadLStr(r, d->m_creatorName) ||
        !ReadVec(r, d->m_minExtent) || !ReadVec(r, d->m_size)) {
        return nullptr;
    }
    if (v < 5 && !SkipText(r)) return nullptr;
    int32_t startLocations = 0;
    if (!FileReadFloat(r, d->m_epochMark) || !FileReadLStr(r, d->m_scriptFile) ||
        !FileReadLStr(r, d->m_ruleFile) || !FileReadBool(r, d->m_mapUnits) ||
        !FileReadBool(r, d->m_lockedTeams) || !FileReadBool(r, d->m_lockedResources) ||
        !FileReadFloat(r, d->m_defendTime) || !FileReadFloat(r, d->m_aurexGoal)) {
        return nullptr;
    }
    if (v >= 4 && !FileReadInt(r, d->m_offLimit)) return nullptr;
    if (!FileReadInt(r, startLocations)) return nullptr;
    if (startLocations < 0 || startLocations > kMaxStartLocations) {
        LLOG_WARN(LOG_NET_WARN, "MPMapDescriptor::Read(): start locations %d clamped to 0..8\n",
                  int(startLocations));
    }
    // A count out of range does not fail the load; a stored -1 becomes 0.
    d->SetStartLocations(startLocations);
    for (MapStartSlot& s : d->m_slots) {
        if (!ReadVec(r, s.m_position) || !FileReadLStr(r, s.m_type) || !FileReadInt(r, s.m_lockedTeam) ||
            !FileReadLStr(r, s.m_lockedRace) || !FileReadFloat(r, s.m_aurex) ||
            !FileReadFloat(r, s.m_metal) || !FileReadFloat(r, s.m_crew)) {
            return nullptr;
        }
        // Dropped values must still be consumed, otherwise the next field would be read from the
        // wrong position.
        if (v <= 2 && !SkipFloat(r)) return nullptr;
        if (!FileReadFloat(r, s.m_veridium)) return nullptr;
        if (v >= 2 && (!FileReadLStr(r, s.m_teamName) || !FileReadLStr(r, s.m_color))) return nullptr;
        if (v == 2 && !SkipText(r)) return nullptr;
    }
    if (fileVersion < kFileVersionGameType) {
        // Files from before these fields get game type mask 1 and two players.
        d->m_gameTypeMask = 1;
        d->m_numPlayers = 2;
    } else if (!FileReadInt(r, d->m_gameTypeMask) || !FileReadInt(r, d->m_numPlayers)) {
        return nullptr;
    }
    if (fileVersion < kFileVersionMapId) {
        d->m_mapId = 0;
    } else if (!FileReadInt(r, d->m_mapId)) {
        return nullptr;
    }
    // The file name is the key of the map list and names a file to open:
    // a map may only name itself, never a path.
    if (!d->m_fileName.IsEmpty() && !IsBareFileName(d->m_fileName.c_str())) {
        LLOG_WARN(LOG_NET_WARN, "MPMapDescriptor::Read(): refused file name that is not a bare name\n");
        return nullptr;
    }
    return d;
}

// The data file system is searched before the save file system, and the first match decides: if
// that entry holds no descriptor the result is null, without trying the other one.
std::unique_ptr<MPMapDescriptor> MPMapDescriptor::LoadFromFile(const char* path) {
    if (!path || !*path) return nullptr;
    for (LFileSystem* fs : {g_pDataFileSystem, g_pSaveFileSystem}) {
        if (!fs) continue;
        if (LFileSystem::File* entry = fs->FindFileByPath(path)) return LoadFromEntry(entry);
    }
    return nullptr;
}

// Keeps the full path and takes the part after the last separator of either kind as file name:
// "\sol\a.sol" gives "a.sol". Null counts as an empty path, and a path ending in a separator gives
// an empty name.
void MPMapDescriptor::SetPath(const char* path) {
    if (!path) path = "";
    m_fullPath.Set(path);
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    m_fileName.Set(name);
}

// The description is used as a text key; one without a translation is shown as it stands.
const char* MPMapDescriptor::GetDisplayName() const { return NetLookupText(m_description.c_str()); }

// Counts the unbroken run of "player" slots from slot 1. With players in slots 1, 2 and 4 the
// result is 2, because the gap at slot 3 ends the run.
void MPMapDescriptor::CountStartLocations() {
    int32_t n = 0;
    while (n < kMaxStartLocations && m_slots[size_t(n + 1)].m_type.Equals("player")) ++n;
    m_startLocations = n;
}

// Appends without looking for names already listed, so a repeated scan needs FreeMultiplayerMaps
// first. Entries that yield no descriptor are skipped.
void ScanMultiplayerMaps() {
    if (!g_pDataFileSystem) return;
    LFileSystem::Directory* folder = g_pDataFileSystem->FindDirectory("\\sol");
    if (!folder) return;
    LDynArrayBase<LFileSystem::File*> files;
    const char* const extensions[] = {"sol"};
    folder->FindFilesWithExtensions(files, extensions, 1);
    for (LFileSystem::File* entry : files) {
        std::unique_ptr<MPMapDescriptor> descriptor = LoadFromEntry(entry);
        if (descriptor) s_multiplayerMaps.Add(descriptor.release());
    }
}

// The list keeps ownership; the pointer is valid until the same name is added again or the list is
// freed.
MPMapDescriptor* FindMultiplayerMap(const char* fileName) {
    if (!fileName) return nullptr;
    for (MPMapDescriptor* d : s_multiplayerMaps)
        if (d->m_fileName.EqualsNoCase(fileName)) return d;
    return nullptr;
}

// A map whose name is already listed takes over the old entry's position, so the indices of the
// others stay the same, while pointers to the replaced descriptor become invalid. Returns false
// and leaves the list alone when nothing could be loaded.
bool AddMultiplayerMap(const char* path) {
    std::unique_ptr<MPMapDescriptor> descriptor = MPMapDescriptor::LoadFromFile(path);
    if (!descriptor) return false;
    for (int32_t i = 0; i < int32_t(s_multiplayerMaps.Count()); ++i)
        if (s_multiplayerMaps[i]->m_fileName.EqualsNoCase(descriptor->m_fileName.c_str())) {
            delete s_multiplayerMaps[i];
            s_multiplayerMaps[i] = descriptor.release();
            return true;
        }
    s_multiplayerMaps.Add(descriptor.release());
    return true;
}

void FreeMultiplayerMaps() { s_multiplayerMaps.DeleteAllAndFree(); }

// Gives the live list, not a copy, so later additions and removals show through the reference.
const LDynArrayBase<MPMapDescriptor*>& GetMultiplayerMaps() { return s_multiplayerMaps; }
