// The display through which a mission script hears every interface update:
// it holds at most one callback, called once per update until it answers
// false. It sits in the update list only while a callback is held.
//
// Main thread only. Presentation state.
#pragma once

#include "ui/DisplayInterface.h"

class ScriptInputCallbacks : public DisplayInterface {
public:
    // true: call again at the next update.
    using Callback = bool (*)();

    ScriptInputCallbacks();
    void PreUpdate(float dt) override;
    // With a callback the display joins the update list (layers 7, priority
    // 2); without one it leaves it.
    void SetCallback(Callback callback);
    Callback GetCallback() const { return m_callback; }

private:
    Callback m_callback = nullptr;
};

ScriptInputCallbacks& GetScriptInputCallbacks();
