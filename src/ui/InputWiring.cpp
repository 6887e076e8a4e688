#include "render/FontSets.h"
#include "rules/GameType.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InputWiring.h"

#include "core/LSystemUtils.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "services/UserProfile.h"
#include "object/CraftServices.h"
#include "render/Quarn3D_Device.h"
#include "services/WorldSave.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/InputDrivers.h"
#include "ui/InputSampling.h"
#include "ui/DebugOutput.h"
#include "ui/LController.h"
#include "ui/LMouse.h"
#include "ui/MemTrackStats.h"
#include "ui/OverlayText.h"
#include "ui/StandardButton.h"
#include "ui/TextEntry.h"
#include "ui/UIFramework.h"
#include "ui/WidgetText.h"
#include "world/RenderFrame.h"

void InstallInputHooks() {
    SystemUtilsInputHooks& system = GetSystemUtilsInputHooks();
    system.keyState = &KeyboardDirectInputState;
    system.releaseMouseDevice = &ReleaseMouseDevice;

    GetCraftServices().controlKeyHeld = [] { return g_inputCommon.control && *g_inputCommon.control != 0; };

    Quarn3D_InputHooks& device = Quarn3D_GetInputHooks();
    device.deviceCreated = [](plat::WindowHandle window) {
        OpenMouseDevice(window);
        GrabMouse();
    };
    device.activated = [](bool active) {
        if (active) {
            KeyboardClearState();
            InputResumeSampling();
        } else {
            InputPauseSampling();
        }
    };
    device.focused = &KeyboardClearState;
    device.keyMessage = &KeyboardHandleMessages;
    device.mouseMessage = [](plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
        MouseForwardMessages(window, message, wParam, lParam);
    };

    // The interface's controls and game pad 0.
    UIInputHooks& ui = GetUIInputHooks();
    ui.controlsGetPointer = [](const char* name) -> const int32_t* { return ControlsGetPointer(name); };
    ui.padStick = [](int32_t axis, bool previous) {
        ControllerState s;
        previous ? ControllerGetPreviousState(s) : ControllerGetState(s);
        const float axes[4] = {s.leftX, s.leftY, s.rightX, s.rightY};
        return axis >= 0 && axis < 4 ? axes[axis] : 0.0f;
    };
    ui.padTrigger = [](int32_t trigger, bool previous) {
        ControllerState s;
        previous ? ControllerGetPreviousState(s) : ControllerGetState(s);
        return trigger == 0 ? s.leftTrigger : s.rightTrigger;
    };
    ui.padButton = [](int32_t button, bool previous) {
        ControllerState s;
        previous ? ControllerGetPreviousState(s) : ControllerGetState(s);
        return button >= 0 && button < 16 && s.buttons[button] != 0;
    };
    ui.padDPad = [](bool previous) {
        ControllerState s;
        previous ? ControllerGetPreviousState(s) : ControllerGetState(s);
        return s.dpad;
    };
    // The overlays the world's frame draws after the interface.
    WorldRenderHooks& frame = GetWorldRenderHooks();
    frame.drawProfiler = [] { g_debugPrinter.Draw(); };
    frame.drawMemoryReport = &MemTrackDrawStats;
    frame.drawTextEntries = &TextEntryDrawAll;
}

void InstallInterfaceHooks() {
    // The loading bar counts one step per display the battle post-loads.
    GetSaveGameServices().registeredDisplayCount = &GetRegisteredDisplayCount;
    // The cursor interface exists, registered, before any display updates.
    GetCursorInterface();
    // The world's frame draws the displays of the camera kind, in the 3D pass
    // and over it.
    GetWorldRenderHooks().drawDisplays3D = &DrawDisplaysInScene;
    GetWorldRenderHooks().drawDisplays = &DrawDisplays;
    GetWorldRenderHooks().renderDisplayViews = &RenderDisplayHooks;
    // The game type's texts beside their places, in the interface's font.
    GetGameTypeServices().drawTextBesideRect = [](const char* text, float x, float y, float w, float h,
                                                  int32_t side, const float colour[4]) {
        DrawTextBesideRect(text, Rect2f(x, y, w, h), side, Quarn3D_Color(colour[0], colour[1], colour[2]),
                           GetDefaultFontHandle());
    };
    // The shared displays of the widgets, registered before the interface loads.
    GetButtonDisplay();
    GetOverlayText();
    GetScreenFade();
    // A loaded game starts without a fade in progress.
    GetSaveGameServices().startScreenFade = [] { GetScreenFade().Reset(); };
    // A pause stops the pad's vibration; going on gives back the options'.
    GetRoundBufferHooks().pauseRumble = [](bool paused) {
        ControllerEnableRumble(!paused && (!g_pUserProfile || g_pUserProfile->m_game.vibration));
    };
    // The transports' status lines are overlay texts.
    TransportStatusTextHooks& status = GetTransportStatusTextHooks();
    status.addText = [](float x, float y, const char* text, float r, float g, float b) {
        return GetOverlayText().AddText(x, y, JUSTIFY_TOP_LEFT, text, Quarn3D_Color(r, g, b), false, nullptr);
    };
    status.removeText = [](int32_t id) { GetOverlayText().RemoveText(id); };
    // The game type's message: its third number is the overlay's justification.
    GetGameTypeServices().showOverlayText = [](const char* text, float x, float y, float justification,
                                               const float colour[4]) {
        return GetOverlayText().AddText(x, y, uint32_t(justification), text,
                                        Quarn3D_Color(colour[0], colour[1], colour[2]), false, nullptr);
    };
    GetGameTypeServices().removeOverlayText = [](int32_t id) { GetOverlayText().RemoveText(id); };
}
