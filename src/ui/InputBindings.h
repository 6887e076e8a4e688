// The bindings behind the named controls, shared by the key-map reader and
// the poll. Internal to the input layer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatSync.h"
#include "ui/InputDrivers.h"
#include "ui/InputSnapshot.h"

constexpr int kMaxInputDevices = 5;
constexpr int kMaxAnalogControls = 20;
constexpr int kMaxAnalogSinks = 20;
constexpr int kMaxChordEntries = 8;
constexpr int kAnalogChannels = 16;
constexpr int kDiscreteChannels = 128;

struct InputDevice {
    char name[40] = {};
    InputDeviceDescription description;
    GiddiDriver* driver = nullptr;
    bool valid = false;
    int32_t analog[kAnalogChannels] = {};
    uint32_t discrete[kDiscreteChannels / 32] = {};
};

struct ChordEntry {
    const uint32_t* word = nullptr;
    uint32_t mask = 0;
    bool mustBeDown = true;
};

struct Chord {
    int32_t count = 0;
    ChordEntry entries[kMaxChordEntries];
    bool Holds() const;
};

struct DiscreteMap {
    Chord chord;
    bool click = false;
    bool wasPressed = false;
    // Binds an editor menu key ("mode_select_%d"): in editor mode the other
    // maps that share a held key of it yield while it holds.
    bool editorKey = false;
    char displayName[66] = {};
    std::vector<int32_t*> targets;
};

struct AnalogSink {
    int32_t* target = nullptr;
    bool delta = false;
    int32_t range = 0;
    int32_t minimum = 0;  // shifted left by 16
    int32_t defaultValue = 0;
    int32_t shift = 0;
    bool busy = false;
    int32_t normalised = 0;
    int32_t* resetPartner = nullptr;
    int32_t* setPartner = nullptr;
};

struct AnalogControl {
    InputDevice* device = nullptr;
    int32_t channel = 0;
    const int32_t* channelValue = nullptr;
    int32_t lastValue = 0;
    int32_t sign = 1;
    AnalogSink* sink = nullptr;
    Chord gate;
};

struct InputBindings {
    InputDevice devices[kMaxInputDevices];
    int32_t deviceCount = 0;
    std::vector<DiscreteMap*> maps;
    AnalogControl analogs[kMaxAnalogControls];
    int32_t analogCount = 0;
    AnalogSink sinks[kMaxAnalogSinks];
    int32_t sinkCount = 0;
    InputDevice* keyboard = nullptr;
};

InputBindings& GetInputBindings();
// The live state every control's value points into.
InputSnapshot& GetLiveInputState();
// The snapshot the interface reads.
InputSnapshot& GetCurrentInputSnapshot();
// Every row's value pointer, for the poll (hold and click rows only).
void ForEachDiscreteControlValue(void (*fn)(int32_t* value));

// The input lock: the live state, the bindings' runtime fields, the queue,
// the current snapshot and the character ring.
plat::CriticalSection& GetInputLock();
