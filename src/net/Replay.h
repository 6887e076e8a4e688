// Replay records, the state checksum and synchronisation dumps.
//
// A replay is the record of everything that drives the simulation: each
// drawn frame's elapsed time, each game cycle's length, each executed round
// and the start of each chapter. The frame and the game cycle hand their
// records to the replay recorder when one exists; the recorder writes each
// one through the keyed save-file writer at once and keeps nothing.
//
// The state checksum is what the machines of a game compare. It draws from
// the lockstep generator (one Rand, one table float), so every machine calls
// it at the same points: the fixed points of opening and loading a game and
// the network cycle.
//
// Threads: main thread only.
// State: the checksum reads simulation state and advances the lockstep
// generator; records and dumps are output only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatSystem.h"

class FileWriter;

namespace Replay {

enum ActionType : int32_t {
    ACTION_GAME_CYCLE = 1,
    ACTION_RENDER = 2,
    ACTION_ROUND = 3,
    ACTION_NEW_CHAPTER = 4,
};

// The base of every replay record: its type, written first.
class Action {
public:
    explicit Action(int32_t type) : m_type(type) {}
    virtual ~Action() = default;
    // The type as an int field; derived records add theirs after it.
    virtual bool WriteFields(FileWriter& archive) const;
    int32_t GetType() const { return m_type; }

protected:
    int32_t m_type;
};

// A record that carries a time in milliseconds.
class ActionTime : public Action {
public:
    ActionTime(int32_t type, int32_t ms) : Action(type), m_ms(ms) {}
    bool WriteFields(FileWriter& archive) const override;
    int32_t m_ms;
};

// One game cycle of ms milliseconds (not written while the script pauses).
class ActionGameCycle : public ActionTime {
public:
    explicit ActionGameCycle(int32_t ms) : ActionTime(ACTION_GAME_CYCLE, ms) {}
};

// One drawn frame of ms elapsed milliseconds.
class ActionRender : public ActionTime {
public:
    explicit ActionRender(int32_t ms) : ActionTime(ACTION_RENDER, ms) {}
};

// An executed round: node, length, then the bytes, one char field each.
// The record keeps its own copy of the bytes.
class ActionRound : public Action {
public:
    ActionRound(int32_t node, const uint8_t* bytes, int32_t length);
    bool WriteFields(FileWriter& archive) const override;
    int32_t m_node;
    std::vector<uint8_t> m_bytes;
};

// The start of a chapter: the begin marker, the whole saved game as a save
// file holds it after its header, the end marker. The markers let a reader
// find the saved game without reading it.
class ActionNewChapter : public Action {
public:
    ActionNewChapter() : Action(ACTION_NEW_CHAPTER) {}
    bool WriteFields(FileWriter& archive) const override;
};

// 239 characters of filler, then "ChapterSaveBegins": 256 in all.
const std::string& ChapterBeginMarker();
inline constexpr const char kChapterEndMarker[] = "ChapterSaveEnds";

// The recorder of the lockstep layer derives from this; it owns the archive
// the records go to.
class Recorder {
public:
    virtual ~Recorder() = default;
    // Null when the archive is gone (the record is dropped).
    virtual FileWriter* GetArchive() = 0;
};

// The replay player and the chapter control of the lockstep layer.
class Player {
public:
    virtual ~Player() = default;
    // Once per input snapshot of a frame.
    virtual void InputStep() = 0;
};
class ChapterControl {
public:
    virtual ~ChapterControl() = default;
    virtual void Request() = 0;
};

// Writes the record to the recorder's archive; false without a recorder.
bool Record(const Action& action);

}  // namespace Replay

// The globals: none or one object each. Nothing here creates them.
extern Replay::Recorder* g_replayRecorder;
extern Replay::Player* g_replayPlayer;
extern Replay::ChapterControl* g_replayChapterControl;

// Deletes the replay recorder, the replay player and the chapter control,
// clearing their globals.
void ReleaseReplayObjects();

// Where the parts of the checksum and of the dump come from. The lockstep
// layer (sync value), the object model and the weapons install theirs when
// they open; an unset source adds 0 (and dumps nothing).
struct StateChecksumSources {
    uint32_t (*syncValue)() = nullptr;
    uint32_t (*gameObjects)() = nullptr;
    uint32_t (*weapons)() = nullptr;
    uint32_t (*ordnance)() = nullptr;
    void (*dumpGameObjects)(FileWriter& out) = nullptr;
    void (*dumpWeapons)(FileWriter& out) = nullptr;
    void (*dumpOrdnance)(FileWriter& out) = nullptr;
};
StateChecksumSources& GetStateChecksumSources();

// Crc32 from 0 over the sync value, the object, weapon and ordnance
// checksums, Rand(100000) of the lockstep generator and the bits of its next
// table float. Without a lockstep generator the two draws are left out.
uint32_t ComputeStateChecksum();

// "logs/SYNC_DUMP_<cycle>_<user>_(<month>_<day>)_(<hour>_<minute>)<second>.txt"
std::string MakeSyncDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when);
// Writes the dump of the cycle (replacing one of the same name); false when
// the file can't be created.
bool WriteSyncDump(int32_t cycle);
