/*
 * Writes the header of a replay and reads replays back record by record, checking each value
 * before it is used. Opening a file or a memory block runs ReadHeader, which stops just behind the
 * begin marker of the opening chapter. The saved game that follows has to be passed before Next
 * can find a record; Check does this itself and then calls Next until the end or a damaged record.
 * The reader's position and the last round's cycle carry over from one call to the next, so
 * records come strictly in file order.
 */
#include "net/ReplayFile.h"

#include <cstring>

#include "core/LLog.h"
#include "core/LStr.h"
#include "net/Net.h"
#include "net/PlaceCampaignStates.h"
#include "net/RoundBuffer.h"
#include "net/SaveGameFile.h"
#include "net/Transport.h"
#include "platform/PlatSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace Replay {

namespace {

constexpr const char kDescription[] = "Replay";
// The longest map name a set-up carries.
constexpr int32_t kMaxMapName = 1024;
static_assert(kCampaignSlots == Transport::kTeamCount, "a campaign state for every place");

// A map of the data folder: letters, digits, '_', '-', '.', and '/' between
// names; no name "." or "..".
bool IsPlainMapPath(const std::string& map) {
    // The two end tests also keep the loop below simple, as a last part is never empty because of
    // a closing '/'.
    if (map.empty() || map.front() == '/' || map.back() == '/') return false;
    size_t start = 0;
    // For "a/b" start goes 0, 2, 4 and the loop ends past size 3; "a//b" fails on its empty middle
    // part. Backslashes and colons fail the character test, so drive prefixes do not get through
    // either.
    while (start <= map.size()) {
        size_t end = map.find('/', start);
        if (end == std::string::npos) end = map.size();
        const std::string part = map.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '_' || c == '-' || c == '.';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

uint32_t Entry::GetCycle() const {
    // A round too short to hold a header counts as cycle 0.
    if (bytes.size() < size_t(RoundBuffer::kHeaderLength)) return 0;
    const uint32_t header =
        uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 24;
    // Bytes 1 to 4 form a little-endian word whose lowest 3 bits are not part of the cycle; the
    // next 23 are. Bytes 28 00 00 00 (hex) give 40, and 40 >> 3 is cycle 5.
    return (header >> 3) & 0x7FFFFFu;
}

// The fields and their order must match ReadHeader exactly, as the binary fields are read by
// position. After the first failed write nothing more is written.
bool WriteHeader(FileWriter& w, const Transport& transport) {
    const GameSetup* setup = transport.GetGameSetup();
    uint8_t details[GameSetupDetails::kSize] = {};
    std::string map;
    if (setup) {
        // The map goes beside the details: a local set-up's map may be a
        // path, which the exchanged record refuses.
        GameSetupDetails copy = setup->GetDetails();
        // Clears the name in the copy alone; the transport's set-up keeps its map.
        std::memset(copy.m_mapFile, 0, sizeof copy.m_mapFile);
        copy.Write(details);
        map = setup->GetMapFileName() ? setup->GetMapFileName() : "";
    }
    // Whatever is not instant action is written as local, so the header holds one of the two kinds
    // ReadHeader accepts.
    const int32_t kind = transport.IsInstantAction() ? TRANSPORT_INSTANT_ACTION : TRANSPORT_LOCAL;
    bool ok = WriteSaveHeader(w, true, kSaveCurrentVersion);
    ok = ok && FileWriteLStr(w, LStr(kDescription), "Description");
    ok = ok && FileWriteInt(w, SAVEGAME_REPLAY, "SaveGameType");
    ok = ok && FileWriteLong(w, int32_t(plat::GetWallClockSeconds()), "SDTimeStamp");
    ok = ok && FileWriteStdString(w, map, "Map");
    ok = ok && FileWriteBytes(w, details, int32_t(sizeof details), "SetupDetails");
    ok = ok && FileWriteInt(w, kind, "TransportKind");
    ok = ok && FileWriteInt(w, transport.GetGameSpeed(), "GameSpeed");
    // A mission gives the player's place the profile's state, which the
    // chapter holds as well; played back, that place takes it from there.
    ok = ok && WritePlaceCampaignStates(w, transport);
    // The chapter comes last because its saved game has no length in front of it: a reader finds
    // its end by the marker.
    return ok && ActionNewChapter().WriteFields(w);
}

Reader::Reader() = default;
Reader::~Reader() = default;

bool Reader::Open(const char* path) {
    m_name = path ? path : "";
    m_reader = OpenSaveFileReader(m_name.c_str());
    if (!m_reader) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s can't be opened\n", m_name.c_str());
        return false;
    }
    return ReadHeader(m_name.c_str());
}

bool Reader::OpenMemory(const void* data, int32_t size) {
    m_name = "(memory)";
    if (!data || size <= 0) return false;
    m_reader = std::make_unique<FileReader>(data, size);
    return ReadHeader(m_name.c_str());
}

bool Reader::ReadHeader(const char* name) {
    FileReader& r = *m_reader;
    // A reader opened a second time must not measure the new file's first round against the old
    // file's last cycle.
    m_haveCycle = false;
    m_lastCycle = 0;
    r.SetBinary(false);
    r.SetSavedGame(false);
    int32_t version = 0;
    bool binary = false;
    // These two fields are read in non-binary mode and decide whether the rest can be read at all;
    // binary mode is switched on only after both have passed.
    if (!FileReadInt(r, version) || !FileReadBool(r, binary) || !binary || version != kSaveCurrentVersion) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "%s is no replay of this version (%d, want a binary %d)\n", name,
             int(version), int(kSaveCurrentVersion));
        return false;
    }
    r.SetVersion(version);
    r.SetBinary(true);
    LStr description;
    int32_t kind = -1;
    int32_t stamp = 0;
    // The description and the time stamp are read just to move past them; the kind is what
    // decides.
    if (!FileReadLStr(r, description) || !FileReadInt(r, kind) || kind != SAVEGAME_REPLAY ||
        !FileReadLong(r, stamp)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "%s is no replay (kind %d)\n", name, int(kind));
        return false;
    }
    Header& h = m_header;
    GameSetupDetails details;
    // The parsed details are dropped: Read serves here as a check, and the header keeps the raw
    // bytes.
    if (!FileReadStdString(r, h.map) || h.map.size() > size_t(kMaxMapName) ||
        !FileReadBytes(r, h.details, int32_t(sizeof h.details)) ||
        !details.Read(h.details, sizeof h.details) || !FileReadInt(r, h.transportKind) ||
        !FileReadInt(r, h.speed)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: the session can't be read\n", name);
        return false;
    }
    if (!IsPlainMapPath(h.map)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: the map name is no plain relative path\n", name);
        return false;
    }
    // A speed that clamping would change is refused, not corrected.
    if ((h.transportKind != TRANSPORT_LOCAL && h.transportKind != TRANSPORT_INSTANT_ACTION) ||
        h.speed != Transport::ClampGameSpeed(h.speed)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: transport kind %d or speed %d out of range\n", name,
             int(h.transportKind), int(h.speed));
        return false;
    }
    const std::string what = std::string("Replay ") + name;
    if (!ReadPlaceCampaignStates(r, h.campaignStates, what.c_str())) return false;
    int32_t type = 0;
    std::string marker;
    // Takes the chapter's type and begin marker but not its body, so the reader is left at the
    // first byte of the saved game.
    if (!FileReadInt(r, type) || type != ACTION_NEW_CHAPTER || !FileReadStdString(r, marker) ||
        marker != ChapterBeginMarker()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s has no opening chapter\n", name);
        return false;
    }
    return true;
}

// Searches forward for the end marker and leaves the reader at the record behind it. When the
// marker is missing, the search has used up the file and returns false.
bool Reader::SkipChapterBody() {
    // The end marker as a binary text stands in the file: an int record of
    // its length, then a char record of its characters (each record with
    // its tag and length when the file carries record headers).
    constexpr uint32_t kTextLength = uint32_t(sizeof(kChapterEndMarker) - 1);
    FileReader& r = *m_reader;
    const bool headers = r.HasRecordHeaders();
    std::vector<uint8_t> pattern;
    // Appends a word with its lowest byte first: 15, the marker's length, becomes 0F 00 00 00. The
    // whole pattern is 4 + 15 = 19 bytes, or 35 with the two record headers of 8 bytes each.
    auto put = [&pattern](uint32_t v) {
        for (int i = 0; i < 4; ++i) pattern.push_back(uint8_t(v >> (8 * i)));
    };
    if (headers) {
        put(FILETAG_INT);
        put(4);
    }
    put(kTextLength);
    if (headers) {
        put(FILETAG_CHAR);
        put(kTextLength);
    }
    for (uint32_t i = 0; i < kTextLength; ++i) pattern.push_back(uint8_t(kChapterEndMarker[i]));

    // Byte by byte: the saved game between the markers is not read.
    r.SetRecordHeaders(false);
    std::vector<uint8_t> window(pattern.size(), 0);
    size_t seen = 0;
    bool found = false;
    char c = 0;
    while (!found && FileReadChar(r, c)) {
        std::memmove(window.data(), window.data() + 1, window.size() - 1);
        window.back() = uint8_t(c);
        // The window starts as zeros, so seen holds the comparison back until every byte in it
        // came from the file: for a 19-byte pattern the first comparison follows the 19th byte.
        found = ++seen >= window.size() && window == pattern;
    }
    r.SetRecordHeaders(headers);
    return found;
}

int64_t Reader::RecordBytes(int64_t payload) const {
    // The 8 bytes are a tag word and a length word, so an int takes 12 bytes with headers and 4
    // without.
    return (m_reader->HasRecordHeaders() ? 8 : 0) + payload;
}

// before must be the count of bytes left when the record began. An int with headers needs 12: a
// failure with 7 left is END, with 20 left it is BAD and logged.
Reader::Result Reader::Damaged(int64_t before, int64_t needs, const char* what) const {
    // Fewer bytes than the record takes: the file was cut there. A record
    // that fails with its bytes all present was damaged.
    if (before < needs) return END;
    LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: a damaged %s record with %lld bytes left\n", m_name.c_str(),
         what, static_cast<long long>(before));
    return BAD;
}

Reader::Result Reader::ReadInt(int32_t& value, const char* what) {
    FileReader& r = *m_reader;
    const int64_t before = r.Remaining();
    return FileReadInt(r, value) ? RECORD : Damaged(before, RecordBytes(4), what);
}

// Gives RECORD with the entry filled, END at the end of the file or at a record cut short, and BAD
// for a damaged one. After END or BAD the entry may be partly filled and is not to be used.
Reader::Result Reader::Next(Entry& entry) {
    FileReader& r = *m_reader;
    entry = Entry{};
    if (r.Remaining() == 0) return END;
    // Only this build writes replays: every tag word is whole.
    struct WholeTags {
        FileReader& r;
        explicit WholeTags(FileReader& reader) : r(reader) { r.SetWholeTags(true); }
        ~WholeTags() { r.SetWholeTags(false); }
    } whole(r);
    Result read = ReadInt(entry.type, "record kind");
    if (read != RECORD) return read;
    const char* name = m_name.c_str();
    switch (entry.type) {
        case ACTION_GAME_CYCLE:
        case ACTION_RENDER:
            if ((read = ReadInt(entry.ms, "time")) != RECORD) return read;
            if (entry.ms < kMinMs || entry.ms > kMaxMs) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: a record of %d ms (%d to %d)\n", name, int(entry.ms),
                     kMinMs, kMaxMs);
                return BAD;
            }
            return RECORD;
        case ACTION_ROUND: {
            int32_t length = 0;
            if ((read = ReadInt(entry.node, "round node")) != RECORD) return read;
            if ((read = ReadInt(length, "round length")) != RECORD) return read;
            // The length is bounded before the resize, so a damaged value can't ask for a negative
            // or huge buffer. The lower bound matters as well: StartsWithChecksum gets a bare
            // pointer and no length.
            if (entry.node < 0 || entry.node > kMaxNode || length < RoundBuffer::kBeginLength ||
                length > RoundBuffer::kMaxLength) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: a round of node %d and %d bytes\n", name,
                     int(entry.node), int(length));
                return BAD;
            }
            entry.bytes.resize(size_t(length));
            // Each byte is a record of its own, 9 bytes in the file when headers are on, so a cut
            // can fall between any two of them.
            for (int32_t i = 0; i < length; ++i) {
                char c = 0;
                const int64_t before = r.Remaining();
                if (!FileReadChar(r, c)) return Damaged(before, RecordBytes(1), "round byte");
                entry.bytes[size_t(i)] = uint8_t(c);
            }
            const uint32_t cycle = entry.GetCycle();
            if (!RoundBuffer::StartsWithChecksum(entry.bytes.data())) {
                LLOG(LOG_NET_ERR, LOG_ERROR,
                     "Replay %s: the round of node %d of cycle %u does not start with its checksum\n", name,
                     int(entry.node), cycle);
                return BAD;
            }
            // Cycles may repeat but not fall: 7, 7, 8 passes, and a 7 after that is BAD. A new
            // chapter does not reset this.
            if (m_haveCycle && cycle < m_lastCycle) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: round of cycle %u after cycle %u\n", name, cycle,
                     m_lastCycle);
                return BAD;
            }
            m_haveCycle = true;
            m_lastCycle = cycle;
            return RECORD;
        }
        case ACTION_NEW_CHAPTER: {
            std::string marker;
            const int64_t before = r.Remaining();
            constexpr int64_t kMarkerChars = 256;
            // The marker is an int record of its length, then its characters.
            if (!FileReadStdString(r, marker))
                return Damaged(before, RecordBytes(4) + RecordBytes(kMarkerChars), "chapter marker");
            if (marker != ChapterBeginMarker()) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: a chapter without its marker\n", name);
                return BAD;
            }
            // A missing end marker means the file stops inside the saved game, so this is END and
            // not BAD.
            return SkipChapterBody() ? RECORD : END;
        }
        default:
            LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: unknown record kind %d\n", name, int(entry.type));
            return BAD;
    }
}

// Call it straight after opening. It reads the file through, so playing the replay afterwards
// takes a fresh open. A cut tail still passes; records then counts the whole records after the
// opening chapter, and after a BAD those before the damage.
bool Reader::Check(int32_t& records) {
    records = 0;
    // A replay cut inside its opening chapter has no game to play.
    if (!SkipChapterBody()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s is cut inside its opening chapter\n", m_name.c_str());
        return false;
    }
    Entry entry;
    for (;;) {
        const Result result = Next(entry);
        if (result == END) return true;
        if (result == BAD) return false;
        ++records;
    }
}

}  // namespace Replay
