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

namespace {
uint32_t s_controlsGeneration = 1;
}

void UIControlsChanged() {
    if (++s_controlsGeneration == 0) s_controlsGeneration = 1;  // 0 stays "never resolved"
}

uint32_t UIControlsGeneration() { return s_controlsGeneration; }

const int32_t* UINamedControl::Get() {
    const auto lookup = GetUIInputHooks().controlsGetPointer;
    if (m_generation != s_controlsGeneration || m_lookup != lookup) {
        m_control = UIControl(m_name);
        m_generation = s_controlsGeneration;
        m_lookup = lookup;
    }
    return m_control;
}
