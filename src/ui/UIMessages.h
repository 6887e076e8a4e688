// The interface's message types: the 52 message ids whose names begin with
// "UI_", registered at static initialisation in this order. Components
// compare an event's type with them by identity.
// Main thread (registration also at static initialisation).
#pragma once

#include "services/NamedId.h"

enum UIMessageType : int {
    UIMSG_SET_NAME,
    UIMSG_SET_RECT,
    UIMSG_CENTER,
    UIMSG_SET_VISIBLE,
    UIMSG_SET_VISIBLE_TOGGLE,
    UIMSG_SET_TEXT,
    UIMSG_SET_IMAGE,
    UIMSG_SET_COLOR,
    UIMSG_SET_COLOR_FROM_INDEX,
    UIMSG_SET_ALPHA,
    UIMSG_SET_TEXT_COLOR,
    UIMSG_SET_TEXT_ALPHA,
    UIMSG_SET_STATE,
    UIMSG_SEND,
    UIMSG_SEND_PARENT,
    UIMSG_SEND_CHILDREN,
    UIMSG_SEND_HIGHLIGHT,
    UIMSG_SEND_SELECTED_ITEM,
    UIMSG_SCROLL_TO,
    UIMSG_COPY_TEXT,
    UIMSG_SEND_TEXT_MESSAGE,
    UIMSG_SHOW_CHILD_EX,
    UIMSG_SET_MODAL,
    UIMSG_SET_PRESSED,
    UIMSG_SET_PRESSED_EX,
    UIMSG_SET_ENABLED,
    UIMSG_TRIGGER,
    UIMSG_CLEAR_TRIGGER_EVENTS,
    UIMSG_ADD_EVENT_TO_TRIGGER,
    UIMSG_CONTROLLER_BUTTON,
    UIMSG_PLAY_SOUND,
    UIMSG_PLAY_CAPTAIN_VO,
    UIMSG_PLAY_ANIMATION,
    UIMSG_SET_ANIMATION_FRAME,
    UIMSG_RESET_ANIMATION,
    UIMSG_PAUSE_ANIMATION,
    UIMSG_CLEAR_ANIMATION,
    UIMSG_SET_HIGHLIGHT,
    UIMSG_TAKE_SCREENSHOT,
    UIMSG_SET_TAG,
    UIMSG_SEND_TAGGED_CHILD,
    UIMSG_SAVE_PREFERENCE,
    UIMSG_RESTORE_PREFERENCE,
    UIMSG_SET_MODEL,
    UIMSG_ARRANGE_CHILDREN,
    UIMSG_ACTIVATE,
    UIMSG_SET_OBJECT,
    UIMSG_SET_ANGLE,
    UIMSG_PLAY_BINK,
    UIMSG_PAUSE_BINK,
    UIMSG_SET_MOVIE,
    UIMSG_SET_POPUP_SIZE,
    UIMSG_COUNT
};

// The name of a type ("UI_SET_NAME" ...); "" outside the table.
const char* UIMessageName(int type);
// The id of a type (registered again after the id registry was reset).
MessageId UIMessage(UIMessageType type);
class UIEvent;
// The event is of that type.
bool IsUIMessage(const UIEvent* event, UIMessageType type);
struct Quarn3D_Color;
// UI_SET_COLOR_FROM_INDEX: the team colour of the integer "val", counted
// from 1 (entry 0 of the table is "empty"). False, with a warning, for an
// index outside 1 .. count - 1; false without "val".
bool ColorFromIndexEvent(UIEvent* event, Quarn3D_Color& out);
