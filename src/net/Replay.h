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

#include "platform/PlatSystem.h"

class FileWriter;
class SaveDetails;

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

// One game cycle of ms milliseconds (not written while the script pauses).
class ActionGameCycle : public Action {
public:
    explicit ActionGameCycle(int32_t ms) : Action(ACTION_GAME_CYCLE), m_ms(ms) {}
    bool WriteFields(FileWriter& archive) const override;
    int32_t m_ms;
};

// One drawn frame of ms elapsed milliseconds.
class ActionRender : public Action {
public:
    explicit ActionRender(int32_t ms) : Action(ACTION_RENDER), m_ms(ms) {}
    bool WriteFields(FileWriter& archive) const override;
    int32_t m_ms;
};

// An executed round: node, length, then the bytes.
class ActionRound : public Action {
public:
    ActionRound(int32_t node, const uint8_t* bytes, int32_t length)
        : Action(ACTION_ROUND), m_node(node), m_bytes(bytes), m_length(length) {}
    bool WriteFields(FileWriter& archive) const override;
    int32_t m_node;
    const uint8_t* m_bytes;
    int32_t m_length;
};

// The start of a chapter: a text, the chapter's save details, a second text.
class ActionNewChapter : public Action {
public:
    ActionNewChapter(std::string first, const SaveDetails* details, std::string second)
        : Action(ACTION_NEW_CHAPTER),
          m_first(std::move(first)),
          m_details(details),
          m_second(std::move(second)) {}
    bool WriteFields(FileWriter& archive) const override;
    std::string m_first;
    const SaveDetails* m_details;
    std::string m_second;
};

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

// "logs/SYNC_DUMP_<cycle>_<user>_(<month>_<day>)_(<hour>_<minute>)<second>.txt";
// the user name is cut to 100 characters and made a bare file name.
std::string MakeSyncDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when);
// Writes the dump of the cycle (replacing one of the same name); false when
// the file can't be created.
bool WriteSyncDump(int32_t cycle);
