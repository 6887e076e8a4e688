/*
 * Connects the program to the desktop shell, the settings store and the input layer through small
 * free functions and two static methods. A mail link is composed in a fixed buffer, with its
 * variable parts percent-encoded, and then takes the same path as other links through OpenURL,
 * which decides whether a web prefix is needed. Mouse release and the modifier key tests reach the
 * input layer only through one shared set of hooks, and an unset hook is skipped or reads as no
 * key down.
 */
#include "core/LSystemUtils.h"

#include <cstring>
#include <string>

#include "core/LLog.h"
#include "core/LStringComposer.h"
#include "platform/PlatInput.h"
#include "platform/PlatSettings.h"
#include "platform/PlatShell.h"

namespace {

LogSource s_log("SystemUtils");

// Bytes written as '%' and two hex digits: 128-255 and everything below 128
// except digits, letters and "$-_.+!*'(),".
struct EscapeSet {
    // One bit per byte value: the upper three bits pick the word and the lower five the bit, so a
    // space (32) is bit 0 of words[1].
    uint32_t words[8] = {};

    constexpr EscapeSet() {
        for (int c = 0; c < 256; ++c) {
            const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              c == '$' || c == '-' || c == '_' || c == '.' || c == '+' || c == '!' ||
                              c == '*' || c == '\'' || c == '(' || c == ')' || c == ',';
            if (!safe) words[c >> 5] |= 1u << (c & 31);
        }
    }
    constexpr bool Contains(unsigned char c) const { return (words[c >> 5] >> (c & 31)) & 1u; }
};

constexpr EscapeSet kEscapeSet;

// Appends a literal only when it fits whole.
bool AppendWhole(IStringComposer& composer, const char* text) {
    const int room = composer.GetCapacity() - composer.GetLength();
    if (static_cast<int>(std::strlen(text)) > room) return false;
    composer.Append(text);
    return true;
}

// Compares the first length bytes of a, which need not end there, with the whole of b; this lets a
// scheme be tested in place inside a longer link.
bool EqualsNoCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

SystemUtilsInputHooks s_inputHooks;

// The input layer's 256-byte key state, or null while there is none.
const uint8_t* InputKeyState() { return s_inputHooks.keyState ? s_inputHooks.keyState() : nullptr; }

bool PairDown(const uint8_t* keyState, uint8_t left, uint8_t right) {
    return keyState && (keyState[left] != 0 || keyState[right] != 0);
}

}  // namespace

// When the value is not found, out keeps its old content, but problems are logged either way.
bool LReadRegistryString(const char* subKey, const char* valueName, LStr& out) {
    std::string value;
    std::string problems;
    const bool found = plat::SettingsGetString(subKey, valueName, value, &problems);
    // One log line per problem the store met in its file.
    for (size_t start = 0; start < problems.size();) {
        // The last line may lack a line feed; it then runs to the end of the text, and start moves
        // past the size, which ends the loop.
        size_t end = problems.find('\n', start);
        if (end == std::string::npos) end = problems.size();
        const std::string line = problems.substr(start, end - start);
        LWARN("LReadRegistryString(): %s\n", line.c_str());
        start = end + 1;
    }
    if (!found) return false;
    out.Set(value.c_str());
    return true;
}

void LSystemUtils::OpenURL(const char* text) {
    if (!text) return;
    // The scheme is the text before the first ':'; only the web and mail
    // schemes are handed on as they are, anything else opens as a web address.
    const char* colon = std::strchr(text, ':');
    // Without a colon, or with one in first place, the length is 0 and no scheme is recognised. A
    // text such as "host:80" has the unknown scheme "host" and also gets the prefix.
    const size_t schemeLength = colon ? static_cast<size_t>(colon - text) : 0;
    const bool known = schemeLength > 0 && (EqualsNoCase(text, schemeLength, "http") ||
                                            EqualsNoCase(text, schemeLength, "https") ||
                                            EqualsNoCase(text, schemeLength, "mailto"));
    std::string link = known ? std::string(text) : std::string("http://") + text;
    int error = 0;
    if (!plat::OpenLink(link.c_str(), &error))
        LLOG(s_log, LOG_LOG, "ShellExecuteEx() failed! reason %i\n", error);
}

// A null address or subject counts as fitted and leaves its field empty. The literals go in whole
// or not at all, so the link never ends in half a field name, while an encoded part may stop early
// between characters.
void LSystemUtils::OpenMailLink(const char* address, const char* subject, const char* body) {
    char buffer[2000];
    LStringComposer composer(buffer, sizeof(buffer));
    // Each part only while the one before it fitted.
    if (AppendWhole(composer, "mailto:") && LUrlEncodeAppend(address, composer) &&
        AppendWhole(composer, "?subject=") && LUrlEncodeAppend(subject, composer) &&
        AppendWhole(composer, "&body=")) {
        LUrlEncodeAppend(body, composer);
    }
    OpenURL(composer.GetText());
}

// The room is checked before each character's whole output is appended, so an escape sequence is
// never cut in the middle.
bool LUrlEncodeAppend(const char* text, IStringComposer& composer) {
    if (!text) return true;
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int room = composer.GetCapacity() - composer.GetLength();
        // Tested before the escape set, which also contains the line feed and would give only
        // "%0A".
        if (*p == '\n') {
            if (room < 6) return false;
            composer.Append("%0D%0A");
        } else if (kEscapeSet.Contains(*p)) {
            if (room < 3) return false;
            // The high four bits give the first digit and the low four the second, so a space
            // (0x20) becomes "%20". Reading the text as unsigned bytes keeps both indexes within 0
            // to 15 for bytes above 127.
            const char escaped[4] = {'%', kHex[*p >> 4], kHex[*p & 15], 0};
            composer.Append(escaped);
        } else {
            if (room < 1) return false;
            const char plain[2] = {static_cast<char>(*p), 0};
            composer.Append(plain);
        }
    }
    return true;
}

// Returns the shared instance itself, so hooks assigned through the reference take effect at the
// next call.
SystemUtilsInputHooks& GetSystemUtilsInputHooks() { return s_inputHooks; }

void ReleaseMouse() {
    plat::ClipCursorToWindow(nullptr);
    plat::SetRelativeMouse(false);
    if (s_inputHooks.releaseMouseDevice) s_inputHooks.releaseMouseDevice();
}

// The second Ctrl and Alt codes are the first plus 0x80 (0x1D and 0x9D, 0x38 and 0xB8), while the
// two Shift keys have separate codes without that offset.
bool IsCtrlDown(const uint8_t* keyState) { return PairDown(keyState, 0x1D, 0x9D); }
bool IsShiftDown(const uint8_t* keyState) { return PairDown(keyState, 0x2A, 0x36); }
bool IsAltDown(const uint8_t* keyState) { return PairDown(keyState, 0x38, 0xB8); }

// These overloads ask the hook for the key state on each call, so no pointer to it is kept between
// calls.
bool IsCtrlDown() { return IsCtrlDown(InputKeyState()); }
bool IsShiftDown() { return IsShiftDown(InputKeyState()); }
bool IsAltDown() { return IsAltDown(InputKeyState()); }
