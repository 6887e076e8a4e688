/*
 * Makes and frees the global user profile, with a voice settings record beside it when the voice
 * chat extension is present, and starts a graphics engine that works directly on a profile's
 * settings. InitProfileGraphics needs a live profile, so CreateUserProfile runs before it. Window
 * changes the engine reports pass through a callback here to the audio manager.
 */
#include "program/UserProfileSetup.h"

#include <cstdint>

#include "audio/AudioManager.h"
#include "core/LLog.h"
#include "platform/PlatMessageBox.h"
#include "services/Localized_Strings.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/Cmdline.h"
#include "platform/PlatLobby.h"
#include "core/LLog.h"

void CreateUserProfile() {
    // Deleting first lets a repeated call replace the profile without leaking the old one;
    // pointers to the old one are dead afterwards.
    delete g_pUserProfile;
    g_pUserProfile = new UserProfile;
    if (g_Program.HasVoiceChatExtension()) {
        // Our lobby carries no voice, so it offers no settings of its own:
        // the record starts empty and the profile's file fills it.
        if (Network::Lobby::GetVoiceSettingsAvailable())
            LLOG(LOG_SYSTEM, LOG_LOG, "Voice settings available\n");
        delete g_pVoiceSettings;
        g_pVoiceSettings = new VoiceSettingsRecord;
        Network::Lobby::SetVoiceSettings(Network::VoiceSettings());
    }
}

// Both globals end up null, so a second call deletes nothing.
void DestroyUserProfile() {
    delete g_pUserProfile;
    g_pUserProfile = nullptr;
    delete g_pVoiceSettings;
    g_pVoiceSettings = nullptr;
}

namespace {

void DeviceUpdateCallback(Quarn3D_GraphicsEngine* engine, Quarn3D_Device*) {
    // The handle is cut to 32 bits for the log only; the audio manager gets it whole.
    LLOG(LOG_DIAG, LOG_LOG, "DeviceUpdateCallback: HWND 0x%x\n",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(engine ? engine->GetWindowHandle() : nullptr)));
    if (AudioManager* audio = GetAudioManager())
        audio->MoveToNewWindow(engine ? engine->GetWindowHandle() : nullptr);
}

// Without a string table the key itself is shown, so the error box still has text.
const char* Localized(const char* key) {
    return g_pLocalizedStrings ? g_pLocalizedStrings->Lookup(key) : key;
}

}  // namespace

bool InitProfileGraphics(UserProfile& profile) {
    auto* engine = new Quarn3D_GraphicsEngine(kProductTitle, &profile.m_graphics);
    if (engine->Init(&DeviceUpdateCallback, nullptr) != 0) {
        const plat::MessageBoxButton ok{1, "OK", true};
        plat::ShowMessageBox(Localized("UI_INITIALIZATION_ERROR_TITLE"),
                             Localized("UI_GRAPHICS_INITIALIZATION_ERROR_MESSAGE"), &ok, 1);
        engine->Shutdown();
        delete engine;
        return false;
    }
    // A missing command line counts as not windowed.
    profile.ApplyDisplayModeToSettings(g_pCmdline && g_pCmdline->IsWindowed());
    engine->SetActive(true);
    return true;
}
