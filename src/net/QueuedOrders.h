// The queue of orders waiting for a round with room: one process-wide FIFO.
// An order that does not fit the round being built, or that comes while
// earlier orders still wait, is queued here and copied into a later round
// by RoundBuffer::Begin, never ahead of an order queued before it. Orders
// queued while the session launches are marked and dropped unexecuted.
// Threads: main thread only.
#pragma once

#include <cstdint>

class QueuedOrders {
public:
    struct Entry {
        Entry* next;
        int32_t size;
        bool preLaunch;  // queued while the session was launching: never executed
        uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
        const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    };

    // Appends an entry of size bytes (its room follows the entry) and returns
    // the room; null when size is not positive.
    static uint8_t* Add(int32_t size, bool preLaunch = false);
    static Entry* Front();
    // Removes and frees the front entry.
    static void PopFront();
    // Frees every entry.
    static void Flush();
    // Removes every entry queued during a launch, keeping the others in order.
    static int32_t DropPreLaunch();

    static bool IsEmpty();
    static int32_t GetCount();
    // Entries that will be executed (not queued during a launch).
    static int32_t GetKeptCount();
};
