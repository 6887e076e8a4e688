/*
 * Keeps a process-wide linked list of variable-length blocks, each an Entry header with its
 * payload right behind it. Entries join at the tail and leave at the head, except that
 * DropPreLaunch unlinks marked ones wherever they stand. Each change keeps the head, the tail and
 * both counters in step, so an empty list has null pointers and zero counts.
 */
#include "net/QueuedOrders.h"

#include <cstddef>
#include <new>

#include "net/Net.h"

namespace {
QueuedOrders::Entry* s_head = nullptr;
QueuedOrders::Entry* s_tail = nullptr;
int32_t s_count = 0;
int32_t s_kept = 0;

void FreeEntry(QueuedOrders::Entry* entry) {
    entry->~Entry();
    ::operator delete(static_cast<void*>(entry));
}
}  // namespace

uint8_t* QueuedOrders::Add(int32_t size, bool preLaunch) {
    if (size <= 0) return nullptr;
    // One allocation holds both parts: a 12-byte order takes sizeof(Entry) + 12 bytes, and the
    // caller fills the uninitialised room.
    void* memory = ::operator new(sizeof(Entry) + static_cast<size_t>(size));
    Entry* entry = new (memory) Entry{nullptr, size, preLaunch};
    if (s_tail)
        s_tail->next = entry;
    else
        s_head = entry;
    s_tail = entry;
    ++s_count;
    if (!preLaunch) ++s_kept;
    return entry->Bytes();
}

QueuedOrders::Entry* QueuedOrders::Front() { return s_head; }

void QueuedOrders::PopFront() {
    Entry* entry = s_head;
    if (!entry) return;
    s_head = entry->next;
    if (!s_head) s_tail = nullptr;
    --s_count;
    if (!entry->preLaunch) --s_kept;
    FreeEntry(entry);
}

void QueuedOrders::Flush() {
    if (s_head) LLOG(LOG_NET_DIAG, LOG_LOG, "Flushing queued orders\n");
    while (s_head) PopFront();
}

int32_t QueuedOrders::DropPreLaunch() {
    int32_t dropped = 0;
    Entry* previous = nullptr;
    Entry* entry = s_head;
    while (entry) {
        // Read before FreeEntry, which ends the entry's life.
        Entry* next = entry->next;
        if (entry->preLaunch) {
            if (previous)
                previous->next = next;
            else
                s_head = next;
            if (s_tail == entry) s_tail = previous;
            // s_kept stays as it is, because Add never counted a marked entry there.
            --s_count;
            ++dropped;
            LLOG(LOG_NET_DIAG, LOG_LOG, "Removing queued order from queue\n");
            FreeEntry(entry);
        } else {
            previous = entry;
        }
        entry = next;
    }
    return dropped;
}

bool QueuedOrders::IsEmpty() { return s_head == nullptr; }

int32_t QueuedOrders::GetCount() { return s_count; }

int32_t QueuedOrders::GetKeptCount() { return s_kept; }
