#include "ui/UIFramework.h"

#include "core/LLog.h"
#include "ui/StandardComponent.h"

namespace {
LogSource s_logInterface("LOG_INTERFACE");
}

LogSource& LogInterface() { return s_logInterface; }

UIFrameworkState& GetUIFrameworkState() {
    static UIFrameworkState state;
    return state;
}

UIInputHooks& GetUIInputHooks() {
    static UIInputHooks hooks;
    return hooks;
}

bool UIControlActive(const int32_t* control) { return control && *control != 0; }

const int32_t* UIControl(const char* name) {
    const UIInputHooks& hooks = GetUIInputHooks();
    return hooks.controlsGetPointer ? hooks.controlsGetPointer(name) : nullptr;
}
