/*
 * Maintains the links of an intrusive list whose head is itself an element, so insertion and
 * removal need no special case for the first position. Elements are never deleted here.
 */
#include "core/LLinkedList.h"

void LLinkedList_ElementBase::InsertAfter(LLinkedList_ElementBase* element) {
    // Both own links are set before element->m_next is overwritten, or the rest of the list would
    // be lost.
    m_prev = element;
    m_next = element->m_next;
    if (m_next) m_next->m_prev = this;
    element->m_next = this;
}

void LLinkedList_ElementBase::Unlink() {
    LLinkedList_ElementBase* prev = m_prev;
    LLinkedList_ElementBase* next = m_next;
    if (!prev) return;
    prev->m_next = next;
    if (next) next->m_prev = prev;
    m_prev = nullptr;
    m_next = nullptr;
    // Only the head lacks a previous link: prev was the head and nothing
    // follows, so the list is now empty.
    if (!next && !prev->m_prev) static_cast<LLinkedList_Base*>(prev)->OnEmpty();
}

LLinkedList_Base::~LLinkedList_Base() {
    // The next link is saved before it is cleared. OnEmpty does not run here.
    LLinkedList_ElementBase* element = m_next;
    while (element) {
        LLinkedList_ElementBase* next = element->m_next;
        element->m_prev = nullptr;
        element->m_next = nullptr;
        element = next;
    }
    m_next = nullptr;
}

void LLinkedList_Base::AppendElement(LLinkedList_ElementBase* element) {
    LLinkedList_ElementBase* last = this;
    while (last->m_next) last = last->m_next;
    element->InsertAfter(last);
}
