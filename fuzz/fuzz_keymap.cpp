// Random text as a key map (user.map, input.map): the reader binds what it
// can and refuses the rest, never crashes; the bindings it built are polled
// and their hotkey texts read, then everything is closed again.
#include <cstdint>
#include <string>

#include "core/LLog.h"
#include "ui/InputBindings.h"
#include "ui/InputControls.h"
#include "ui/InputSampling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_quiet = [] {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
        // No key-map file is found: only the fuzzed text binds.
        InputSetUserMapFolder("/nonexistent-palisade-fuzz");
        return true;
    }();
    (void)s_quiet;
    if (size > 1 << 17) return 0;
    InitControlTable();
    ReadKeyMapText(reinterpret_cast<const char*>(data), size);
    {
        plat::ScopedLock lock(GetInputLock());
        InputPollDevices();
        InputSampleDevices();
    }
    for (int32_t i = 0; i < ControlsGetCount(); ++i)
        if (const InputControl* row = ControlsGetByIndex(i)) {
            ControlsGetLocalizedHotkey(row->name);
            ControlsGetPointer(row->name);
        }
    InputStopSampling();
    InputCloseControls();
    return 0;
}
