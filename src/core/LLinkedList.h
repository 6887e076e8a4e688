// Intrusive doubly linked lists. The list object is itself the head element:
// its next link is the first element and it has no previous link, so an
// element can unlink itself without knowing its list.
#pragma once

class LLinkedList_Base;

class LLinkedList_ElementBase {
public:
    LLinkedList_ElementBase() = default;
    LLinkedList_ElementBase(const LLinkedList_ElementBase&) = delete;
    LLinkedList_ElementBase& operator=(const LLinkedList_ElementBase&) = delete;

    // Links this (unlinked) element right after the given one; after the list
    // head it becomes the first element.
    void InsertAfter(LLinkedList_ElementBase* element);
    // Takes this element out of its list; the list's OnEmpty runs when it was
    // the only element. The links become null. Unlinked elements are ignored.
    void Unlink();

    LLinkedList_ElementBase* GetNext() const { return m_next; }
    LLinkedList_ElementBase* GetPrev() const { return m_prev; }
    // Every linked element has a previous link (the head or another element).
    bool IsLinked() const { return m_prev != nullptr; }

protected:
    LLinkedList_ElementBase* m_prev = nullptr;
    LLinkedList_ElementBase* m_next = nullptr;

    friend class LLinkedList_Base;
};

class LLinkedList_Base : public LLinkedList_ElementBase {
public:
    LLinkedList_Base() = default;
    // Elements still linked are detached (links nulled) so they never point
    // back into a dead head.
    virtual ~LLinkedList_Base();

    // Called when the last element unlinks itself.
    virtual void OnEmpty() {}

    LLinkedList_ElementBase* GetFirst() const { return m_next; }
    bool IsEmpty() const { return m_next == nullptr; }
    // Links the element after the last one (walks the list).
    void AppendElement(LLinkedList_ElementBase* element);
};

// Typed view of a list whose elements are all T (T derives from
// LLinkedList_ElementBase).
template <typename T>
class LLinkedList : public LLinkedList_Base {
public:
    T* First() const { return static_cast<T*>(GetFirst()); }
    static T* Next(const T* element) { return static_cast<T*>(element->GetNext()); }
    void InsertFirst(T* element) { element->InsertAfter(this); }
    void Append(T* element) { AppendElement(element); }
};
