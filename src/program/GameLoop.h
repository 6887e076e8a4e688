// The battle as a loop of the loop stack (GameLoopImp, loop name "Game").
// Entering it opens the game named by its text while the loading screen
// runs, with the game speed and profile values the kind of session needs;
// each frame hands control to the session transport, which drives the
// program's frame and game cycle; leaving it closes the game and gives the
// profile its values back. A front-end screen pushed over the running game
// suspends the loop instead, and it resumes without reloading.
//
// Also here: the program's message-box function, installed into
// LMessageBox at static initialisation.
// Threads: main thread (the loading-screen thread runs during Enter).
#pragma once

#include <cstdint>
#include <string>

#include "core/LStr.h"
#include "program/LoopMode.h"
#include "program/Program.h"

class Transport;

extern float cfg_MP_GAME_SPEED;
extern float cfg_SP_GAME_SPEED;

class GameLoop {
public:
    virtual ~GameLoop() = default;
    // A copy of the game text.
    virtual LStr GetGameText() const = 0;
};

class GameLoopImp : public GameLoop, public LoopMode {
public:
    explicit GameLoopImp(const char* gameText);
    ~GameLoopImp() override;

    LStr GetGameText() const override { return m_gameText; }

    void Enter() override;
    void Frame() override;
    void Leave() override;
    void Abandon() override;

    bool IsNetwork() const { return m_network != 0; }
    bool IsGameOpen() const { return m_opened; }
    const OpenGameRecord& GetOpenGameRecord() const { return m_record; }
    // The program's first loop: a failed load ends the program with a
    // non-zero exit code, as a failed start-up does.
    void SetFailedLoadEndsProgram(bool on) { m_failedLoadEndsProgram = on; }
    static constexpr int32_t kExitLoadFailed = 1;

    // The network flag and the profile values of the session kind; the
    // game speed from the speed settings, held to the game's range.
    void ApplySessionKind(Transport& transport);

private:
    void RestoreProfile();
    // With "-record" or cfg_RecordReplays: the replay recorder and its chapter control.
    void StartRecording(const Transport& transport);

    uint8_t m_network = 0;
    int32_t m_savedDifficulty = 0;
    uint8_t m_savedOptionByte = 0;
    int32_t m_savedGameSpeed = 3;
    // Kind of session found on entry: 0 single player, 1 skirmish, 2 network.
    int32_t m_sessionKind = 0;
    std::string m_savedBackgroundArt;
    float m_savedBackgroundIntensity = 0.0f;
    LStr m_gameText;
    OpenGameRecord m_record;
    bool m_opened = false;
    bool m_failedLoadEndsProgram = false;
};

// A game loop for the text; null when allocation fails.
LoopMode* NewGameLoop(const char* gameText, uint32_t flags);
// True when cut is a proper beginning of full (a name cut to a field's size).
bool IsCutOf(const char* cut, const char* full);
// Makes the transport current, closes any open game state, then NewGameLoop.
LoopMode* NewGameLoopWithTransport(const char* gameText, Transport* transport);
