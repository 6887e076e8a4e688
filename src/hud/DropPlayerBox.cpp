/*
 * Builds and runs two multiplayer boxes: one shows why the game waits for silent players and lets
 * the local player vote on them, the other shows how far each active player has loaded. Each holds
 * a wait time in milliseconds and rebuilds its text from the session transport, so with no
 * transport the first keeps its last text and the second goes empty. Votes leave through the
 * transport, from a button or automatically after a long wait, and only in a network game.
 * LoadContents must run before SetWaitTime has an effect on either box, since both ignore it
 * without their text component.
 */
#include "hud/DropPlayerBox.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "services/Localized_Strings.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

LCONFIG_DEFINE_FLOAT(cfg_MaxWaitBeforeAllowingVoteToDrop, 5.0f, true);

namespace {

constexpr int32_t kNodes = 8;

// Indexed by node status. Entry 0 only fills the place of a node that is not held up:
// BuildDropStatusText skips status 0 and below before it reads the table.
const char* const kDropStateKeys[] = {"", "GUI_POP_DROP_YES_QUIT", "GUI_POP_DROP_YES_DISCONNECTED",
                                      "GUI_POP_DROP_YES_SHELL", "GUI_POP_DROP_YES_UNRESPONSIVE"};
const char* const kVoteKeys[] = {"GUI_POP_DROP_VOTE_WAITING", "GUI_POP_DROP_VOTE_AITAKEOVER",
                                 "GUI_POP_DROP_VOTE_ELIMINATE"};

// Names come from peers: shown as text, cut to the boxes' length.
std::string NodeName(Transport& transport, int32_t node) {
    GameSetup* setup = transport.GetGameSetup();
    // Without a set-up the name is empty, and the callers still write the rest of the line.
    std::string name = setup ? setup->GetSlotPlayerName(node).c_str() : "";
    if (name.size() > kBoxNameChars) name.resize(kBoxNameChars);
    return name;
}

// Votes go out only in a network game.
bool IsNetworkGame(const Transport& transport) {
    return !transport.IsSinglePlayerMission() && !transport.IsInstantAction() && !transport.IsLocal();
}

}  // namespace

float ShownLoadFraction(float fraction) {
    // Tested first because NaN fails both comparisons below and would come out unchanged, to be
    // cast to int by BuildLoadProgressText.
    if (!std::isfinite(fraction)) return 0.0f;
    return fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
}

// Makes two passes so that held-up nodes are listed before the votes. A node lands in one group at
// most: the first takes status above 0, the second only active nodes with status 0.
std::string BuildDropStatusText(Transport& transport, int32_t waitMs) {
    std::string text = LocalizedText("GUI_POP_DROP_WAIT");
    // Integer division drops the part second: 12900 ms shows as 12.
    text += " " + std::to_string(waitMs / 1000) + " " + LocalizedText("GUI_POP_DROP_SECONDS") + "\n";
    for (int32_t node = 0; node < kNodes; ++node) {
        const int32_t state = transport.GetNodeStatus(node);
        if (state <= 0) continue;
        // A status past the table takes the last entry, so 7 reads as 4 and never indexes out of
        // bounds.
        const char* key = state < 5 ? kDropStateKeys[state] : kDropStateKeys[4];
        text += NodeName(transport, node) + " " + LocalizedText(key) + "\n";
    }
    for (int32_t node = 0; node < kNodes; ++node) {
        if (!transport.IsNodeActive(node) || transport.GetNodeStatus(node) != 0) continue;
        int32_t vote = transport.GetNodeVote(node);
        // A vote outside 0..2 counts as 0, still waiting, which also keeps the table index in
        // range.
        if (vote < 0 || vote > 2) vote = 0;
        text += NodeName(transport, node) + " " + LocalizedText(kVoteKeys[vote]) + "\n";
    }
    return text;
}

std::string BuildLoadProgressText(Transport& transport, int32_t waitMs) {
    std::string text = LocalizedText("GUI_POP_LOAD_WAIT");
    text += " " + std::to_string(waitMs / 1000) + " " + LocalizedText("GUI_POP_LOAD_SECONDS") + "\n\n";
    for (int32_t node = 0; node < kNodes; ++node) {
        if (!transport.IsNodeActive(node)) continue;
        // The cast rounds down, so 0.756 shows as 75% and 0.999 as 99%; 100% appears only for a
        // full fraction. The clamp keeps the cast within int whatever a peer reports.
        const int percent = int(ShownLoadFraction(transport.GetNodeLoadProgress(node)) * 100.0f);
        text += NodeName(transport, node) + "   " + std::to_string(percent) + "%\n";
    }
    return text;
}

// --- the drop-player box ---

DropPlayerBox& GetDropPlayerBox() {
    // Built on the first call and kept until the program exits; each later call returns the same
    // box.
    static std::unique_ptr<DropPlayerBox> box(new DropPlayerBox());
    return *box;
}

DropPlayerBox::DropPlayerBox() {
    SetName("DropPlayerBox");
    Register(kLayers, kPriority);
    m_visible = false;
}

void DropPlayerBox::LoadContents() {
    LoadXmlFile("dropplayer.xml");
    // Stays null if the layout has no such child or it is of another type; SetWaitTime then does
    // nothing.
    m_text = dynamic_cast<StandardPureTextCodeLabel*>(FindChild("dropPlayerText", nullptr));
    SetHiddenSilently(true);
}

void DropPlayerBox::SetHiddenSilently(bool hidden) {
    // Showing the box starts a new silence: the time returns to zero and the automatic vote is
    // available again. This happens on each call with false, even if the box was already shown.
    if (!hidden) {
        m_waitMs = 0;
        m_voted = false;
    }
    StandardContainer::SetHiddenSilently(hidden);
}

void DropPlayerBox::SetWaitTime(int32_t ms) {
    if (!m_text.Get()) return;
    m_waitMs = ms;
    Transport* transport = Transport::GetSessionTransport();
    // Once per silence: each vote restarts the transport's vote stopwatch.
    if (ms > kAutoDropVoteMs && !m_voted && transport && IsNetworkGame(*transport)) {
        transport->CastVote(2);
        m_voted = true;
    }
}

// Advances the time between calls of SetWaitTime, which overwrites it. The cast drops the part
// millisecond, so a frame of 0.0167 s adds 16.
void DropPlayerBox::PreUpdatePlay(float dt) { m_waitMs += int32_t(dt * 1000.0f); }

void DropPlayerBox::UpdateShown(float /*dt*/) {
    Transport* transport = Transport::GetSessionTransport();
    if (!transport) return;
    m_status = BuildDropStatusText(*transport, m_waitMs);
    if (auto* text = dynamic_cast<StandardPureTextCodeLabel*>(m_text.Get()))
        text->SetLabelKey(m_status.c_str());
}

void DropPlayerBox::Draw() {
    if (!IsVisible()) return;
    // The cursor is changed only while it is in this box, so other interfaces keep their own.
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetShellCursor());
    StandardContainer::Draw();
}

bool DropPlayerBox::HandleEvent(UIEvent* event) {
    // Made again with the id table: a program opened again in the same
    // process compares against its own ids.
    struct Ids {
        MessageId button{"SYSTEM_MESSAGE_BUTTON"};
    };
    if (event && event->GetType() == CurrentIds<Ids>().button) {
        LStr name;
        event->GetString(name, "val");
        Transport* transport = Transport::GetSessionTransport();
        const bool network = transport && IsNetworkGame(*transport);
        if (std::strcmp(name.c_str(), "dropPlayerButton") == 0) {
            // Vote 2 is the drop vote that SetWaitTime also casts. A button press leaves m_voted
            // alone, which records the automatic vote only.
            if (network) transport->CastVote(2);
        } else if (std::strcmp(name.c_str(), "AIControlButton") == 0) {
            if (network) transport->CastVote(1);
        } else {
            LWARN("Unhandled Message from %s\n", name.c_str());
        }
        // The button message ends here even when no vote was cast or the name is unknown, so the
        // base class does not see it.
        return true;
    }
    if (IsUIMessage(event, UIMSG_CONTROLLER_BUTTON)) {
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

// --- the load box ---

void LoadPercentageText::GetInformation(TextInformation& out) {
    out.color = m_color;
    Transport* transport = Transport::GetSessionTransport();
    m_buffer = transport ? BuildLoadProgressText(*transport, m_waitMs) : std::string();
    // Cut to 511 characters, which leaves room for a terminator within kBufferChars.
    if (m_buffer.size() >= kBufferChars) m_buffer.resize(kBufferChars - 1);
    // The pointer refers to m_buffer, so it holds only until the next GetInformation call or the
    // end of this object. A local string here would leave it dangling.
    out.text = m_buffer.c_str();
}

LoadPercentageBox& GetLoadPercentageBox() {
    static std::unique_ptr<LoadPercentageBox> box(new LoadPercentageBox());
    return *box;
}

LoadPercentageBox::LoadPercentageBox() {
    SetName("LoadPercentBox");
    Register(kLayers, kPriority);
    m_visible = false;
}

// Frees the panel and the text if the box dies while still loaded. After an earlier Unload both
// pointers are null and deleting them does nothing.
LoadPercentageBox::~LoadPercentageBox() { Unload(); }

void LoadPercentageBox::LoadContents() {
    SetHiddenSilently(true);
    m_blackArea = GetInterfaceRect("loadingPlayerBlackArea", m_blackArea);
    SetRegion(m_blackArea);
    m_background = new StandardBackground(this);
    m_background->SetName("loadingPlayerBackgroundPanel");
    m_text = new LoadPercentageText(this);
    m_text->SetName("loadingPlayerText");
    // A 16 unit margin on every side: a 400 x 200 area leaves 368 x 168 for the text. The
    // information area below must keep the same size.
    m_text->SetRegion(Rect2f(16.0f, 16.0f, m_blackArea.width - 32.0f, m_blackArea.height - 32.0f));
    m_text->SetInformationArea(Rect2f(0.0f, 0.0f, m_blackArea.width - 32.0f, m_blackArea.height - 32.0f));
    m_text->SetJustification(0);
    // The wait line is longer than the panel at the larger font sizes.
    m_text->SetWrap(true);
    m_text->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
}

void LoadPercentageBox::Unload() {
    delete m_text;
    delete m_background;
    // Cleared because Update, Draw and SetWaitTime test these pointers, and because Unload may run
    // again from the destructor.
    m_text = nullptr;
    m_background = nullptr;
    DisplayInterface::Unload();
}

void LoadPercentageBox::UpdateUnderCursor(float dt) {
    if (m_background) m_background->Update(dt);
    if (m_text) m_text->Update(dt);
}

void LoadPercentageBox::Draw() {
    if (!IsVisible()) return;
    // Painted back to front: the black area, then the panel, then the text. Another order would
    // cover the text.
    DrawRect(Rect2f(0.0f, 0.0f, m_blackArea.width, m_blackArea.height), Quarn3D_Color(0.0f, 0.0f, 0.0f), 1.0f,
             false);
    if (m_background) m_background->Draw();
    if (m_text) m_text->Draw();
    if (GetUIFrameworkState().cursorContainer.Get() == this)
        GetCursorInterface().SetFrameCursor(&GetStandardCursor());
}

void LoadPercentageBox::SetWaitTime(int32_t ms) {
    if (m_text) m_text->SetWaitTime(ms);
}
