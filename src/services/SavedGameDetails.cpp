/*
 * Reads and writes the typed detail records of older save files. ReadFromFile takes the kind code,
 * then the record version, and hands both to the matching class, whose constructor reads the
 * common fields before its own. Write emits the same sequence and ends in the virtual
 * WriteKindFields. The entries are read purely by position, so each constructor and its writer
 * must keep the same order. Read failures travel as FileBadException up to ReadFromFile, while
 * write failures travel as a false result.
 */
#include "services/SavedGameDetails.h"

#include <cstring>

#include "core/LLog.h"
#include "platform/PlatSystem.h"

namespace {

// Records only live in files older than 3003, whose standard strings are a
// length and raw bytes (the form FileReadStdString reads there).
bool WriteRecordString(FileWriter& w, const std::string& s, const char* key) {
    // An empty string is stored as the length 0 alone, with no entry for its bytes.
    const int32_t n = int32_t(s.size());
    bool ok = FileWriteInt(w, n, key);
    if (n > 0) ok = FileWriteBytes(w, s.data(), n, key) && ok;
    return ok;
}

// Turns the reader's bool results into exceptions, so that a constructor can abandon a half-read
// record.
void Need(bool ok) {
    if (!ok) throw FileBadException();
}

int32_t ReadInt(FileReader& r) {
    int32_t v = 0;
    Need(FileReadInt(r, v));
    return v;
}

std::string ReadString(FileReader& r) {
    std::string s;
    Need(FileReadStdString(r, s));
    return s;
}

int32_t NowStamp() { return int32_t(plat::GetWallClockSeconds()); }

}  // namespace

SaveDetails::SaveDetails(uint32_t kind, FileReader& r, int32_t recordVersion)
    : m_kind(kind), m_recordVersion(recordVersion) {
    Need(FileReadLong(r, m_timeStamp));
    m_description = ReadString(r);
    // Record version 3 holds one more string here. Its value is discarded, but it must be read, or
    // the kind's own fields would be taken from the wrong position.
    if (recordVersion == 3) ReadString(r);
}

bool SaveDetails::Write(FileWriter& w) const {
    bool ok = FileWriteInt(w, int32_t(m_kind), "SDType");
    // Writes the constant and not m_recordVersion: the layout written is that of version 4 even
    // when the record was read from an older one. The chain of && stops at the first entry that
    // fails.
    ok = ok && FileWriteInt(w, kRecordVersion, "SDVersion");
    ok = ok && FileWriteLong(w, m_timeStamp, "SDTimeStamp");
    ok = ok && WriteRecordString(w, m_description, "SDDescription");
    return ok && WriteKindFields(w);
}

std::unique_ptr<SaveDetails> SaveDetails::ReadFromFile(FileReader& r) {
    if (r.GetVersion() >= kFirstVersionWithout) return nullptr;
    try {
        const uint32_t kind = uint32_t(ReadInt(r));
        // This kind ends after its code. It must be handled before the cases below, which go on to
        // read a record version.
        if (kind == KIND_NONE) return std::make_unique<SaveDetailsNone>();
        switch (kind) {
            case KIND_MISSION:
                // The version is read while the arguments are evaluated, so it has left the stream
                // before the constructor reads the time stamp.
                return std::make_unique<SaveDetailsMission>(r, ReadInt(r));
            case KIND_INSTANT_ACTION:
                return std::make_unique<SaveDetailsInstantAction>(r, ReadInt(r));
            case KIND_MULTIPLAYER:
                return std::make_unique<SaveDetailsMultiplayer>(r, ReadInt(r));
            case KIND_PERSISTENT_CAMPAIGN:
                return std::make_unique<SaveDetailsPersistentCampaign>(r, ReadInt(r));
            case KIND_REPLAY:
                return std::make_unique<SaveDetailsReplay>(r, ReadInt(r));
            default:
                LWARN("SaveDetails::ReadFromFile(): unknown record kind 0x%08x\n", unsigned(kind));
                throw FileBadException();
        }
    } catch (const FileBadException&) {
        // Covers short or unreadable entries as well as unknown kinds. The reader is not moved
        // back to the start of the record.
        LWARN("SaveDetails::ReadFromFile(): the saved-game details can't be read\n");
        return nullptr;
    }
}

// The time stamp is not part of the written record, so one that comes from ReadFromFile carries
// the moment of reading.
SaveDetailsNone::SaveDetailsNone() : SaveDetails(KIND_NONE, NowStamp(), std::string()) {}

bool SaveDetailsNone::Write(FileWriter& w) const { return FileWriteInt(w, int32_t(m_kind), "SDType"); }

SaveDetailsCampaignMission::SaveDetailsCampaignMission(uint32_t kind, FileReader& r, int32_t recordVersion)
    : SaveDetails(kind, r, recordVersion) {
    // The base constructor has already consumed the time stamp and description, so these two
    // numbers come next, in the order WriteCampaignMission writes them.
    m_campaign = ReadInt(r);
    m_mission = ReadInt(r);
}

bool SaveDetailsCampaignMission::WriteCampaignMission(FileWriter& w, const char* campaignLabel,
                                                      const char* missionLabel) const {
    return FileWriteInt(w, m_campaign, campaignLabel) && FileWriteInt(w, m_mission, missionLabel);
}

bool SaveDetailsMission::WriteKindFields(FileWriter& w) const {
    return WriteCampaignMission(w, "SDMCampaign", "SDMMission");
}

bool SaveDetailsPersistentCampaign::WriteKindFields(FileWriter& w) const {
    return WriteCampaignMission(w, "SDPCCampaign", "SDPCMission");
}

SaveDetailsMultiplayer::SaveDetailsMultiplayer(int32_t timeStamp, std::string description,
                                               const uint8_t (&gameId)[kIdSize], int32_t value,
                                               std::string text)
    : SaveDetails(KIND_MULTIPLAYER, timeStamp, std::move(description)),
      m_value(value),
      m_text(std::move(text)) {
    std::memcpy(m_gameId, gameId, kIdSize);
}

SaveDetailsMultiplayer::SaveDetailsMultiplayer(FileReader& r, int32_t recordVersion)
    : SaveDetails(KIND_MULTIPLAYER, r, recordVersion) {
    Need(FileReadBytes(r, m_gameId, kIdSize));
    m_value = ReadInt(r);
    // Version 1 records end after the value. Reading a string there would run into whatever
    // follows the record, so the text stays empty.
    if (recordVersion > 1) m_text = ReadString(r);
}

bool SaveDetailsMultiplayer::WriteKindFields(FileWriter& w) const {
    return FileWriteBytes(w, m_gameId, kIdSize, "undefraw") && FileWriteInt(w, m_value, "undef_int") &&
           WriteRecordString(w, m_text, "undef_stdstring");
}

SaveDetailsReplay::SaveDetailsReplay(FileReader& r, int32_t recordVersion)
    : SaveDetails(KIND_REPLAY, r, recordVersion) {
    m_text = ReadString(r);
    Need(FileReadBool(r, m_flag));
}

bool SaveDetailsReplay::WriteKindFields(FileWriter& w) const {
    return WriteRecordString(w, m_text, "undef_stdstring") && FileWriteBool(w, m_flag, "undef_bool");
}
