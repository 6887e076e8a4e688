// What the program installs in the lower folders' hook tables when its
// systems open.
#include "program/ProgramWiring.h"

#include "net/Transport.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "ui/InputSampling.h"

void InstallProgramHooks() {
    Quarn3D_DeviceHooks& device = Quarn3D_GetDeviceHooks();
    device.commandLine = [] { return g_Program.GetCommandLine(); };
    device.requestClose = [] { g_Program.RequestClose(); };
    // A running scripted cut-scene shows no cursor.
    GetInputSamplingHooks().hideCursor = [] {
        const Transport* transport = Transport::GetWorldTransport();
        return g_Program.GetInterfaceMode() == Program::kInterfaceModeCutscene &&
               !(transport && transport->IsPaused());
    };
}
