/*
 * Puts up a blocking message box and turns the pressed button into a result code. Show calls the
 * registered callbacks, the installed box function and the callbacks again. By default that
 * function is DialogBox, which converts the text, picks the buttons for the kind and passes both
 * to the installed show function. The callback list, the two function pointers and the text buffer
 * are process-wide and used here without a lock.
 */
#include "core/LMessageBox.h"

#include <cstdio>

#include "core/LDynArray.h"
#include "core/LLog.h"
#include "platform/PlatMessageBox.h"

namespace {

constexpr const char* kProductTitle = "Vantrell: Palisade";

// Constant-initialised: the program's box is there before any static
// initialiser could need it.
LMessageBox::BoxFunction s_boxFunction = &LMessageBox::DialogBox;
// Never null, because SetShowFunction puts the platform function back when given null; DialogBox
// therefore calls it unchecked.
LMessageBox::ShowFunction s_showFunction = &plat::ShowMessageBox;

// Built on first registration, whatever the order of static initialisation;
// the memory system empties it at shutdown.
LGlobalDynArray<LMessageBox::Callback*>& Callbacks() {
    static LGlobalDynArray<LMessageBox::Callback*> s_callbacks;
    return s_callbacks;
}

// DialogForKind states the length of each of these tables as a plain number, so adding or removing
// a button means changing the count there too.
constexpr LMessageBox::Button kButtons401[] = {
    {3001, "&Continue"}, {3000, "&Ignore"}, {3002, "&Debug"}, {3004, "&Quit"}};
constexpr LMessageBox::Button kButtons402[] = {{3002, "&Debug"}, {3004, "&Quit"}};
constexpr LMessageBox::Button kButtons403[] = {{3001, "OK"}};
constexpr LMessageBox::Button kButtons404[] = {{3001, "&Continue"}, {3000, "&Ignore"}, {3002, "&Debug"}};

}  // namespace

// Only the address is kept and nothing here takes it off again, so the object must outlive every
// later Show.
LMessageBox::Callback::Callback() { Callbacks().AddPointer(this); }

void LMessageBox::SetBoxFunction(BoxFunction function) { s_boxFunction = function; }
void LMessageBox::SetShowFunction(ShowFunction show) { s_showFunction = show ? show : &plat::ShowMessageBox; }
LMessageBox::BoxFunction LMessageBox::GetBoxFunction() { return s_boxFunction; }

int LMessageBox::Show(const char* text, const char* caption, int kind, void* extra) {
    auto& callbacks = Callbacks();
    // The count is read again on each turn, so a callback registered by another callback during
    // the loop is called as well.
    for (int32_t i = 0; i < callbacks.Count(); ++i) callbacks[i]->BeforeMessageBox();
    // Without a box function the result is 0, the same value as RESULT_CONTINUE.
    int result = s_boxFunction ? s_boxFunction(text, caption, kind, extra) : 0;
    for (int32_t i = 0; i < callbacks.Count(); ++i) callbacks[i]->AfterMessageBox();
    return result;
}

int LMessageBox::PrepareText(const char* text, char* out, int size) {
    if (!out || size <= 0) return 0;
    int n = 0;
    // Two characters may follow the last check, and the terminator.
    const int limit = size - 4 < 4092 ? size - 4 : 4092;
    // At size 4096 the last check can pass with n at 4092; a newline then brings n to 4094, and
    // the terminator still fits. A size below 4 makes limit negative, so only the terminator is
    // written.
    for (const char* p = text ? text : ""; *p && n <= limit; ++p) {
        if (*p == '\n') {
            out[n++] = '\r';
            out[n++] = '\n';
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
    return n;
}

int LMessageBox::MapControlId(int id) {
    switch (id) {
        case 3000:
            return RESULT_IGNORE;
        case 3001:
            return RESULT_CONTINUE;
        case 3002:
            return RESULT_DEBUG;
        case 3004:
            return RESULT_QUIT;
        default:
            return id;
    }
}

int LMessageBox::DialogForKind(int kind, const Button** buttons, int* count) {
    switch (kind) {
        case KIND_CONTINUE_IGNORE_DEBUG_QUIT:
            *buttons = kButtons401;
            *count = 4;
            return 401;
        case KIND_DEBUG_QUIT:
            *buttons = kButtons402;
            *count = 2;
            return 402;
        case KIND_CONTINUE_IGNORE_DEBUG:
            *buttons = kButtons404;
            *count = 3;
            return 404;
        default:
            *buttons = kButtons403;
            *count = 1;
            return 403;
    }
}

int LMessageBox::DialogBox(const char* text, const char* caption, int kind, void* /*extra*/) {
    // Static: a fatal box may come when little stack is left.
    static char body[kTextBufferSize];
    PrepareText(text, body, sizeof(body));
    char title[kTitleMax + 1];
    // A long caption is cut so that the title keeps at most kTitleMax characters.
    snprintf(title, sizeof(title), "%s: %s", kProductTitle, caption ? caption : "");

    const Button* buttons = nullptr;
    int count = 0;
    DialogForKind(kind, &buttons, &count);
    plat::MessageBoxButton platButtons[plat::kMaxMessageBoxButtons];
    for (int i = 0; i < count; ++i) platButtons[i] = {buttons[i].id, buttons[i].text, i == 0};

    if (!plat::MessageBoxHasDisplay())
        LLOG(LogDefaultSource(), LOG_LOG, "Message box \"%s\" (no display):\n%s\n", title, text ? text : "");
    return MapControlId(s_showFunction(title, body, platButtons, count));
}
