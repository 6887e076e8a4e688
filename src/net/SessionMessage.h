// The record a transport hands to the program's session-message callback
// when something happens to the session: a node left, paused, changed the
// speed or latency, chatted, a start was refused, voice or a map transfer.
#pragma once

#include <cstdint>

#include "core/LStr.h"

struct SessionMessage {
    enum Type : int32_t {
        NODE_DEPARTED = 0,
        PAUSED = 1,
        PAUSE_CANCELLED = 2,
        SPEED_CHANGED = 3,
        LATENCY_CHANGED = 4,
        CHAT = 5,
        START_REFUSED = 6,
        VOICE_RECEIVED = 7,
        MAP_TRANSFER = 8,
    };
    // NODE_DEPARTED reasons and actions.
    enum DepartureReason : int32_t { REASON_QUIT = 0, REASON_LOST = 1, REASON_DROPPED = 2, REASON_VOTED = 3 };
    enum DepartureAction : int32_t { ACTION_AITAKEOVER = 0, ACTION_ELIMINATED = 1 };

    int32_t type = NODE_DEPARTED;
    int32_t handled = 0;
    // 0: meant for the set-up screen; the screen ignores any other.
    int32_t target = 0;
    int32_t node = 0;  // MAP_TRANSFER: the transfer code
    // NODE_DEPARTED
    int32_t reason = 0;
    int32_t action = 0;
    // CHAT: the text; START_REFUSED: the refused player's name; MAP_TRANSFER:
    // the map file name (or empty).
    LStr text;
    // CHAT: the sender's name, address and the stage flag; the sender's slot
    // in the set-up (-1 unknown), filled by the transport that sends chat.
    LStr senderName;
    int32_t senderSlot = -1;
    uint32_t senderAddress = 0;
    uint8_t stageFlag = 0;
    // START_REFUSED: the refusal code and whether it concerns the local slot.
    int32_t code = 0;
    uint8_t localSlot = 0;
};

using SessionMessageCallback = void (*)(SessionMessage& message);
