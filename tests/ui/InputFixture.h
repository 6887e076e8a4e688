// A control table with the built-in rows and the drivers, without key-map
// files, and a fake game window of a chosen size for the mouse driver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/PlatInput.h"
#include "ui/InputBindings.h"
#include "ui/InputControls.h"
#include "ui/InputDrivers.h"
#include "ui/InputSampling.h"

class InputFixture : public ::testing::Test {
protected:
    static inline int s_windowTag = 0;
    static inline int32_t s_width = 101;
    static inline int32_t s_height = 101;
    static MouseTarget Target() { return MouseTarget{&s_windowTag, s_width, s_height}; }
    static plat::WindowHandle Window() { return reinterpret_cast<plat::WindowHandle>(&s_windowTag); }

    void SetUp() override {
        // No key-map file is found: the empty folder and no data file system.
        InputSetUserMapFolder("/nonexistent-palisade-test");
        InitControlTable();
        MouseSetTargetSource(&Target);
        s_width = s_height = 101;
        KeyboardClearState();
        MouseResetState();
        // An empty queue and a cleared current snapshot.
        InputStopSampling();
        InputMarkReady();
    }
    void TearDown() override {
        InputStopSampling();
        InputCloseControls();
        MouseSetTargetSource(nullptr);
        InputSetUserMapFolder(nullptr);
    }

    int Read(const std::string& text) { return ReadKeyMapText(text.data(), text.size()); }

    // One poll and sample, as the sampling thread does them.
    static void Poll() {
        plat::ScopedLock lock(GetInputLock());
        InputPollDevices();
        InputSampleDevices();
    }
    static const InputSnapshot& Live() { return GetLiveInputState(); }

    // A key message as the platform builds it.
    static int64_t KeyParam(uint32_t scan, bool extended = false, bool repeat = false) {
        int64_t l = 1 | (static_cast<int64_t>(scan & 0xFF) << 16);
        if (extended) l |= int64_t(1) << 24;
        if (repeat) l |= int64_t(1) << 30;
        return l;
    }
    static void Key(uint32_t scan, bool down, bool extended = false) {
        KeyboardOnKeyMessage(KeyParam(scan, extended), down);
    }
    static int64_t Point(int x, int y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }
    static void MouseAt(int x, int y) { plat::NoteCursorPosition(Window(), x, y); }
};
