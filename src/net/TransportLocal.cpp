#include "net/TransportLocal.h"

#include <algorithm>
#include <string>

#include "audio/AudioManager.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/Net.h"
#include "net/NetOrderServices.h"
#include "net/Replay.h"
#include "platform/PlatFramePacer.h"
#include "platform/PlatGfx.h"

// Frames a second where nothing else paces them; 0 switches the wait off.
LCONFIG_DEFINE_FLOAT(cfg_framePacingHz, 60.0f, false);

// Each frame's state checksum (off unless asked for).
LogSource LOG_STATE_CHECKSUM("StateChecksum");

namespace {

void PaceFrame() {
    static plat::FramePacer s_pacer;
    static uint64_t s_presents = 0;
    const float hz = cfg_framePacingHz;
    const double period = hz > 0.0f ? 1.0 / hz : 0.0;
    plat::gfx::SetPresentPacingPeriod(period);
    // A device that presented this frame has paced it already.
    const uint64_t presents = plat::gfx::GetPresentCount();
    if (presents != s_presents) {
        s_presents = presents;
        s_pacer.Reset();
        return;
    }
    s_pacer.SetPeriod(period);
    s_pacer.Wait();
}

}  // namespace

TransportLocal::TransportLocal() = default;

TransportLocal::~TransportLocal() = default;

int32_t TransportLocal::StartGame() {
    const int32_t result = Transport::StartGame();
    ReleaseFrontEndResources();
    m_state = STATE_RUNNING;
    return result;
}

void TransportLocal::OpenGameLoop(TransportFrameSteps& program) {
    m_round = std::make_unique<RoundBuffer>();
    m_frameTimer = std::make_unique<MillisecondTimer>();
    m_gameTimeMs = 0;
    m_previousCycleTimeMs = 0;
    m_state = STATE_RUNNING;
    const bool resumes = s_nextLoopResumes;
    s_nextLoopResumes = false;
    m_elapsedMs = resumes && s_fixedFrameMs > 0 ? std::min(s_fixedFrameMs, kMaxFrameMs) : kFirstStepMs;
    m_frameCount = 0;
    m_lastChecksum = 0;
    m_round->Begin(GetLocalSlot(), 0, 0, 0);
    // A new game takes one first step at once; its orders wait in the round
    // for the first frame, which executes them. A saved game goes on with
    // its next cycle instead.
    if (!resumes) {
        RoundBuffer::SetCurrent(m_round.get());
        program.GameCycle(kFirstStepMs);
        RoundBuffer::SetCurrent(nullptr);
    }
    m_roundBegun = true;
}

void TransportLocal::RunCycle(TransportFrameSteps& program) {
    if (!m_frameTimer) return;
    RoundBuffer& round = *m_round;
    // As a network node does: the round carries the frame count and the
    // state after the last frame that ran a cycle, so a recorded round
    // holds what a replay must reach.
    if (!m_roundBegun) round.Begin(GetLocalSlot(), m_frameCount & kCycleMask, 0, m_lastChecksum);
    m_roundBegun = false;
    ++m_frameCount;
    bool ranCycle = false;

    program.Frame(m_elapsedMs, round);

    if (m_state == STATE_RUNNING && !m_paused) {
        m_gameTimeMs += static_cast<uint32_t>(m_elapsedMs);
        UpdateTracks(m_previousCycleTimeMs);
        RoundBuffer::SetCurrent(&round);
        program.GameCycle(m_elapsedMs);
        RoundBuffer::SetCurrent(nullptr);
        ranCycle = true;
    }
    if (m_state == STATE_RUNNING) {
        if (AudioManager* audio = GetAudioManager()) audio->Update(float(m_elapsedMs) * 0.001f);
        m_executingRound = &round;
        round.Execute(*this, GetHostSlot());
        m_executingRound = nullptr;
        m_previousCycleTimeMs = GetGameTimeMs();
        // Keyframes older than kTrackKeepMs go, as the network transport
        // drops them; each track keeps its newest.
        if (m_gameTimeMs > kTrackKeepMs) m_motionTracks->TrimKeyframes(m_gameTimeMs - kTrackKeepMs);
    }
    // The checksum draws from the lockstep generator: only at this fixed
    // point, after a frame's cycle and its round, the same in a replay.
    m_lastChecksum = ranCycle ? ComputeStateChecksum() : 0;
    if (ranCycle)
        LLOG(LOG_STATE_CHECKSUM, LOG_LOG, "Frame %d state checksum %08x\n", m_frameCount, m_lastChecksum);

    if (s_framePacing) PaceFrame();

    if (s_fixedFrameMs > 0) {
        m_elapsedMs = s_fixedFrameMs > kMaxFrameMs ? kMaxFrameMs : s_fixedFrameMs;
        return;
    }
    // At least a millisecond per frame, and a long frame (a stall, a
    // debugger, a clock jump) is simulated as kMaxFrameMs.
    int32_t elapsed = m_frameTimer->Lap();
    while (elapsed < 1) elapsed = m_frameTimer->Lap();
    m_elapsedMs = elapsed > kMaxFrameMs ? kMaxFrameMs : elapsed;
}

void TransportLocal::CloseGameLoop() {
    m_round.reset();
    m_frameTimer.reset();
    m_roundBegun = false;
}

void TransportLocal::EndSession() {
    Transport::EndSession();
    ClearPlayer();
    delete this;  // the destructor clears whichever global held it
}

int32_t TransportLocalInstantAction::StartGame() {
    const int32_t result = Transport::StartGame();
    if (m_gameSetup && m_gameSetup->IsLaunched()) {
        m_state = STATE_RUNNING;
        ReleaseFrontEndResources();
    }
    return result;
}

void TransportLocalInstantAction::StartLocal(const char* gameName, const char* text, int32_t value) {
    Transport::StartLocal(gameName, text, value);
    if (!Transport::GetSessionTransport() || !m_gameSetup) return;
    GameSetup& setup = *m_gameSetup;
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotNodeId(0, 0);
    setup.SetSlotColor(0, 1);
    setup.SetStartLocationMode(0);
    setup.SetObserversAllowed(true);
}

bool TransportLocalInstantAction::TryStartGame() {
    const int32_t result = StartGame();
    if (result == 0) return true;
    SessionMessage message;
    message.type = SessionMessage::START_REFUSED;
    message.text = GetLocalPlayerName();
    message.code = result;
    message.localSlot = 1;
    SendSessionMessage(message);
    return false;
}

void TransportLocal::SendChatToAll(const char* text) {
    if (!text || !GetNetOrderServices().chatMessage) return;
    // The text is the player's own: passed as an argument, never a format.
    const std::string line = std::string(GetLocalPlayerName().c_str()) + ": " + text;
    GetNetOrderServices().chatMessage(line.c_str());
}

void TransportLocal::SendChatToList(const char* text, const int32_t* slots, int32_t count) {
    if (slots && count > 0) SendChatToAll(text);
}
