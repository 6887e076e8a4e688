/*
 * Holds a session's state on this machine: the set-up record, outcome, pause flag, game speed,
 * cycle delay and the campaign state of each team slot. An order's effect is stored first and then
 * announced as a SessionMessage if a callback is set. Two file-level pointers name the session's
 * transport and the scene's, and the destructor clears whichever points at the dying object. Once
 * a second the frame count becomes a status text, and UpdateTracks moves directly controlled
 * crafts along their keyframes through installed hooks.
 */
#include "net/Transport.h"

#include <cmath>

#include "services/Localized_Strings.h"

#include "core/LConfigValue.h"
#include "core/LittleEndian.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/NetOrderServices.h"
#include "net/Net.h"
#include "net/TransportLocal.h"
#include "platform/PlatClock.h"
#include "platform/PlatNet.h"
#include "core/Matrix34.h"
#include "services/CampaignState.h"
#include "services/UserProfile.h"

LogSource LOG_NET_DIAG("LOG_NET_DIAG");
LogSource LOG_NET_WARN("LOG_NET_WARN");
LogSource LOG_NET_ERR("LOG_NET_ERR");

LCONFIG_DEFINE_INT(cfg_lanLatency, 175, true);
LCONFIG_DEFINE_INT(cfg_inetLatency, 175, true);

namespace {
LogSource s_logDiag("LOG_DIAG");

Transport* s_sessionTransport = nullptr;
Transport* s_sceneTransport = nullptr;
Transport::ProfileCampaignStateFn s_profileCampaignState = nullptr;

// An untranslated key reads as itself.
const char* LookupText(const char* key) { return LocalizedText(key); }
}  // namespace

Transport::Transport() : m_motionTracks(std::make_unique<MotionTracks>()) {}

Transport::~Transport() {
    // The set-up and the motion tracks go with their unique_ptrs.
    for (CampaignState*& state : m_campaignStates) {
        delete state;
        state = nullptr;
    }
    // Without this the getters would hand out a freed object; DestroyTransport relies on it to
    // empty its slot.
    if (s_sessionTransport == this) s_sessionTransport = nullptr;
    if (s_sceneTransport == this) s_sceneTransport = nullptr;
}

// ---------------------------------------------------------------------------
// The set-up record

void Transport::CreateGameSetup(bool host, int32_t localSlot, int32_t hostSlot) {
    // A joiner's slots come from its host's packet.
    if (!GameSetup::IsValidSlot(localSlot) || !GameSetup::IsValidSlot(hostSlot)) {
        // A refusal leaves an existing set-up in place.
        LLOG(LOG_NET_ERR, LOG_ERROR, "Refusing a game set-up for local slot %d, host slot %d\n", localSlot,
             hostSlot);
        return;
    }
    // The new record is fully built before the assignment destroys the old one.
    m_gameSetup = std::make_unique<GameSetup>(this, host, localSlot, hostSlot);
}

// Without a set-up the answer is 0, the same as for slot 0, so SetupLocalFleet then fills the
// first slot.
int32_t Transport::GetLocalSlot() const { return m_gameSetup ? m_gameSetup->GetLocalSlot() : 0; }

int32_t Transport::GetHostSlot() const { return m_gameSetup ? m_gameSetup->GetHostSlot() : 0; }

int32_t Transport::GetLocalTeam() const {
    // GetSlotTeam is 0 for a slot that is not occupied.
    return m_gameSetup ? m_gameSetup->GetSlotTeam(m_gameSetup->GetLocalSlot()) : 0;
}

int32_t Transport::StartGame() {
    if (!m_gameSetup) return kStartRefusedNoSetup;
    return m_gameSetup->LocalReady();
}

void Transport::ReleaseFrontEndResources() {
    // Quarn3D_UnloadTextureGroup for the groups 1, 3, 5, 4 and 6, in that
    // order, then the shadow maps are released (rendering engine).
}

// ---------------------------------------------------------------------------
// Session state

void Transport::ResetOutcome() { m_outcome.Set(SessionOutcome::KIND_MESSAGE, "", ""); }

void Transport::SetOutcomeMessage(const char* first, const char* second) {
    m_outcome.Set(SessionOutcome::KIND_MESSAGE, first, second);
}

void Transport::SetOutcome(const SessionOutcome& outcome) {
    m_outcome.Set(outcome.kind, outcome.first.c_str(), outcome.second.c_str());
    // Kinds 2 to 8 leave the alert as it was; a kind such as 1 or 9 raises it, and it stays up
    // until TakeOutcomeAlert reads it.
    if (outcome.kind < 2 || outcome.kind > 8) m_outcomeAlert = 1;
}

// Reading consumes the alert: a second call returns false until another outcome raises it.
bool Transport::TakeOutcomeAlert() {
    const bool alert = m_outcomeAlert != 0;
    m_outcomeAlert = 0;
    return alert;
}

void Transport::SendSessionMessage(SessionMessage& message) {
    if (m_callback) m_callback(message);
}

// The outcome and the campaign states are kept, so they can still be read after the session.
void Transport::EndSession() {
    m_gameSetup.reset();
    m_state = STATE_IDLE;
}

void Transport::StartLocal(const char* gameName, const char* text, int32_t /*value*/) {
    // Without a session transport the call changes nothing, not even the outcome.
    if (!s_sessionTransport) return;
    m_cycleDelayMs = 0;
    m_state = STATE_SETUP;
    // This is the one step beyond BeginSetup: the game's name also goes into the set-up record, if
    // there is one.
    if (m_gameSetup) m_gameSetup->SetGameName(gameName);
    m_paused = 0;
    m_scriptedSequence = 0;
    m_outcome.Set(SessionOutcome::KIND_SETUP, gameName, text);
}

void Transport::BeginSetup(const char* gameName, const char* text) {
    m_paused = 0;
    m_scriptedSequence = 0;
    m_cycleDelayMs = 0;
    m_state = STATE_SETUP;
    m_outcome.Set(SessionOutcome::KIND_SETUP, gameName, text);
}

// Of the arguments just the name is used; a null name is stored as empty.
void Transport::SetPlayer(const char* name, const char*, const char*, int32_t, int32_t) {
    m_playerName.Set(name ? name : "");
    m_helloValues[0] = m_helloValues[1] = m_helloValues[2] = 0;
}

void Transport::ClearPlayer() {
    m_playerName.Set("");
    m_helloValues[0] = m_helloValues[1] = m_helloValues[2] = 0;
}

LStr Transport::GetPlayerName(int32_t /*node*/) const { return LStr(LookupText("Unknown Player")); }

// ---------------------------------------------------------------------------
// Orders' effects

void Transport::OnPauseOrder(int32_t node, bool paused) {
    // Stored before the callback test, so a pause takes effect with nobody listening.
    m_paused = paused ? 1 : 0;
    // Orders run hundreds a round step: no record is built for nobody.
    if (!m_callback) return;
    SessionMessage message;
    message.type = paused ? SessionMessage::PAUSED : SessionMessage::PAUSE_CANCELLED;
    message.node = node;
    SendSessionMessage(message);
}

int32_t Transport::ClampGameSpeed(int32_t speed) {
    return speed < kMinGameSpeed ? kMinGameSpeed : speed > kMaxGameSpeed ? kMaxGameSpeed : speed;
}

int32_t Transport::ClampGameSpeed(float speed) {
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(speed)) return kNormalGameSpeed;
    if (speed <= float(kMinGameSpeed)) return kMinGameSpeed;
    if (speed >= float(kMaxGameSpeed)) return kMaxGameSpeed;
    // The limits were handled above, so the value fits an integer here; its fraction is cut off.
    return static_cast<int32_t>(speed);
}

// The full path of one order: log, clamp, store, copy to the profile, tell the callback. The
// message carries the node but not the speed, so the speed must be stored before it is sent.
inline void Transport::ApplyGameSpeed(int32_t node, int32_t speed) {
    LLOG(s_logDiag, LOG_LOG, "Receiving SetGameSpeed %d from %d\n", speed, node);
    // Speeds come from a peer's round: keep them to what the game offers.
    m_gameSpeed = ClampGameSpeed(speed);
    if (g_pUserProfile) g_pUserProfile->m_game.gameSpeed = static_cast<float>(m_gameSpeed);
    if (m_callback) SendSpeedChanged(node);
}

void Transport::SendSpeedChanged(int32_t node) {
    SessionMessage message;
    message.type = SessionMessage::SPEED_CHANGED;
    message.node = node;
    SendSessionMessage(message);
}

void Transport::OnSetGameSpeed(int32_t node, int32_t speed) { ApplyGameSpeed(node, speed); }

// The orders lie back to back, kSetGameSpeedOrderSize bytes apart, and the speed is a
// little-endian 32-bit value starting at the second byte of an order.
void Transport::OnSetGameSpeedOrders(int32_t node, const uint8_t* orders, int32_t count) {
    // With no line to log and nobody to tell, an order's whole effect is
    // the speed it stores, which the next order replaces before anything
    // can read it: what the run leaves is its last order's speed.
    const LogSource& log = s_logDiag;
    // A line can pass by the source's log level or by its warning level; either one forces the
    // loop below, so that no order's line is lost.
    const bool logs =
        (log.m_logLevel <= LOG_LOG && log.m_enabled) || (log.m_warnLevel <= LOG_LOG && g_warningsEnabled);
    if (!logs && !m_callback) {
        // With a count of 0 the offset below would point before the buffer.
        if (count <= 0) return;
        // For three orders this reads at 2 * kSetGameSpeedOrderSize + 1, the speed of the third.
        m_gameSpeed =
            ClampGameSpeed(static_cast<int32_t>(LEGetU32(orders + (count - 1) * kSetGameSpeedOrderSize + 1)));
        if (g_pUserProfile) g_pUserProfile->m_game.gameSpeed = static_cast<float>(m_gameSpeed);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        ApplyGameSpeed(node, static_cast<int32_t>(LEGetU32(orders + i * kSetGameSpeedOrderSize + 1)));
}

// The latency itself is not stored; the call just announces that the node's latency changed.
void Transport::SetLatency(int32_t /*milliseconds*/, int32_t node) {
    if (!m_callback) return;
    SessionMessage message;
    message.type = SessionMessage::LATENCY_CHANGED;
    message.node = node;
    SendSessionMessage(message);
}

// The reasons have a fixed precedence: e wins over b, and b over c. With b and e both set the
// reason is REASON_VOTED, with c alone REASON_QUIT, and with none of the three REASON_LOST. The
// action depends on a alone.
void Transport::ReportNodeDeparture(int32_t node, bool a, bool b, bool c, bool /*d*/, bool e) {
    SessionMessage message;
    message.type = SessionMessage::NODE_DEPARTED;
    message.node = node;
    message.reason = e    ? SessionMessage::REASON_VOTED
                     : b  ? SessionMessage::REASON_DROPPED
                     : !c ? SessionMessage::REASON_LOST
                          : SessionMessage::REASON_QUIT;
    message.action = a ? SessionMessage::ACTION_AITAKEOVER : SessionMessage::ACTION_ELIMINATED;
    SendSessionMessage(message);
}

// Values are held to 0..kMaxCycleDelayMs, so -5 becomes 0, and SleepCycleDelay then skips the
// sleep.
void Transport::SetCycleDelay(int32_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    if (milliseconds > kMaxCycleDelayMs) milliseconds = kMaxCycleDelayMs;
    m_cycleDelayMs = milliseconds;
}

void Transport::SleepCycleDelay() const {
    if (m_cycleDelayMs > 0) plat::ClockSleep(static_cast<uint32_t>(m_cycleDelayMs));
}

// ---------------------------------------------------------------------------
// Campaign states

void Transport::SetProfileCampaignStateSource(ProfileCampaignStateFn source) {
    s_profileCampaignState = source;
}

void Transport::SetupLocalFleet() {
    // The slot number comes from the session's transport, but the copy is stored in this object,
    // which may be a different one.
    const Transport* session = s_sessionTransport ? s_sessionTransport : this;
    const int32_t index = session->GetLocalSlot();
    if (index < 0 || index >= kTeamCount) return;
    const CampaignState* profile = s_profileCampaignState ? s_profileCampaignState() : nullptr;
    // Tested before the delete below, so a missing profile leaves the slot's earlier state alone.
    if (!profile) {
        LLOG(LOG_NET_WARN, LOG_WARN, "SetupLocalFleet: no player profile campaign state\n");
        return;
    }
    delete m_campaignStates[index];
    m_campaignStates[index] = new CampaignState(*profile);
    // Teams count from 1 and slots from 0: slot 0 holds team 1.
    m_campaignStates[index]->SetTeam(index + 1);
}

// Takes ownership of the state in either case: an invalid slot deletes it at once, so the caller
// must not use the pointer after a refusal. A null state empties the slot.
void Transport::SetSlotCampaignState(int32_t slot, CampaignState* state) {
    if (slot < 0 || slot >= kTeamCount) {
        delete state;
        return;
    }
    // Setting the pointer the slot already holds must not delete it, or the slot would keep a
    // freed object.
    if (m_campaignStates[slot] != state) delete m_campaignStates[slot];
    m_campaignStates[slot] = state;
}

CampaignState* Transport::GetTeamCampaignState(int32_t team) const {
    if (team <= 0) return nullptr;
    // In a single-player mission the local team gets the profile's record, whatever its slot
    // holds. That record is not owned by this transport, so callers must not delete it, and it can
    // be null if the source returns null.
    if (s_sessionTransport && s_sessionTransport->IsSinglePlayerMission() && team == GetLocalTeam() &&
        s_profileCampaignState) {
        // The player's own record: a mission changes the profile's state.
        return const_cast<CampaignState*>(s_profileCampaignState());
    }
    // Team 3 reads index 2; a team beyond kTeamCount gives null.
    if (team - 1 < kTeamCount) return m_campaignStates[team - 1];
    return nullptr;
}

// ---------------------------------------------------------------------------
// Frame-rate text

TransportStatusTextHooks& GetTransportStatusTextHooks() {
    static TransportStatusTextHooks hooks;
    return hooks;
}

void Transport::UpdateStatusText() {
    ++m_frameCount;
    const uint32_t now = plat::ClockMilliseconds();
    // The first call just starts the clock, so the first text comes at least a second later.
    if (!m_statusStarted) {
        m_statusStarted = true;
        m_statusMark = now;
    }
    // The unsigned subtraction keeps working when the clock wraps: from 0xFFFFFF00 to 0x00000300
    // is 1024 ms, so the text is due.
    if (static_cast<int32_t>(now - m_statusMark) < 1000) return;
    m_statusMark = now;
    const TransportStatusTextHooks& layer = GetTransportStatusTextHooks();
    // The old text goes before a new one is added, and also when the display has been switched
    // off. An id of -1 means no text is up; 0 is a valid id.
    if (m_frameRateTextId >= 0) {
        if (layer.removeText) layer.removeText(m_frameRateTextId);
        m_frameRateTextId = -1;
    }
    if (m_showFrameRate) {
        LStr text;
        text.Format("Frame Rate = %d fps\n", m_frameCount);
        if (layer.addText) m_frameRateTextId = layer.addText(100.0f, 200.0f, text.c_str(), 1.0f, 1.0f, 1.0f);
        LLOG(LOG_NET_DIAG, LOG_SPEW, "%s", text.c_str());
    }
    // The count restarts even when nothing is shown, so switching the display on later does not
    // report old frames.
    m_frameCount = 0;
}

// ---------------------------------------------------------------------------
// Globals

Transport* Transport::GetSessionTransport() { return s_sessionTransport; }

void Transport::SetSessionTransport(Transport* transport) { s_sessionTransport = transport; }

Transport* Transport::GetSceneTransport() { return s_sceneTransport; }

void Transport::SetSceneTransport(Transport* transport) { s_sceneTransport = transport; }

// While a scene transport exists it takes precedence over the session's.
Transport* Transport::GetWorldTransport() { return s_sceneTransport ? s_sceneTransport : s_sessionTransport; }

bool Transport::IsNetworkSession() {
    // Every transport that is not one of the local kinds is a network one.
    return s_sessionTransport && !s_sessionTransport->IsLocal();
}

// The new transport is also stored in the scene global, and DestroyTransport(TRANSPORT_SCENE)
// deletes it through there.
Transport* CreateSceneTransport(const char* /*gameName*/) {
    TransportLocal* transport = new TransportLocal();
    Transport::SetSceneTransport(transport);
    // The player profile's name (UserProfile, program) for SetPlayer, and
    // the game name handed to the program, which opens the front end's
    // background scene with it.
    transport->SetPlayer("", "", "", 0, 0);
    return transport;
}

// A second call for the same slot does nothing, since the first left its global null.
void DestroyTransport(TransportSlot which) {
    Transport* transport =
        which == TRANSPORT_SCENE ? Transport::GetSceneTransport() : Transport::GetSessionTransport();
    if (!transport) return;
    transport->ClearPlayer();
    delete transport;  // the destructor clears the global
}

// The player's name stands between two localized parts, so a translation can put words on either
// side; a null name counts as empty.
LStr MakeDefaultGameName(const char* playerName) {
    LStr name(LookupText("MP_DEFAULT_GAME_NAME_LEFT"));
    name.Append(playerName ? playerName : "");
    name.Append(LookupText("MP_DEFAULT_GAME_NAME_RIGHT"));
    return name;
}

std::vector<LStr> GetLocalAddresses() {
    std::vector<LStr> addresses;
    for (const std::string& address : plat::GetLocalIPv4Addresses()) addresses.emplace_back(address.c_str());
    return addresses;
}

// ---------------------------------------------------------------------------
// Motion tracks

void Transport::UpdateTracks(uint32_t t) {
    const NetOrderServices& services = GetNetOrderServices();
    if (!services.visitCrafts || !m_motionTracks) return;
    // The visitor is a lambda without captures, so this object and the time reach it through the
    // context pointer. The struct lives on the stack, so the visits must finish before visitCrafts
    // returns.
    struct Visit {
        Transport* transport;
        uint32_t t;
    } visit{this, t};
    services.visitCrafts(
        [](void* context, uint32_t handle) {
            const Visit& v = *static_cast<const Visit*>(context);
            const NetOrderServices& hooks = GetNetOrderServices();
            const MotionTracks& tracks = *v.transport->m_motionTracks;
            NetEntityInfo info;
            if (handle == 0 || !NetLookupLive(handle, NetEntityInfo::KIND_CRAFT, info) || !info.directControl)
                return;
            // A craft without keyframes for this time is left untouched.
            if (!tracks.HasKeyframes(handle, v.t)) return;
            Matrix34 m = Matrix34Identity;
            // Starting from the craft's present matrix means that a missing position or
            // orientation keeps its current value. Without a matrix the craft is skipped, velocity
            // included.
            if (!hooks.getMatrix || !hooks.getMatrix(handle, m)) return;
            Vector3 value;
            if (tracks.GetPosition(handle, v.t, value)) {
                // Row 3 of the matrix is the position.
                m.SetRow(3, value);
                LLOG(LOG_NET_XBOX, LOG_LOG, "POSITION %f %f %f\n", double(value.x), double(value.y),
                     double(value.z));
            }
            if (tracks.GetVelocity(handle, v.t, value)) {
                // Velocity has its own hook, as it is not part of the matrix.
                if (hooks.setVelocity) hooks.setVelocity(handle, value);
                LLOG(LOG_NET_XBOX, LOG_LOG, "INTERPOLATE @%08x VELOCITY %f %f %f\n", v.t, double(value.x),
                     double(value.y), double(value.z));
            }
            if (tracks.GetOrientation(handle, v.t, value)) {
                Matrix34SetRotationEuler(m, value.x, value.y, value.z);
                LLOG(LOG_NET_XBOX, LOG_LOG, "ORIENTED %f %f %f\n", double(value.x), double(value.y),
                     double(value.z));
            }
            // Written once, after both changes, so the new position reaches the craft through this
            // hook together with the rotation.
            if (hooks.setOrientation) hooks.setOrientation(handle, m);
        },
        &visit);
}
