/*
 * Polls the input devices into a live snapshot, queues each changed state and lets the consumer
 * take the states back in order as the current snapshot. A sampling thread does the polling, or
 * the caller of InputPollIfQueueEmpty does when frame sampling is on or nothing is queued. The
 * queue is touched under s_inputLock, and a poll does nothing until InputMarkReady has run. A
 * frame calls InputPollIfQueueEmpty for the count, then InputConsumeSnapshot for each snapshot it
 * wants.
 */
#include "ui/InputSampling.h"

#include <atomic>
#include <cstring>
#include <deque>

#include "core/LLog.h"
#include "platform/PlatThread.h"
#include "platform/PlatTime.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/UserProfile.h"
#include "ui/InputBindings.h"
#include "ui/InputControls.h"
#include "ui/TextEntry.h"

namespace {

plat::CriticalSection s_inputLock;
// A ring (deque): the main thread takes from the front while the queue may
// hold thousands of snapshots after a stall.
std::deque<InputSnapshot> s_queue;
bool s_queueFullLogged = false;
std::atomic<bool> s_ready{false};
std::atomic<bool> s_paused{false};
std::atomic<bool> s_stop{false};
plat::Thread s_thread;
InputSamplingHooks s_hooks;

// What the sampling thread saw for the device's cursor, applied on the main
// thread.
std::atomic<bool> s_cursorPending{false};
std::atomic<int32_t> s_cursorX{0};
std::atomic<int32_t> s_cursorY{0};

// The caller holds s_inputLock. Clearing the flag lets the next overflow be logged again.
void ClearQueue() {
    s_queue.clear();
    s_queueFullLogged = false;
}

void ZeroValue(int32_t* value) { *value = 0; }

// Handles a sink's one-shot requests and returns true when the sink must not take its channel
// value in this poll. Reset wins over set when both are raised; zeroing the partner keeps a second
// control on the same sink from repeating the request.
bool ApplySinkResetOrSet(AnalogControl& a) {
    AnalogSink& s = *a.sink;
    if (s.resetPartner && *s.resetPartner) {
        if (a.device && a.channelValue)
            a.device->driver->ResetChannel(a.device->description.driverData, a.channel);
        s.normalised = s.defaultValue;
        *s.resetPartner = 0;
        s.busy = true;
    } else if (s.setPartner && *s.setPartner) {
        // The current output is taken back into the sink.
        const double shifted = static_cast<double>(static_cast<int64_t>(*s.target) << s.shift);
        // Inverse of the output formula in InputPollDevices. With minimum -6553600, range 200 and
        // shift 16, a target of 50 becomes 3276800 and then (3276800 + 6553600) * 2 / 200 - 65536
        // = 32768, which maps back to 50.
        s.normalised = static_cast<int32_t>((shifted - s.minimum) * 2.0 / s.range - 65536.0);
        *s.setPartner = 0;
        s.busy = true;
    }
    return s.busy;
}

std::atomic<bool> s_onFrames{false};

// What the thread takes every 16 ms while the game window is active.
void SampleStep() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (s_paused || !engine || !engine->IsActive()) return;
    {
        // One lock spans both calls, so no other poll can change the live state between reading it
        // and queueing it.
        plat::ScopedLock lock(s_inputLock);
        InputPollDevices();
        InputSampleDevices();
    }
    if (engine->m_device) {
        int32_t x = 0, y = 0;
        MouseGetCursorPos(&x, &y);
        s_cursorX = x;
        s_cursorY = y;
        // Raised after both coordinates are stored, so whoever sees the flag finds a position
        // already there.
        s_cursorPending = true;
    }
}

void SampleThread() {
    while (!s_stop) {
        SampleStep();
        plat::Sleep(16);
    }
}

}  // namespace

plat::CriticalSection& GetInputLock() { return s_inputLock; }
InputSamplingHooks& GetInputSamplingHooks() { return s_hooks; }

void InputMarkReady() {
    InputBindings& b = GetInputBindings();
    if (b.keyboard && b.keyboard->valid) b.keyboard->driver->Flush();
    s_ready = true;
}

bool InputIsReady() { return s_ready; }

namespace {

// A play map that shares a held key with an editor menu key that holds now
// (F2 .. F11 choose the editor menu's entries in editor mode).
bool YieldsToEditorKey(const InputBindings& b, const DiscreteMap& map) {
    // Editor maps never yield, not even to each other.
    if (map.editorKey) return false;
    for (const DiscreteMap* e : b.maps) {
        if (!e->editorKey || !e->chord.Holds()) continue;
        for (int32_t i = 0; i < e->chord.count; ++i) {
            const ChordEntry& k = e->chord.entries[i];
            // Only keys that must be down count as shared; an entry demanding a released key does
            // not make two chords collide.
            if (!k.mustBeDown) continue;
            for (int32_t j = 0; j < map.chord.count; ++j) {
                const ChordEntry& o = map.chord.entries[j];
                if (o.mustBeDown && o.word == k.word && o.mask == k.mask) return true;
            }
        }
    }
    return false;
}

}  // namespace

void InputPollDevices() {
    if (!s_ready) return;
    InputSnapshot& live = GetLiveInputState();
    InputBindings& b = GetInputBindings();
    live.key = 0;
    for (int i = 0; i < b.sinkCount; ++i) b.sinks[i].busy = false;
    // Targets start from zero because the maps below OR into them, so several maps can drive one
    // control. With a text field focused they simply stay zero.
    ForEachDiscreteControlValue(&ZeroValue);
    if (TextEntryGetFocused()) {
        // The player types: no hotkey acts, analog values keep their output.
        KeyboardClearState();
    } else {
        for (int i = 0; i < b.deviceCount; ++i) {
            InputDevice& d = b.devices[i];
            if (d.valid) d.driver->Read(d.description.driverData, d.analog, d.discrete);
        }
        const bool editor = g_pUserProfile && g_pUserProfile->IsEditorMode();
        for (DiscreteMap* m : b.maps) {
            const bool pressed = m->chord.Holds();
            // A click map acts only in the first poll of a press: held for three polls, its
            // targets get 1, 0, 0.
            if (!(m->click && m->wasPressed) && !(pressed && editor && YieldsToEditorKey(b, *m)))
                for (int32_t* t : m->targets) *t |= pressed ? 1 : 0;
            // Recorded even when the map yielded, so letting go of the editor chord first does not
            // fire a late click.
            m->wasPressed = pressed;
        }
        for (int i = 0; i < b.analogCount; ++i) {
            AnalogControl& a = b.analogs[i];
            AnalogSink& s = *a.sink;
            const bool busy = ApplySinkResetOrSet(a);
            if (!busy && a.channelValue) {
                const int32_t value = a.gate.Holds() ? a.sign * *a.channelValue : 0;
                // An unchanged channel leaves the sink alone, so a stick held still does not undo
                // a reset or override another control on the same sink. Delta sinks take every
                // reading, since two equal movements are both real.
                if (value != a.lastValue || s.delta) s.normalised = value;
                a.lastValue = value;
            }
            int64_t v = s.normalised;
            v = v < -65536 ? -65536 : v > 65536 ? 65536 : v;
            // Maps -65536 .. 65536 linearly onto the sink's range. With minimum -6553600, range
            // 200 and shift 16, v = 32768 gives (-6553600 + 9830400) >> 16 = 50, and the ends give
            // -100 and 100. The 64-bit product keeps large ranges from overflowing.
            const int64_t out = (static_cast<int64_t>(s.minimum) + ((v + 65536) * s.range) / 2) >> s.shift;
            *s.target = static_cast<int32_t>(out);
        }
    }
    // Outside the focus branch, so typed characters still arrive while hotkeys are off. Each poll
    // takes at most one.
    if (b.keyboard && b.keyboard->valid) {
        uint16_t c = 0;
        b.keyboard->driver->ReadChar(&c);
        live.key = c;
    }
}

void InputSampleDevices() {
    const InputSnapshot& live = GetLiveInputState();
    // An unchanged state is not queued and skips AfterSample too. An empty queue always accepts
    // the state.
    if (!s_queue.empty() && SnapshotEquals(live, s_queue.back())) return;
    if (static_cast<int32_t>(s_queue.size()) >= kInputQueueLimit) {
        // Nobody consumes: the newest entry takes the new state.
        if (!s_queueFullLogged)
            LLOG(LOG_INPUT, LOG_WARN, "Input queue full at %d snapshots: the newest is replaced\n",
                 kInputQueueLimit);
        s_queueFullLogged = true;
        s_queue.back() = live;
    } else {
        s_queue.push_back(live);
    }
    InputBindings& b = GetInputBindings();
    for (int i = 0; i < b.deviceCount; ++i) {
        InputDevice& d = b.devices[i];
        if (d.valid) d.driver->AfterSample(d.description.driverData);
    }
}

void InputClearCurrent() {
    InputSnapshot& c = GetCurrentInputSnapshot();
    // Clears by address from reserved0 through key, so it depends on the declaration order in
    // InputSnapshot.
    std::memset(&c.reserved0, 0, reinterpret_cast<char*>(&c.key + 1) - reinterpret_cast<char*>(&c.reserved0));
    for (int i = 0; i < c.slotCount && i < InputSnapshot::kSlotCount; ++i) c.slots[i] = 0;
    // Polls stay idle from here until InputMarkReady.
    s_ready = false;
}

int32_t InputQueuedCount() {
    plat::ScopedLock lock(s_inputLock);
    return static_cast<int32_t>(s_queue.size());
}

// With the thread already running, this only unpauses, empties the queue and marks the input
// ready.
void InputStartSampling() {
    s_paused = false;
    {
        plat::ScopedLock lock(s_inputLock);
        ClearQueue();
    }
    InputMarkReady();
    if (s_thread.IsStarted()) return;
    s_stop = false;
    if (!s_thread.Start(&SampleThread))
        LLOG(LOG_INPUT, LOG_ERROR, "The input sampling thread could not start\n");
}

void InputSampleOnFrames() {
    s_stop = true;
    // Once joined, the thread cannot sample alongside the frame's own SampleStep.
    s_thread.Join();
    s_stop = false;
    s_onFrames = true;
}

void InputStopSampling() {
    s_onFrames = false;
    s_stop = true;
    s_thread.Join();
    s_stop = false;
    s_paused = false;
    // Taken only after the join: the thread needs this lock to finish its step, so joining while
    // holding it would deadlock.
    plat::ScopedLock lock(s_inputLock);
    ClearQueue();
    InputClearCurrent();
}

bool InputIsSampling() { return s_thread.IsStarted(); }

// Returns how many snapshots can be consumed, 0 while paused. An empty queue is filled on the
// spot, which gives 1.
int32_t InputPollIfQueueEmpty() {
    if (s_onFrames) SampleStep();
    InputApplyDeviceCursor();
    if (s_paused) return 0;
    plat::ScopedLock lock(s_inputLock);
    if (!s_queue.empty()) return static_cast<int32_t>(s_queue.size());
    InputPollDevices();
    InputSampleDevices();
    return 1;
}

void InputConsumeSnapshot() {
    if (s_paused) return;
    plat::ScopedLock lock(s_inputLock);
    // With nothing queued the current snapshot stays as it was, so held keys remain held.
    if (s_queue.empty()) return;
    GetCurrentInputSnapshot() = s_queue.front();
    s_queue.pop_front();
    if (static_cast<int32_t>(s_queue.size()) < kInputQueueLimit) s_queueFullLogged = false;
}

void InputPauseSampling() {
    if (!s_thread.IsStarted()) return;
    plat::ScopedLock lock(s_inputLock);
    s_paused = true;
    ClearQueue();
}

void InputResumeSampling() {
    if (!s_thread.IsStarted()) return;
    plat::ScopedLock lock(s_inputLock);
    s_paused = false;
    ClearQueue();
}

bool InputIsSamplingPaused() { return s_paused; }

const InputSnapshot& InputGetCurrent() { return GetCurrentInputSnapshot(); }

void InputApplyDeviceCursor() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    // The flag is cleared before the coordinates are read, so a position stored meanwhile raises
    // it again and is applied on the next call.
    if (!s_cursorPending.exchange(false)) return;
    engine->m_device->SetCursorPosition(s_cursorX, s_cursorY);
    // Asked here rather than on the thread: the game state is the main
    // thread's.
    if (s_hooks.hideCursor && s_hooks.hideCursor()) engine->m_device->SetCursor(nullptr, false);
}
