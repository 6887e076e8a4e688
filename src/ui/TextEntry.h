// Single-line text entry fields drawn straight on the screen (the in-game
// chat line): a fixed prompt, then the text the player types, with editing
// keys, keyboard-layout translation of typed characters and callbacks for
// Enter and the history keys. All fields live in one list; at most one has
// the focus and receives keys. Text is Windows-1252 codes, as the font draws
// them.
//
// Main thread only. Presentation state: never read by the simulation.
#pragma once

#include <cstdint>

struct TextEntryField;
// The text after the prompt.
using TextEntryEnterFn = void (*)(TextEntryField* field, const char* text);
// direction: 1 older (key 198), 0 newer (key 199).
using TextEntryHistoryFn = void (*)(TextEntryField* field, int direction);

struct TextEntryDesc {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t widthLimit = 0;  // pixels of the drawn text
    uint32_t flags = 0;       // the creator's, above the field's own bits
    TextEntryHistoryFn history = nullptr;
    TextEntryEnterFn enter = nullptr;
    void* user = nullptr;
};

struct TextEntryField {
    static constexpr int kBufferSize = 280;
    static constexpr int kMaxLength = kBufferSize - 1;
    enum : uint32_t { kVisible = 0x1, kFocus = 0x100, kChanged = 0x200 };

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t widthLimit = 0;
    // The prompt, then the typed text; always terminated.
    char buffer[kBufferSize] = {};
    int promptLength = 0;
    int length = 0;
    int cursor = 0;  // never inside the prompt, never past the end
    uint32_t flags = 0;
    TextEntryEnterFn enter = nullptr;
    TextEntryHistoryFn history = nullptr;
    void* user = nullptr;
    TextEntryField* prev = nullptr;
    TextEntryField* next = nullptr;

    const char* Text() const { return buffer + promptLength; }
};

// Key results.
enum : int { TEXTENTRY_UNUSED = 0, TEXTENTRY_USED = 1, TEXTENTRY_ENTER = 2, TEXTENTRY_ESCAPE = 3 };
// Code bits above the key or character byte.
enum : uint32_t { TEXTENTRY_SHIFT = 0x200, TEXTENTRY_REFUSED_BITS = 0x100 | 0x400 };

// A new field at the head of the list: empty prompt and text.
TextEntryField* TextEntryCreate(const TextEntryDesc& desc);
void TextEntryDestroy(TextEntryField* field);
void TextEntrySetVisible(TextEntryField* field, bool on);
// Focusing one field unfocuses every other.
void TextEntrySetFocus(TextEntryField* field, bool on);
TextEntryField* TextEntryGetFocused();
// The typed text follows the new prompt, cut so that the whole fits; the
// cursor keeps its place in the typed text. A prompt above 279 characters
// is cut to 279.
void TextEntrySetPrompt(TextEntryField* field, const char* prompt);
void TextEntryClear(TextEntryField* field);
int TextEntryKey(TextEntryField* field, uint32_t code);
void TextEntryDrawAll();

// The character a typed key gives under the keyboard layout flags (French,
// Spanish, Portuguese, else the US shift table).
uint8_t TextEntryTranslate(uint8_t c, bool shift);
// The first field of the list (newest), for walking with next.
TextEntryField* TextEntryFirst();

// hud (the in-game chat): the chat line hides after Enter and Escape.
struct TextEntryHooks {
    void (*hideChatLine)() = nullptr;
};
TextEntryHooks& GetTextEntryHooks();
