// A replay file: the save header (binary, "SaveGameType" 3, so no game
// loader opens it), what the session was (map, the set-up's details, the
// transport kind and speed, the places' campaign states), the opening
// chapter, then every record the game wrote while it was recorded
// (Replay.h). The campaign states go beside the chapter (whose saved game
// holds them too): the playing transport has them before the chapter
// opens, and the rounds' orders are checked against every place's points.
//
// The recorder writes one while a game runs; the reader checks a replay
// before it is played: replays come from outside, so every node, length,
// time and cycle is checked against what a game can write. A file cut short
// plays to its last whole record; a record with an impossible value refuses
// the whole replay.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/Replay.h"
#include "services/CampaignState.h"

class FileReader;
class FileWriterDisk;
class Transport;

namespace Replay {

// The transport a replay was recorded on.
enum TransportKind : int32_t { TRANSPORT_LOCAL = 0, TRANSPORT_INSTANT_ACTION = 1 };

// The limits a record of a real game stays within.
constexpr int32_t kMinMs = 1;
constexpr int32_t kMaxMs = 200;
constexpr int32_t kMaxNode = 7;
// The places a transport keeps a campaign state for.
constexpr int32_t kCampaignSlots = 8;

struct Header {
    std::string map;
    uint8_t details[GameSetupDetails::kSize] = {};
    int32_t transportKind = TRANSPORT_LOCAL;
    int32_t speed = 3;
    // Each place's campaign state as the game opened (none where it had none).
    std::unique_ptr<CampaignState> campaignStates[kCampaignSlots];
};

// One record as read back.
struct Entry {
    int32_t type = 0;
    int32_t ms = 0;    // game cycle, render
    int32_t node = 0;  // round
    std::vector<uint8_t> bytes;
    uint32_t GetCycle() const;
};

// Writes the header of a replay of the running session (map, set-up,
// transport) and its opening chapter.
bool WriteHeader(FileWriter& w, const Transport& transport);

class Reader {
public:
    enum Result { RECORD, END, BAD };

    Reader();
    ~Reader();
    // False (logged) when the file is missing, is no replay or its header
    // is bad. The reader then stands at the opening chapter.
    bool Open(const char* path);
    bool OpenMemory(const void* data, int32_t size);

    const Header& GetHeader() const { return m_header; }
    // The reader of the file (the opening chapter is loaded from it).
    FileReader& GetFileReader() { return *m_reader; }

    // The next record. Chapters come back with their saved game skipped.
    // END at the end of the file and where it is cut short (fewer bytes
    // left than the record takes); BAD (logged) for a record no game
    // writes, or one whose tag or length is damaged with its bytes present.
    Result Next(Entry& entry);
    // Skips the opening chapter (or any chapter whose kind was read).
    bool SkipChapterBody();
    // From the opening chapter, every record to the end: false (logged) at
    // the first bad one and when the opening chapter itself is cut.
    // records: the whole records before the end.
    bool Check(int32_t& records);

private:
    int64_t RecordBytes(int64_t payload) const;
    Result Damaged(int64_t before, int64_t needs, const char* what) const;
    Result ReadInt(int32_t& value, const char* what);
    bool ReadHeader(const char* name);

    std::unique_ptr<FileReader> m_reader;
    Header m_header;
    std::string m_name;
    bool m_haveCycle = false;
    uint32_t m_lastCycle = 0;
};

}  // namespace Replay
