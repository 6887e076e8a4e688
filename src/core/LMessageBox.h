// The blocking message box of the core library (fatal log messages, crash
// reports). Show runs the registered callbacks around the installed box
// function; the installed function is the program's dialog box, which picks
// the buttons by kind. Runs on the calling thread and blocks it.
#pragma once

namespace plat {
struct MessageBoxButton;
}

class LMessageBox {
public:
    // Results of the box.
    enum Result { RESULT_CONTINUE = 0, RESULT_OK = 0, RESULT_IGNORE = 1, RESULT_DEBUG = 2, RESULT_QUIT = 3 };

    // Kinds understood by the dialog box (any other kind shows a single OK).
    enum Kind {
        KIND_OK = 1,
        KIND_DEBUG_QUIT = 2,
        KIND_CONTINUE_IGNORE_DEBUG = 3,
        KIND_CONTINUE_IGNORE_DEBUG_QUIT = 4,
    };

    using BoxFunction = int (*)(const char* text, const char* caption, int kind, void* extra);

    // Told before and after every box, in registration order (e.g. to leave
    // full screen). Registered for good by construction.
    class Callback {
    public:
        Callback();
        virtual void BeforeMessageBox() = 0;
        virtual void AfterMessageBox() = 0;

    protected:
        ~Callback() = default;
    };

    static void SetBoxFunction(BoxFunction function);
    static BoxFunction GetBoxFunction();

    // Callbacks, the box function (0 without one), callbacks again.
    static int Show(const char* text, const char* caption, int kind, void* extra);

    // The program's dialog box: buttons by kind, title "<product>: <caption>",
    // pressed control id mapped to a result. Installed by default.
    static int DialogBox(const char* text, const char* caption, int kind, void* extra);
    // What DialogBox puts on screen (tests put a recorder here); null
    // restores plat::ShowMessageBox.
    using ShowFunction = int (*)(const char* title, const char* text, const plat::MessageBoxButton* buttons,
                                 int count);
    static void SetShowFunction(ShowFunction show);

    // Pieces of the dialog box, exposed for tests.
    static constexpr int kTextBufferSize = 4096;
    static constexpr int kTitleMax = 127;
    // Copies text with "\r\n" for each "\n", stopping once more than 4092
    // characters are written; returns the length.
    static int PrepareText(const char* text, char* out, int size);
    // 3000 -> 1, 3001 -> 0, 3002 -> 2, 3004 -> 3; anything else unchanged.
    static int MapControlId(int id);

    struct Button {
        int id;
        const char* text;
    };
    // The dialog of a kind: its resource number, buttons (the first is the
    // default) and their count.
    static int DialogForKind(int kind, const Button** buttons, int* count);
};
