/*
 * Drives the patch screen from the lobby state of a matchmaking transport that it installs as the
 * session transport while building. Each frame the display services that transport, folds state
 * and progress into one status number and compares it with last frame's number and a few flags to
 * choose which children to show. The "Update" message sets g_patchDownloadStarted and starts the
 * download; the following Update call sees the flag and swaps the offer for the loading title. The
 * loop object owns the display and creates and deletes it around the base class's Enter and Leave.
 */
#include "shell/PatchUpdateScreen.h"

#include <cstring>
#include <new>

#include "net/Transport.h"
#include "net/TransportNetworkGameSpy.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

bool g_patchDownloadStarted = false;
PatchUpdateDisplay* g_pPatchUpdateDisplay = nullptr;

namespace {

struct PatchIds {
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId message{"SYSTEM_MESSAGE"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
};
const PatchIds& Ids() { return CurrentIds<PatchIds>(); }

}  // namespace

// Results below zero are codes and the rest is progress, so one number carries both: patching with
// progress 250 gives 250, a failed lobby gives -3.
int32_t PatchStatusValue(int32_t state, int32_t progress) {
    switch (state) {
        case TransportNetworkGameSpy::kLobbyPatching:
            return progress;
        case TransportNetworkGameSpy::kLobbyPatchDone:
            return -2;
        case TransportNetworkGameSpy::kLobbyFailed:
            return -3;
        default:
            return -1;
    }
}

PatchUpdateDisplay::PatchUpdateDisplay() : DisplayInterface() {
    SetName("PatchUpdate");
    Register(UILAYER_FRONT_END, 1);
    g_pPatchUpdateDisplay = this;
}

PatchUpdateDisplay::~PatchUpdateDisplay() {
    // Cleared only while it still points here, so destroying an older display leaves a newer one's
    // pointer alone.
    if (g_pPatchUpdateDisplay == this) g_pPatchUpdateDisplay = nullptr;
    Unregister(this, UILAYER_FRONT_END);
}

const char* PatchUpdateDisplay::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "The PatchUpdate Menu";
}

// A name the layout lacks is ignored.
void PatchUpdateDisplay::Show(const char* name, bool shown) {
    if (StandardComponent* c = FindChild(name, nullptr)) c->SetVisible(shown);
}

void PatchUpdateDisplay::SetStatusText(const char* key) {
    if (StandardComponent* c = FindChild("UpdateStatus", nullptr)) {
        UIEvent text(UIMessage(UIMSG_SET_TEXT), key);
        c->HandleEvent(&text);
        c->SetVisible(true);
    }
}

void PatchUpdateDisplay::LoadContents() {
    // The layout comes first, because the events fired down next need its children to reach.
    LoadXmlFile(kPatchUpdateLayout);
    FireEventDown("PC");
    FireEventDown("Activate");
    m_availableShown = false;
    // Starting below zero lets a first status of 0 count as a newly found patch.
    m_previousStatus = -1;
    m_endShown = kNoEnd;
    g_patchDownloadStarted = false;
    if (Transport::GetSessionTransport()) ReleaseLocalTransport();
    // If the allocation fails nothing is installed.
    if (auto* transport = new (std::nothrow) TransportNetworkGameSpy())
        Transport::SetSessionTransport(transport);
}

void PatchUpdateDisplay::Update(float dt) {
    DisplayInterface::Update(dt);
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    // Null when there is no transport or it is of another type; the screen then stays as it is.
    auto* transport = dynamic_cast<TransportNetworkGameSpy*>(Transport::GetSessionTransport());
    if (!transport) return;
    transport->ServiceLobby();
    transport->PumpLobbyEvents();
    const TransportNetworkGameSpy::Status status = transport->GetStatus();
    const int32_t s = PatchStatusValue(status.state, status.progress);
    const bool progress = status.state == TransportNetworkGameSpy::kLobbyPatching && s >= 0;
    // An end is shown only after the offer has been replaced. If the download fails at once, this
    // frame's else branch puts up the loading title and clears m_availableShown, and the next
    // frame lands here.
    if (!progress && g_patchDownloadStarted && !m_availableShown) {
        // The way back returns with the end, also when the download failed
        // before any progress came (the player would be held here).
        Show("Previous", true);
        Show("PreviousWarn", false);
        // Each end is shown once, also one that came in the frame the
        // loading title was put up.
        if (s != m_endShown) {
            // The same end on later frames leaves the text untouched; a change from -1 to -3
            // replaces it.
            m_endShown = s;
            if (s == -2)
                Show("UpdateStatus", false);
            else
                SetStatusText(s == -3 ? "GUI_ESC_PATCH_FAIL" : "GUI_ESC_PATCH_NONE");
        }
    } else {
        // Reacts to the step from a negative status to 0: -1 then 0 offers the download, 0 then 0
        // does not. That also keeps the offer from returning once the download has started and
        // m_availableShown is cleared.
        if (m_previousStatus < 0 && s == 0 && !m_availableShown) {
            SetStatusText("GUI_GAMESPY_PATCHAVAIL1");
            Show("Download", true);
            m_availableShown = true;
        }
        bool waiting = false;
        if (m_availableShown) {
            if (!g_patchDownloadStarted) {
                waiting = true;
            } else {
                m_availableShown = false;
                // While loading, the plain way back is swapped for the warning one; the end branch
                // above swaps them back.
                Show("Previous", false);
                Show("PreviousWarn", true);
                SetStatusText("GUI_ESC_PATCH_LOAD_TITLE");
            }
        }
        if (!waiting && g_patchDownloadStarted && s >= 0) {
            if (StandardComponent* bar = FindChild("LoadBar", nullptr)) {
                UIEvent frame(UIMessage(UIMSG_SET_ANIMATION_FRAME));
                // Progress counts in thousandths, so 250 becomes 0.25: "percent" carries a
                // fraction.
                frame.SetFloat(float(s) * 0.001f, "percent");
                bar->HandleEvent(&frame);
            }
        }
    }
    // Kept for the next frame's comparison, so it must be set after the tests above.
    m_previousStatus = s;
}

bool PatchUpdateDisplay::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const MessageId type = event->GetType();
    LStr val;
    if (type == Ids().setLoopContext) {
        event->GetString(val, "val");
        if (std::strcmp(val.c_str(), "Pop") == 0) {
            if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->Clear();
            // The screen was pushed over the menu: it goes back to that one
            // rather than stacking a new menu above it.
            LoopModePop();
        }
        // Consumed whatever the value was; only "Pop" has an effect.
        return true;
    }
    if (type == Ids().message) {
        event->GetString(val, "val");
        if (std::strcmp(val.c_str(), "Update") == 0) {
            Show("Download", false);
            if (auto* transport = dynamic_cast<TransportNetworkGameSpy*>(Transport::GetSessionTransport())) {
                // Set only when a matching transport exists, since Update takes this flag as proof
                // that a download was requested.
                g_patchDownloadStarted = true;
                transport->StartPatchDownload();
            }
        }
        return true;
    }
    if (type == Ids().controllerButton) {
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

PatchUpdateLoopImp::PatchUpdateLoopImp() : ShellLoopBase("PatchUpdate", "") {}

PatchUpdateLoopImp::~PatchUpdateLoopImp() { delete m_display; }

void PatchUpdateLoopImp::Enter() {
    // A display left from an earlier Enter goes first, so its destructor unregisters it before the
    // new one registers.
    delete m_display;
    m_display = new PatchUpdateDisplay;
    ShellLoopBase::Enter();
}

void PatchUpdateLoopImp::Leave() {
    // The base class leaves while the display still exists; the configuration is released after
    // the display is gone.
    ShellLoopBase::Leave();
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Returns null when memory runs out.
LoopMode* NewPatchUpdateLoop() { return new (std::nothrow) PatchUpdateLoopImp; }
