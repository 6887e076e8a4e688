/*
 * Runs one script function per interface update; SetCallback with a function joins the update
 * list, and with null leaves it.
 */
#include "ui/ScriptInputCallbacks.h"

namespace {
constexpr int32_t kLayers = 7;
constexpr int32_t kPriority = 2;
}  // namespace

ScriptInputCallbacks::ScriptInputCallbacks() { SetName("ScriptCallbacks"); }

void ScriptInputCallbacks::PreUpdate(float) {
    // The callback is tested first, so an update with none held does nothing.
    if (m_callback && !m_callback()) m_callback = nullptr;
}

void ScriptInputCallbacks::SetCallback(Callback callback) {
    m_callback = callback;
    if (callback)
        RegisterForUpdate(this, kLayers, kPriority);
    else
        UnregisterFromUpdate(this, kLayers);
}

ScriptInputCallbacks& GetScriptInputCallbacks() {
    // Never destroyed: it may sit in the update list at exit.
    static ScriptInputCallbacks* callbacks = new ScriptInputCallbacks();
    return *callbacks;
}
