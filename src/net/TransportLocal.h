// The local transports: TransportLocal runs single-player missions and the
// front end's background scene, TransportLocalInstantAction a skirmish
// against computer players. One round, executed at the end of every frame,
// so an order takes effect in the frame it was given; paused games keep
// drawing and executing rounds, so an unpause order works.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/MillisecondTimer.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"

class TransportLocal : public Transport {
public:
    // A frame is simulated as at least 1 and at most this many milliseconds.
    static constexpr int32_t kMaxFrameMs = 200;
    // The first step when the game loop opens, and the first frame's time.
    static constexpr int32_t kFirstStepMs = 100;
    // Motion-track keyframes kept behind the game time.
    static constexpr uint32_t kTrackKeepMs = 5000;

    TransportLocal();
    ~TransportLocal() override;

    bool IsLocal() const override { return true; }
    bool IsSinglePlayerMission() const override { return true; }
    bool IsRoundDue() override { return true; }
    int32_t StartGame() override;
    void OpenGameLoop(TransportFrameSteps& program) override;
    void RunCycle(TransportFrameSteps& program) override;
    void CloseGameLoop() override;
    // Ends the session and destroys this transport, clearing its global.
    void EndSession() override;
    uint32_t GetGameTimeMs() const override { return m_gameTimeMs; }
    void OnNodeQuit(int32_t /*node*/) override {}
    void SetNodeChecksum(uint32_t /*checksum*/, int32_t /*node*/) override {}
    // The only player here is the sender: the line shows in the chat panel
    // as a received one would, after the sender's name.
    void SendChatToAll(const char* text) override;
    void SendChatToList(const char* text, const int32_t* slots, int32_t count) override;

    bool IsGameLoopOpen() const { return m_frameTimer != nullptr; }
    // The round being executed (only while RoundBuffer::Execute runs).
    RoundBuffer* GetExecutingRound() const { return m_executingRound; }
    RoundBuffer* GetLocalRound() const { return m_round.get(); }
    // Milliseconds the next frame will be given.
    int32_t GetFrameElapsedMs() const { return m_elapsedMs; }

    // While no graphics device paces the frames (none exists yet, or its
    // Present has no retrace to wait on), each frame waits out the rest of
    // the frame period (cfg_framePacingHz) so the loop does not spin a core.
    // The graphics engine switches this off when its Present waits.
    static void SetFramePacing(bool on) { s_framePacing = on; }
    static bool IsFramePacing() { return s_framePacing; }
    // Above 0: every frame after the first is given this many milliseconds
    // (held to 1..kMaxFrameMs) instead of the wall clock's, so a headless
    // game runs the same way on any machine and at any load.
    static void SetFixedFrameMs(int32_t ms) { s_fixedFrameMs = ms; }
    // The next game loop goes on from a saved game: it runs no first step
    // of its own, so the loaded state goes on as the game it was saved from.
    static void SetNextLoopResumes(bool on) { s_nextLoopResumes = on; }
    static int32_t GetFixedFrameMs() { return s_fixedFrameMs; }

private:
    static inline bool s_framePacing = true;
    static inline int32_t s_fixedFrameMs = 0;
    static inline bool s_nextLoopResumes = false;
    uint32_t m_gameTimeMs = 0;
    RoundBuffer* m_executingRound = nullptr;
    // The single-player frame.
    std::unique_ptr<RoundBuffer> m_round;
    std::unique_ptr<MillisecondTimer> m_frameTimer;
    int32_t m_elapsedMs = kFirstStepMs;
    uint32_t m_previousCycleTimeMs = 0;
    // The round was begun by OpenGameLoop and still holds the orders of the
    // first step: the first frame adds to it instead of beginning anew.
    bool m_roundBegun = false;
    // Frames run since the loop opened (the rounds' cycle field).
    uint32_t m_frameCount = 0;
    // The state after the last frame's cycle; 0 after a frame without one.
    uint32_t m_lastChecksum = 0;
    static constexpr uint32_t kCycleMask = 0x7FFFFFu;
};

class TransportLocalInstantAction : public TransportLocal {
public:
    bool IsInstantAction() const override { return true; }
    bool IsSinglePlayerMission() const override { return false; }
    int32_t StartGame() override;
    // The base StartLocal, then the skirmish set-up: slot 0 a human on node
    // 0 with colour 1, start location mode 0, observers allowed.
    void StartLocal(const char* gameName, const char* text, int32_t value) override;
    // StartGame; a refusal goes out as session message 6.
    bool TryStartGame() override;
};
