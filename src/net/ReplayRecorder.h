// The replay recorder writes the replay of the running game to a file in
// the save folder; the chapter control asks for a new chapter (a whole
// saved game inside the replay) when its request flag is raised.
// Threads: main thread only.
// State: output only; the chapter order joins the round like any order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/Replay.h"

class FileWriterDisk;
class Transport;

extern int cfg_RecordReplays;
extern int cfg_ReplayChapterSeconds;

class ReplayRecorder : public Replay::Recorder {
public:
    ~ReplayRecorder() override;
    // A replay of the transport's session at path: header and opening
    // chapter written; null (logged) when the file can't be made.
    static std::unique_ptr<ReplayRecorder> Create(const std::string& path, const Transport& transport);
    // Null once a write failed (the rest of the replay is dropped).
    FileWriter* GetArchive() override;
    const std::string& GetPath() const { return m_path; }

private:
    ReplayRecorder() = default;
    std::unique_ptr<FileWriterDisk> m_writer;
    std::string m_path;
    bool m_broken = false;
};

// Makes the global recorder for the session at a new "R_..." path of the
// save folder and logs "Replay recorded to %s"; false when it can't.
bool StartReplayRecording(const Transport& transport);

class ReplayChapterControl : public Replay::ChapterControl {
public:
    // request: raised by the program when a chapter is due; suspended: the
    // game options' rule-engine switch. Both outlive the control.
    ReplayChapterControl(uint8_t& request, const uint8_t& suspended)
        : m_request(request), m_suspended(suspended) {}
    // With the flag raised, the rule engine running and a replay being
    // recorded: the ReplayChapter order into the current round; the flag
    // is lowered once the order is written.
    void Request() override;

private:
    uint8_t& m_request;
    const uint8_t& m_suspended;
};
