#include "ui/InputWiring.h"

#include "core/LSystemUtils.h"
#include "object/CraftServices.h"
#include "render/Quarn3D_Device.h"
#include "ui/InputControls.h"
#include "ui/InputDrivers.h"
#include "ui/InputSampling.h"
#include "ui/DebugOutput.h"
#include "ui/LMouse.h"
#include "ui/MemTrackStats.h"
#include "ui/TextEntry.h"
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

    // The overlays the world's frame draws after the interface.
    WorldRenderHooks& frame = GetWorldRenderHooks();
    frame.drawProfiler = [] { g_debugPrinter.Draw(); };
    frame.drawMemoryReport = &MemTrackDrawStats;
    frame.drawTextEntries = &TextEntryDrawAll;
}
