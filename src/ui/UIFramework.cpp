/*
 * Holds the interface's shared state and looks up named controls through the input hooks, with a
 * generation counter that makes cached pointers resolve again.
 */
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

const int32_t* UIControl(const char* name) {
    const UIInputHooks& hooks = GetUIInputHooks();
    return hooks.controlsGetPointer ? hooks.controlsGetPointer(name) : nullptr;
}

namespace ui_detail {
uint32_t controlsGeneration = 1;
}

void UIControlsChanged() {
    if (++ui_detail::controlsGeneration == 0) ui_detail::controlsGeneration = 1;  // 0 stays "never resolved"
}

// Stamps the generation and hook even when the result is null, so an unknown name is not looked up
// again until either changes.
void UINamedControl::Resolve() {
    m_control = UIControl(m_name);
    m_generation = ui_detail::controlsGeneration;
    m_lookup = GetUIInputHooks().controlsGetPointer;
}
