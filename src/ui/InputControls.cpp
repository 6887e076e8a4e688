/*
 * Turns key-map text into the bindings that link keys, buttons and axes to named controls, and
 * hands out pointers through which the rest of the program reads those controls. A table of rows
 * gives a name, a kind and usually a word in the live state; the text reader looks rows up or adds
 * them, opens the devices a block names and fills the chord maps and analog sinks. Bindings write
 * into the live state, while callers asking by name get the same word of the current snapshot. The
 * table and the drivers must be set up before any map is read, and closing empties both so that
 * setup can run again.
 */
#include "ui/InputControls.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "platform/PlatSettings.h"
#include "services/Localized_Strings.h"
#include "ui/InputBindings.h"
#include "ui/UIFramework.h"

LogSource LOG_INPUT("Input");
// Pointers into the current snapshot, filled near the end of InitControlTable and reset by
// InputCloseControls.
InputCommonControls g_inputCommon;

namespace {

constexpr int kLineChars = 511;

InputSnapshot s_live;
InputSnapshot s_current;
InputBindings s_bindings;
std::vector<InputControl> s_controls;
std::string s_userMapFolder;
// Answered by ToCurrent for a pointer outside the live state and by ControlsGetByIndex for a row
// without a value. Such callers share this one word, unlike those of ZeroOf.
int32_t s_noValueDummy = 0;
// Each name without a value has a zero of its own, so that one unbound
// control never reads another's writes. Kept for the process: modes hold
// the pointers across a key-map reload.
struct ZeroSlot {
    std::string name;
    int32_t value = 0;
};
// A deque, because push_back leaves the addresses of its elements unchanged; a vector would move
// the values away from under the pointers ZeroOf has handed out.
std::deque<ZeroSlot> s_zeroSlots;
// The line counter of the file being read, for the messages.
int s_lineNumber = 0;

// Gives a field's position in 32-bit words, so a field at byte 12 is word 3. InitControlTable
// turns it back into an address by adding it to an int32_t pointer, so the field has to start on a
// four-byte boundary.
#define INPUT_FIELD(f) static_cast<int32_t>(offsetof(InputSnapshot, f) / 4)

struct BuiltInRow {
    const char* name;
    int32_t kind;
    int32_t word;  // word of the live state, -1 for none
    // Default, minimum and maximum are in whole units and matter for analog rows;
    // FindOrAddAnalogSink scales them by 65536 and refuses a row whose maximum equals its minimum.
    int32_t defaultValue, minimum, maximum, shift;
};

// Names have to be unique without regard to case, since FindControl stops at the first match. The
// rows with word -1 begin without a value and take a slot of the live state when a key map first
// binds them.
const BuiltInRow kBuiltIn[] = {
    {"camera_rotate_plus", INPUT_HOLD, INPUT_FIELD(camera_rotate_plus), 0, 0, 0, 0},
    {"camera_rotate_minus", INPUT_HOLD, INPUT_FIELD(camera_rotate_minus), 0, 0, 0, 0},
    {"camera_rotate_reset", INPUT_HOLD, INPUT_FIELD(camera_rotate_reset), 0, 0, 0, 0},
    {"zoom_factor_plus", INPUT_HOLD, INPUT_FIELD(zoom_factor_plus), 0, 0, 0, 0},
    {"zoom_factor_minus", INPUT_HOLD, INPUT_FIELD(zoom_factor_minus), 0, 0, 0, 0},
    {"zoom_factor_reset", INPUT_HOLD, INPUT_FIELD(zoom_factor_reset), 0, 0, 0, 0},
    {"scroll_right", INPUT_HOLD, INPUT_FIELD(scroll_right), 0, 0, 0, 0},
    {"scroll_left", INPUT_HOLD, INPUT_FIELD(scroll_left), 0, 0, 0, 0},
    {"scroll_forward", INPUT_HOLD, INPUT_FIELD(scroll_forward), 0, 0, 0, 0},
    {"scroll_backward", INPUT_HOLD, INPUT_FIELD(scroll_backward), 0, 0, 0, 0},
    {"scroll_up", INPUT_HOLD, INPUT_FIELD(scroll_up), 0, 0, 0, 0},
    {"scroll_down", INPUT_HOLD, INPUT_FIELD(scroll_down), 0, 0, 0, 0},
    {"scroll_right_slow", INPUT_HOLD, -1, 0, 0, 0, 0},
    {"scroll_left_slow", INPUT_HOLD, -1, 0, 0, 0, 0},
    {"scroll_forward_slow", INPUT_HOLD, -1, 0, 0, 0, 0},
    {"scroll_backward_slow", INPUT_HOLD, -1, 0, 0, 0, 0},
    {"control", INPUT_HOLD, INPUT_FIELD(control), 0, 0, 0, 0},
    {"shift", INPUT_HOLD, INPUT_FIELD(shift), 0, 0, 0, 0},
    {"alt", INPUT_HOLD, INPUT_FIELD(alt), 0, 0, 0, 0},
    {"cursor_x", INPUT_ANALOG, INPUT_FIELD(cursor_x), 1, 0, 2, 1},
    {"cursor_y", INPUT_ANALOG, INPUT_FIELD(cursor_y), 1, 0, 2, 1},
    {"cursor_dx", INPUT_ANALOG, INPUT_FIELD(cursor_dx), 0, -1, 1, 0},
    {"cursor_dy", INPUT_ANALOG, INPUT_FIELD(cursor_dy), 0, -1, 1, 0},
    {"mouse_wheel", INPUT_ANALOG, INPUT_FIELD(mouse_wheel), 0, -1, 1, 0},
    {"left_click", INPUT_CLICK, INPUT_FIELD(left_click), 0, 0, 0, 0},
    {"middle_click", INPUT_CLICK, INPUT_FIELD(middle_click), 0, 0, 0, 0},
    {"right_click", INPUT_CLICK, INPUT_FIELD(right_click), 0, 0, 0, 0},
    {"left_hold", INPUT_HOLD, INPUT_FIELD(left_hold), 0, 0, 0, 0},
    {"middle_hold", INPUT_HOLD, INPUT_FIELD(middle_hold), 0, 0, 0, 0},
    {"right_hold", INPUT_HOLD, INPUT_FIELD(right_hold), 0, 0, 0, 0},
    {"left_double_click", INPUT_CLICK, INPUT_FIELD(left_double_click), 0, 0, 0, 0},
    {"middle_double_click", INPUT_CLICK, INPUT_FIELD(middle_double_click), 0, 0, 0, 0},
    {"right_double_click", INPUT_CLICK, INPUT_FIELD(right_double_click), 0, 0, 0, 0},
    {"left_double_hold", INPUT_HOLD, INPUT_FIELD(left_double_hold), 0, 0, 0, 0},
    {"middle_double_hold", INPUT_HOLD, INPUT_FIELD(middle_double_hold), 0, 0, 0, 0},
    {"right_double_hold", INPUT_HOLD, INPUT_FIELD(right_double_hold), 0, 0, 0, 0},
    {"mouse_locked", INPUT_HOLD, INPUT_FIELD(mouse_locked), 0, 0, 0, 0},
    {"enter_waypoint", INPUT_HOLD, INPUT_FIELD(enter_waypoint), 0, 0, 0, 0},
    {"chapter_save", INPUT_HOLD, INPUT_FIELD(chapter_save), 0, 0, 0, 0},
    {"multiplayer_save", INPUT_HOLD, INPUT_FIELD(multiplayer_save), 0, 0, 0, 0},
    {"pitch_up", INPUT_HOLD, INPUT_FIELD(pitch_up), 0, 0, 0, 0},
    {"pitch_down", INPUT_HOLD, INPUT_FIELD(pitch_down), 0, 0, 0, 0},
    {"pitch_right", INPUT_HOLD, INPUT_FIELD(pitch_right), 0, 0, 0, 0},
    {"pitch_left", INPUT_HOLD, INPUT_FIELD(pitch_left), 0, 0, 0, 0},
    {"toggle_Enemy_List", INPUT_HOLD, INPUT_FIELD(toggle_Enemy_List), 0, 0, 0, 0},
    {"toggle_NRG_Dist", INPUT_HOLD, INPUT_FIELD(toggle_NRG_Dist), 0, 0, 0, 0},
    {"mouse_camera_look", INPUT_HOLD, INPUT_FIELD(mouse_camera_look), 0, 0, 0, 0},
    {"fire_primary", INPUT_HOLD, INPUT_FIELD(fire_primary), 0, 0, 0, 0},
    {"fire_secondary", INPUT_HOLD, INPUT_FIELD(fire_secondary), 0, 0, 0, 0},
    {"fire_primary_mouse", INPUT_HOLD, INPUT_FIELD(fire_primary_mouse), 0, 0, 0, 0},
    {"fire_secondary_mouse", INPUT_HOLD, INPUT_FIELD(fire_secondary_mouse), 0, 0, 0, 0},
    {"toggle_Fleet_Panel", INPUT_HOLD, INPUT_FIELD(toggle_Fleet_Panel), 0, 0, 0, 0},
    {"DoTarget", INPUT_HOLD, INPUT_FIELD(DoTarget), 0, 0, 0, 0},
    {"ToggleSubSystemTargetMode", INPUT_HOLD, INPUT_FIELD(ToggleSubSystemTargetMode), 0, 0, 0, 0},
};
static_assert(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]) == 54, "54 built-in rows");

// Searched in order, keyboard first and mouse second, so an id known to both would open on the
// keyboard driver. Both are null outside the span between InitControlTable and InputCloseControls,
// and OpenInputDevice then finds nothing.
GiddiDriver* s_drivers[2] = {nullptr, nullptr};

bool NameEquals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Cuts the text to fit and terminates it; null text gives an empty string.
void CopyCut(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// The row found stays put only until the next append to the table, which may move the rows; hold
// an index across anything that can add one.
InputControl* FindControl(const char* name) {
    for (InputControl& c : s_controls)
        if (NameEquals(c.name, name)) return &c;
    return nullptr;
}

InputControl* FindOrAddControl(const char* name) {
    if (InputControl* c = FindControl(name)) return c;
    InputControl row{};
    CopyCut(row.name, sizeof(row.name), name);
    // A name the table lacks is a click control without a value. RegisterDiscreteMap gives it a
    // slot at its first binding, and the kind also decides which block layout the reader expects.
    row.kind = INPUT_CLICK;
    s_controls.push_back(row);
    return &s_controls.back();
}

// The same field of the current snapshot as a live-state pointer.
int32_t* ToCurrent(int32_t* live) {
    const char* base = reinterpret_cast<const char*>(&s_live);
    const char* p = reinterpret_cast<const char*>(live);
    // A value outside the live state has no counterpart in the snapshot, and the dummy saves
    // callers a null test. For the others the byte offset carries over: 40 bytes into one is 40
    // bytes into the other, as both have the same type.
    if (p < base || p >= base + sizeof(InputSnapshot)) return &s_noValueDummy;
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s_current) + (p - base));
}

int32_t* ZeroOf(const char* name) {
    for (ZeroSlot& z : s_zeroSlots)
        if (NameEquals(z.name.c_str(), name)) {
            // Cleared at each lookup, so a value written through an earlier pointer does not reach
            // the next one to ask. Those who ask for the same name share the word.
            z.value = 0;
            return &z.value;
        }
    s_zeroSlots.push_back(ZeroSlot{name, 0});
    return &s_zeroSlots.back().value;
}

// ---- key-map text ----

struct KeyMapText {
    const char* p;
    const char* end;

    // One physical line, its newline dropped. False at the end. A line over
    // 511 characters is read whole and refused (logged with its number), so
    // its tail never passes for a line of its own.
    bool ReadRaw(std::string& line) {
        for (;;) {
            // A last line without a newline is still read, because the end of the text then serves
            // as its stop.
            if (p >= end) return false;
            const char* stop = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!stop) stop = end;
            size_t length = static_cast<size_t>(stop - p);
            // Counted before the length test, so refused lines keep the numbers in later messages
            // right.
            ++s_lineNumber;
            const char* start = p;
            p = stop < end ? stop + 1 : end;
            // A CR LF file keeps no CR.
            if (length > 0 && start[length - 1] == '\r') --length;
            if (length > static_cast<size_t>(kLineChars)) {
                LLOG(LOG_INPUT, LOG_WARN, "key map line %d is longer than %d characters; skipped\n",
                     s_lineNumber, kLineChars);
                continue;
            }
            line.assign(start, length);
            return true;
        }
    }

    // The next line with content after the comment is cut.
    bool ReadContent(std::string& line) {
        while (ReadRaw(line)) {
            const size_t hash = line.find('#');
            // The cut falls at the first '#' wherever it stands, so no word of a key map can
            // contain one.
            if (hash != std::string::npos) line.resize(hash);
            for (char c : line)
                if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return true;
        }
        return false;
    }

    // Up to and including the next line that begins with '}'.
    void SkipBlock() {
        std::string line;
        // The brace has to be in the first column, because leading blanks are kept; an indented
        // one is passed over like other content.
        while (ReadContent(line))
            if (line[0] == '}') return;
    }
};

// Up to three blank-separated words, each cut to 63 characters.
int SplitWords(const std::string& line, std::string words[3]) {
    int n = 0;
    size_t i = 0;
    while (n < 3) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // The index has already moved past the whole word, so the tail of a word cut at 63
        // characters is dropped and does not turn up as the next word. Text after the third word
        // is ignored.
        words[n++] = line.substr(start, std::min<size_t>(i - start, 63));
    }
    return n;
}

// Text from a key-map file as it may stand in a log line: bytes outside
// printable ASCII become \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned, since a negative char would be widened and print as more than two hex
    // digits. The backslash is escaped too, as \x5c, so an escape in the log cannot be confused
    // with the same characters in the file.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// ---- devices and channels ----

void InputDeviceError(int code, const char* a, const char* b) {
    // Code 110 takes the device name in both arguments; for other codes the first is the channel
    // and the second the device. The message is just logged, and reading goes on with the caller's
    // null or -1.
    if (code == 110)
        LLOG(LOG_INPUT, LOG_WARN,
             "The input device \"%s\" does not exist or is not configured properly.\nTo eliminate the "
             "problem, you should check the Windows Control Panel Joystick settings, or reconfigure your "
             "controls in the shell to not use the \"%s\" device.\n\nPush OK to disable this device and "
             "continue, or push CANCEL to abort the mission.\n",
             a, b);
    else
        LLOG(LOG_INPUT, LOG_WARN,
             "The input channel \"%s\" on device \"%s\" does not exist.\nIf you have changed your joystick "
             "configuration, you should also reconfigure your controls in the shell.\n\nPush OK to disable "
             "this control and continue, or push CANCEL to abort the mission.\n",
             a, b);
}

InputDevice* OpenInputDevice(const char* name) {
    if (s_bindings.deviceCount >= kMaxInputDevices) {
        LLOG(LOG_INPUT, LOG_WARN, "Too many input devices specified\n");
        return nullptr;
    }
    for (GiddiDriver* driver : s_drivers) {
        if (!driver) continue;
        for (int32_t i = 0; i < driver->GetDeviceCount(); ++i) {
            InputDeviceDescription d;
            driver->Describe(i, d);
            if (!NameEquals(d.id, name)) continue;
            // Entries live in a fixed array, so the addresses that chords and analog controls keep
            // into a device's channel words stay good as further devices open.
            InputDevice& device = s_bindings.devices[s_bindings.deviceCount++];
            // Wiped before use, because InputCloseControls resets the count and leaves the old
            // contents in place.
            device = InputDevice{};
            CopyCut(device.name, sizeof(device.name), name);
            device.description = d;
            device.driver = driver;
            device.valid = true;
            return &device;
        }
    }
    InputDeviceError(110, Printable(name).c_str(), Printable(name).c_str());
    return nullptr;
}

// Opens the device at its first mention and finds the same entry afterwards. A failed open is not
// remembered, so each further line naming that device searches and warns again. An entry marked
// invalid gives null and is not opened a second time.
InputDevice* FindInputDevice(const char* name) {
    for (int i = 0; i < s_bindings.deviceCount; ++i) {
        InputDevice& d = s_bindings.devices[i];
        if (NameEquals(d.name, name)) return d.valid ? &d : nullptr;
    }
    return OpenInputDevice(name);
}

bool StartsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

int32_t FindChannel(InputDevice* device, const std::string& name, bool analog) {
    // A word starting with a digit is taken as a channel number and not looked up among the names:
    // "12" is channel 12. No device is needed for that, so the result can be valid while the
    // device is null, which ReadChord and AddAnalogControl both test for.
    if (StartsWithDigit(name)) {
        // A number outside the device's channel words is refused like an
        // unknown name.
        const long n = std::strtol(name.c_str(), nullptr, 10);
        // Analog channels run from 0 to 15 and discrete ones from 0 to 127. A number too large for
        // strtol comes back as LONG_MAX and is refused by the same test.
        const long limit = analog ? kAnalogChannels : kDiscreteChannels;
        if (n < 0 || n >= limit) {
            LLOG(LOG_INPUT, LOG_WARN, "Input channel %s is out of range (0 to %ld). Line %d\n",
                 Printable(name).c_str(), limit - 1, s_lineNumber);
            return -1;
        }
        return static_cast<int32_t>(n);
    }
    if (!device) return -1;
    const InputDeviceDescription& d = device->description;
    const char* const* table = analog ? d.analogShortNames : d.discreteShortNames;
    const int32_t count = analog ? d.analogCount : d.discreteCount;
    if (table) {
        for (int32_t i = 0; i < count; ++i)
            if (table[i] && NameEquals(table[i], name.c_str())) return i;
        InputDeviceError(111, Printable(name).c_str(), d.displayName);
        return -1;
    }
    if (analog)
        LLOG(LOG_INPUT, LOG_WARN, "No analog input channel named \"%s\". Line %d of input.map.\n",
             Printable(name).c_str(), s_lineNumber);
    else
        LLOG(LOG_INPUT, LOG_WARN, "No discrete input channel named \"%s\". Line %d\n",
             Printable(name).c_str(), s_lineNumber);
    return -1;
}

// ---- bindings ----

AnalogSink* FindOrAddAnalogSink(InputControl& control) {
    // One sink stands for one target word, so several analog controls driving the same value share
    // it.
    for (int i = 0; i < s_bindings.sinkCount; ++i)
        if (s_bindings.sinks[i].target == control.value) return &s_bindings.sinks[i];
    const int32_t range = control.maximum - control.minimum;
    // The range is a divisor below, so zero must not get past this point. That also turns away
    // rows whose limits were left at zero.
    if (range == 0 || !control.value) return nullptr;
    if (s_bindings.sinkCount >= kMaxAnalogSinks) {
        LLOG(LOG_INPUT, LOG_WARN, "Too many analog sinks: line %d\n", s_lineNumber);
        return nullptr;
    }
    AnalogSink& s = s_bindings.sinks[s_bindings.sinkCount++];
    s = AnalogSink{};
    s.target = control.value;
    s.delta = std::strstr(control.name, "_delta") != nullptr;
    s.range = range;
    // Shifted as unsigned because the minimum may be negative: -1 becomes -65536.
    s.minimum = static_cast<int32_t>(static_cast<uint32_t>(control.minimum) << 16);
    const int64_t def = static_cast<int64_t>(control.defaultValue) * 65536;
    const int64_t min = static_cast<int64_t>(control.minimum) * 65536;
    // Places the default on a scale where the minimum is -65536 and the maximum 65536. For
    // cursor_x, with default 1 and limits 0 and 2, this is 2 * 65536 / 2 - 65536 = 0, the middle.
    // The products are taken in 64 bits so that they don't overflow before the division.
    s.defaultValue = static_cast<int32_t>((2 * (def - min)) / range - 65536);
    s.shift = control.shift;
    s.normalised = s.defaultValue;
    // The partners belong to the name without "_delta": for "x" as well as "x_delta" they are
    // "x_reset" and "x_set". Their pointers are taken at this moment, so a partner that is missing
    // or has no value yet leaves null here.
    std::string base = control.name;
    const size_t delta = base.find("_delta");
    if (delta != std::string::npos) base.resize(delta);
    if (InputControl* reset = FindControl((base + "_reset").c_str())) s.resetPartner = reset->value;
    if (InputControl* set = FindControl((base + "_set").c_str())) s.setPartner = set->value;
    return &s;
}

// Returns the index of an analog control for the row's value, or -1 when a table is full or the
// row has no usable range. Without a device, any control already driving the value will do. With
// one, a control still lacking a device adopts it; failing that a new control is added, so two
// devices can feed one sink.
int AddAnalogControl(InputDevice* device, bool deviceGiven, InputControl& control, int32_t channel) {
    for (int i = 0; i < s_bindings.analogCount; ++i) {
        AnalogControl& a = s_bindings.analogs[i];
        if (!a.sink || a.sink->target != control.value) continue;
        if (!deviceGiven) return i;
        if (!a.device) {
            a.device = device;
            a.channel = channel;
            a.channelValue = device ? &device->analog[channel] : nullptr;
            return i;
        }
    }
    if (s_bindings.analogCount >= kMaxAnalogControls) {
        LLOG(LOG_INPUT, LOG_WARN, "Too many analog controls: line %d\n", s_lineNumber);
        return -1;
    }
    AnalogSink* sink = FindOrAddAnalogSink(control);
    if (!sink) return -1;
    const int index = s_bindings.analogCount++;
    AnalogControl& a = s_bindings.analogs[index];
    a = AnalogControl{};
    a.device = device;
    a.channel = channel;
    a.channelValue = device ? &device->analog[channel] : nullptr;
    a.sink = sink;
    return index;
}

bool EntryIn(const ChordEntry& e, const Chord& c) {
    for (int i = 0; i < c.count; ++i)
        if (c.entries[i].word == e.word && c.entries[i].mask == e.mask &&
            c.entries[i].mustBeDown == e.mustBeDown)
            return true;
    return false;
}

// Compares the chords as sets, whatever order the lines came in. Both directions are needed
// because a chord may repeat an entry: {x, x} and {x, y} have equal counts and each entry of the
// first is in the second, but y is not in the first.
bool ChordsEqual(const Chord& a, const Chord& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i)
        if (!EntryIn(a.entries[i], b)) return false;
    for (int i = 0; i < b.count; ++i)
        if (!EntryIn(b.entries[i], a)) return false;
    return true;
}

bool Targets(const DiscreteMap& m, const int32_t* value) {
    for (const int32_t* t : m.targets)
        if (t == value) return true;
    return false;
}

void RemoveTarget(DiscreteMap& m, const int32_t* value) {
    // Stopping at the first match is enough, because RegisterDiscreteMap does not add a value to a
    // map that already targets it.
    for (size_t i = 0; i < m.targets.size(); ++i)
        if (m.targets[i] == value) {
            m.targets.erase(m.targets.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Binds a control to a chord. Maps are keyed by chord and click kind together, so controls bound
// to the same keys share one map with several targets, while a click and a hold on those keys stay
// apart. False means the binding already existed or no slot was left; the control then gains
// nothing.
bool RegisterDiscreteMap(const Chord& chord, bool click, const char* displayName, InputControl& control) {
    DiscreteMap* equal = nullptr;
    for (DiscreteMap* m : s_bindings.maps)
        if (m->click == click && ChordsEqual(m->chord, chord)) equal = m;
    if (equal && control.value && Targets(*equal, control.value)) return false;
    if (control.value) {
        // A control keeps at most one earlier binding besides the new one.
        DiscreteMap* first = nullptr;
        bool cleared = false;
        for (DiscreteMap* m : s_bindings.maps) {
            if (m == equal || !Targets(*m, control.value)) continue;
            if (!first) {
                first = m;
                continue;
            }
            // A second earlier binding clears them both. The first and second binding of a control
            // therefore stand side by side, a third removes those two and stands alone, and a
            // fourth joins the third. Maps left without targets stay in the list and are used
            // again when their chord comes back.
            if (!cleared) {
                RemoveTarget(*first, control.value);
                cleared = true;
            }
            RemoveTarget(*m, control.value);
        }
    } else {
        if (s_live.slotCount >= InputSnapshot::kSlotCount) {
            LLOG(LOG_INPUT, LOG_ERROR, "No debounce left for %s, bump up kMaxDebounce\n", control.name);
            return false;
        }
        // The slot belongs to the control from now on; later bindings find the value set and reuse
        // it.
        control.value = &s_live.slots[s_live.slotCount++];
    }
    const bool editorKey = std::strncmp(control.name, "mode_select_", 12) == 0;
    if (equal) {
        equal->targets.push_back(control.value);
        // Once one of the controls sharing the map is an editor menu key, the map stays marked
        // whatever is bound to it later.
        equal->editorKey = equal->editorKey || editorKey;
        return true;
    }
    // Owned by the list of maps and deleted in InputCloseControls.
    DiscreteMap* m = new DiscreteMap;
    m->chord = chord;
    m->click = click;
    m->editorKey = editorKey;
    CopyCut(m->displayName, sizeof(m->displayName), displayName);
    m->targets.push_back(control.value);
    s_bindings.maps.push_back(m);
    return true;
}

// The chord lines up to '}' (or the end): 1 when read, 0 when the last
// channel looked up was not found (the chord is dropped), -1 on a bad or a
// ninth line (the file stops).
int ReadChord(KeyMapText& file, Chord& chord, std::string* displayName) {
    // Emptied first, because the gate of an analog control that already existed may be passed in;
    // the block replaces it.
    chord = Chord{};
    if (displayName) displayName->clear();
    bool lastFound = true;
    std::string line;
    while (file.ReadContent(line)) {
        // Only a brace in the first column closes the chord. An indented one splits into a single
        // word and is refused below as a bad line.
        if (line[0] == '}') break;
        std::string w[3];
        if (SplitWords(line, w) < 3) {
            LLOG(LOG_INPUT, LOG_WARN, "error reading key mappings: line %d, read error - \"%s\"\n",
                 s_lineNumber, Printable(line).c_str());
            return -1;
        }
        if (chord.count >= kMaxChordEntries) {
            LLOG(LOG_INPUT, LOG_WARN, "error reading key mappings: line %d, chord too big - \"%s\"\n",
                 s_lineNumber, Printable(line).c_str());
            return -1;
        }
        InputDevice* device = FindInputDevice(w[1].c_str());
        const int32_t channel = FindChannel(device, w[2], false);
        if (channel < 0 || !device) {
            lastFound = false;
            continue;
        }
        lastFound = true;
        ChordEntry& e = chord.entries[chord.count++];
        // Channels are packed 32 to a word: channel 37 is word 1, bit 5, mask 0x20.
        e.word = &device->discrete[channel / 32];
        e.mask = 1u << (channel % 32);
        // Any first word other than "-" asks for the key to be down.
        e.mustBeDown = w[0] != "-";
        if (displayName && e.mustBeDown) {
            const std::string key = "HK_" + w[2];
            const char* text = g_pLocalizedStrings ? g_pLocalizedStrings->Lookup(key.c_str()) : key.c_str();
            // A lookup that hands back the key itself counts as no translation, and the channel
            // word from the file is shown instead.
            if (!text || text == key.c_str() || std::strcmp(text, key.c_str()) == 0) text = w[2].c_str();
            std::string named = text;
            // Later lines go in front: a line for Ctrl followed by one for A reads "A+Ctrl".
            // Entries that must be up are left out of the name.
            if (!displayName->empty()) named += "+" + *displayName;
            // DiscreteMap::displayName holds 66 bytes, one of them for the terminator.
            if (named.size() > 65) named.resize(65);
            *displayName = named;
        }
    }
    return lastFound ? 1 : 0;
}

// Reads blocks until the text ends. A block opens with a line whose first word is the control's
// name; an analog control follows it with a source line of sign, device and channel; then come
// chord lines up to the closing brace. Bindings take effect as they are read, so a return of 0
// leaves those made before the stop in place.
int ReadOneMappingFile(KeyMapText& file) {
    std::string line;
    for (;;) {
        if (!file.ReadContent(line)) return 1;
        std::string w[3];
        if (SplitWords(line, w) < 1) {
            LLOG(LOG_INPUT, LOG_WARN,
                 "read_one_mapping_file() error reading key map file: line %d, read error.\n", s_lineNumber);
            return 0;
        }
        char name[32];
        CopyCut(name, sizeof(name), w[0].c_str());
        // The row may move when another is appended: keep its index.
        const size_t index = static_cast<size_t>(FindOrAddControl(name) - s_controls.data());
        const int32_t kind = s_controls[index].kind;
        if (kind == INPUT_ANALOG) {
            if (!file.ReadContent(line)) {
                LLOG(LOG_INPUT, LOG_WARN,
                     "read_one_mapping_file() error reading key map file: line %d, unexpected EOF.\n",
                     s_lineNumber);
                return 0;
            }
            std::string src[3];
            if (SplitWords(line, src) < 3) {
                LLOG(LOG_INPUT, LOG_WARN,
                     "read_one_mapping_file() error reading key map file: line %d, read error - \"%s\".\n",
                     s_lineNumber, Printable(name).c_str());
                return 0;
            }
            InputDevice* device = FindInputDevice(src[1].c_str());
            const int32_t channel = FindChannel(device, src[2], true);
            if (channel < 0) {
                // The chord lines of this block are still unread and would otherwise be taken for
                // new control names.
                file.SkipBlock();
                continue;
            }
            const int a = AddAnalogControl(device, true, s_controls[index], channel);
            if (a < 0) return 0;
            // On a source line "-" sets the sign to -1; on a chord line the same mark means the
            // key must be up.
            s_bindings.analogs[a].sign = src[0] == "-" ? -1 : 1;
            if (ReadChord(file, s_bindings.analogs[a].gate, nullptr) <= 0) return 0;
        } else {
            Chord chord;
            std::string display;
            const int read = ReadChord(file, chord, &display);
            if (read < 0) return 0;
            // ReadChord has already consumed the block, so the reader can go straight on to the
            // next one.
            if (read == 0) continue;
            const bool click = kind != INPUT_HOLD;
            RegisterDiscreteMap(chord, click, display.c_str(), s_controls[index]);
            if (click) continue;
            // A hold control that is one half of a pair also needs the analog value the pair
            // stands for. For "x_plus" or "x_minus" this looks for an analog row "x", then
            // "x_delta", and makes sure it has an analog control even when no device drives it.
            // Without such a row nothing more is done.
            std::string base = s_controls[index].name;
            size_t cut = base.find("_plus");
            if (cut == std::string::npos) cut = base.find("_minus");
            if (cut == std::string::npos) continue;
            base.resize(cut);
            InputControl* analog = FindControl(base.c_str());
            if (!analog || analog->kind != INPUT_ANALOG) analog = FindControl((base + "_delta").c_str());
            if (analog && analog->kind == INPUT_ANALOG && AddAnalogControl(nullptr, false, *analog, 0) < 0)
                return 0;
        }
    }
}

// The player's key map: a regular file of bounded size, or nothing (one
// warning when it exists but cannot be used; input.map stands in).
constexpr size_t kMaxKeyMapBytes = 1u << 20;

bool LoadUserMap(const std::string& diskPath, std::string& out) {
    const plat::ReadFileResult r = plat::ReadRegularFile(diskPath.c_str(), kMaxKeyMapBytes, out);
    if (r == plat::ReadFileResult::kRead) return true;
    // Having no map of one's own is the ordinary case and goes without a warning.
    if (r == plat::ReadFileResult::kMissing) return false;
    const char* why = r == plat::ReadFileResult::kNotRegular ? "it is not a regular file"
                      : r == plat::ReadFileResult::kTooBig   ? "it is larger than 1 MB"
                                                             : "it cannot be read";
    LLOG(LOG_INPUT, LOG_WARN, "%s: %s; input.map is used instead\n", Printable(diskPath).c_str(), why);
    return false;
}

// A file of the data file system, whole.
bool LoadData(const char* name, std::string& out) {
    if (!g_pDataFileSystem) return false;
    LFileSystem::File* file = g_pDataFileSystem->FindFile(name);
    if (!file) return false;
    uint8_t* data = g_pDataFileSystem->LoadFile(file, nullptr, 0);
    if (!data) return false;
    const LFileSystem::FileSource source = LFileSystem::GetSource(file);
    // Copied with the length from the file's entry, so the loaded buffer can be freed at once and
    // the caller is left with nothing to release.
    out.assign(reinterpret_cast<const char*>(data), source.m_size);
    delete[] data;
    return true;
}

}  // namespace

// Compares each entry with the state it asks for: Ctrl down with Shift up holds while Ctrl is
// pressed and Shift is not. Keys the chord does not mention play no part, and a chord without
// entries holds.
bool Chord::Holds() const {
    for (int i = 0; i < count; ++i) {
        const bool set = (*entries[i].word & entries[i].mask) != 0;
        if (set != entries[i].mustBeDown) return false;
    }
    return true;
}

// Compares the bytes from the discrete offset to the end of the struct; snapshots that differ just
// in what lies before it count as equal.
bool SnapshotEquals(const InputSnapshot& a, const InputSnapshot& b) {
    return std::memcmp(reinterpret_cast<const char*>(&a) + kInputSnapshotDiscreteOffset,
                       reinterpret_cast<const char*>(&b) + kInputSnapshotDiscreteOffset,
                       sizeof(InputSnapshot) - kInputSnapshotDiscreteOffset) == 0;
}

InputBindings& GetInputBindings() { return s_bindings; }
InputSnapshot& GetLiveInputState() { return s_live; }
InputSnapshot& GetCurrentInputSnapshot() { return s_current; }

void ForEachDiscreteControlValue(void (*fn)(int32_t* value)) {
    // Rows still without a value, such as those no key map has bound yet, are passed over.
    for (InputControl& c : s_controls)
        if (c.kind != INPUT_ANALOG && c.value) fn(c.value);
}

// Adds to the bindings already present and does not clear them. The names are copied out, so the
// text need only last for the call. The interface is told of the change even when reading stopped
// early, because the blocks before the stop are in force.
int ReadKeyMapText(const char* text, size_t length) {
    KeyMapText file{text, text + length};
    s_lineNumber = 0;
    const int read = ReadOneMappingFile(file);
    // A name the map adds now resolves to a control of its own.
    UIControlsChanged();
    return read;
}

// Null or an empty string selects the settings folder. The folder is looked at when the maps are
// read, so set it before InitControlTable.
void InputSetUserMapFolder(const char* folder) { s_userMapFolder = folder ? folder : ""; }

void ReadKeyMapFiles() {
    // "user.map" is the player's own; the others are data.
    std::string folder = s_userMapFolder;
    if (folder.empty()) plat::GetSettingsFolder(folder);
    std::string text;
    // A usable user.map takes the place of input.map; the two are not merged.
    const bool user = !folder.empty() && LoadUserMap(folder + "/user.map", text);
    if (user || LoadData("input.map", text))
        ReadKeyMapText(text.data(), text.size());
    else
        LLOG(LOG_INPUT, LOG_WARN, "input.map error: can't open file.\n");
    // Read on top of the map before it, so a control named in both gains a further binding by the
    // rules of RegisterDiscreteMap. Its absence is not reported.
    if (LoadData("dev_input.map", text)) ReadKeyMapText(text.data(), text.size());
}

// Appends rows without clearing the table, so a second call needs InputCloseControls first. The
// rows come before the maps, or built-in names would be added as click controls without a field,
// and the drivers come before them too, or no device could be opened.
void InitControlTable() {
    s_controls.reserve(64);
    for (const BuiltInRow& r : kBuiltIn) {
        InputControl row{};
        CopyCut(row.name, sizeof(row.name), r.name);
        row.value = r.word >= 0 ? reinterpret_cast<int32_t*>(&s_live) + r.word : nullptr;
        row.kind = r.kind;
        row.defaultValue = r.defaultValue;
        row.minimum = r.minimum;
        row.maximum = r.maximum;
        row.shift = r.shift;
        s_controls.push_back(row);
    }
    s_drivers[0] = &GetKeyboardDriver();
    s_drivers[1] = &GetMouseDriver();
    ReadKeyMapFiles();
    // Opens the keyboard when no map has named it. The result is null if the device table is full
    // or the driver lists no such device.
    s_bindings.keyboard = FindInputDevice("keyboard");
    if (s_bindings.keyboard) s_bindings.keyboard->driver->Flush();
    g_inputCommon.alt = ControlsGetPointer("alt");
    g_inputCommon.control = ControlsGetPointer("control");
    g_inputCommon.shift = ControlsGetPointer("shift");
    g_inputCommon.left_hold = ControlsGetPointer("left_hold");
    g_inputCommon.left_click = ControlsGetPointer("left_click");
    g_inputCommon.left_double_click = ControlsGetPointer("left_double_click");
    g_inputCommon.mouse_locked = ControlsGetPointer("mouse_locked");
    g_inputCommon.mouse_wheel = ControlsGetPointer("mouse_wheel");
    g_inputCommon.cursor_dx = ControlsGetPointer("cursor_dx");
    g_inputCommon.cursor_dy = ControlsGetPointer("cursor_dy");
    UIControlsChanged();
}

// The maps are deleted here, while devices, sinks and analog controls are only counted out. The
// snapshots are reset in place and the zero slots are kept, so pointers handed out earlier still
// point at existing storage.
void InputCloseControls() {
    for (DiscreteMap* m : s_bindings.maps) delete m;
    s_bindings.maps.clear();
    s_bindings.analogCount = 0;
    s_bindings.sinkCount = 0;
    s_bindings.deviceCount = 0;
    s_bindings.keyboard = nullptr;
    s_controls.clear();
    s_live = InputSnapshot{};
    s_current = InputSnapshot{};
    g_inputCommon = InputCommonControls{};
    s_drivers[0] = s_drivers[1] = nullptr;
    // Last, so that whatever asks for a control in response sees the emptied table.
    UIControlsChanged();
}

// The result is not null: an unknown name, a null name or a control without a value gets a zero
// word. Such a pointer does not follow a later binding, so the name has to be asked for again once
// a map has added it.
int32_t* ControlsGetPointer(const char* name) {
    if (!name) return ZeroOf("");
    // Tested before the table, so a key-map row called "key" cannot hide this field.
    if (NameEquals(name, "key")) return &s_current.key;
    InputControl* c = FindControl(name);
    if (!c) {
        LLOG(LOG_INPUT, LOG_LOG, "ControlsGetPointer could not find hotkey %s\n", name);
        return ZeroOf(name);
    }
    if (!c->value) return ZeroOf(name);
    return ToCurrent(c->value);
}

// Lists the chords bound to a control in the order of the maps, with a space before each: two
// bindings read " <F1> <A+Ctrl>". An unknown or null name gives an empty string without a warning;
// a known control with no binding gives one.
LStr ControlsGetLocalizedHotkey(const char* name) {
    LStr out;
    InputControl* c = name ? FindControl(name) : nullptr;
    if (!c) return out;
    std::string text;
    bool any = false;
    if (c->value)
        for (const DiscreteMap* m : s_bindings.maps)
            if (Targets(*m, c->value)) {
                text += " <";
                text += m->displayName;
                text += ">";
                any = true;
            }
    if (!any)
        LLOG(LOG_INPUT, LOG_WARN, "ControlsGetLocalizedHotkey could not find discrete map for %s\n", name);
    out.Set(text.c_str());
    return out;
}

int32_t ControlsGetCount() { return static_cast<int32_t>(s_controls.size()); }

// Indices follow the order in which rows were added, the built-in ones first. The row pointer is
// good until the next row is added, and null is returned for an index out of range, with value
// left untouched.
const InputControl* ControlsGetByIndex(int32_t index, int32_t** value) {
    if (index < 0 || index >= ControlsGetCount()) return nullptr;
    InputControl& c = s_controls[static_cast<size_t>(index)];
    if (value) *value = c.value ? ToCurrent(c.value) : &s_noValueDummy;
    return &c;
}

// The value inside the returned row points into the live state; use ControlsGetPointer for the
// word of the current snapshot.
const InputControl* ControlsFind(const char* name) { return name ? FindControl(name) : nullptr; }
