// The global operator new and delete, routed to the pooled allocator. Built
// only with PALISADE_POOLED_ALLOCATOR; otherwise the C++ run time's own heap
// is used (the sanitizer build).
#include <cstddef>
#include <new>

#include "core/LMemory.h"

#if PALISADE_POOLED_ALLOCATOR

// The forms without nothrow must report failure by throwing std::bad_alloc: a new expression does
// not test their result for null before running the constructor.
void* operator new(std::size_t size) { return LMemorySystemPool::New(size); }
void* operator new[](std::size_t size) { return LMemorySystemPool::New(size); }
// Being noexcept, this form has to report failure as null; an exception that got out of it would
// end the program through std::terminate.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return LMemorySystemPool::NewNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return LMemorySystemPool::NewNoThrow(size);
}
// The compiler picks the align_val_t forms for types aligned more strictly than plain new
// guarantees. The last argument tells the two failure styles apart: false here, true in the
// nothrow forms.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return LMemorySystemPool::NewAligned(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return LMemorySystemPool::NewAligned(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return LMemorySystemPool::NewAligned(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return LMemorySystemPool::NewAligned(size, static_cast<std::size_t>(alignment), true);
}

// The header tells where a block goes, so every delete form is the same.
void operator delete(void* block) noexcept { LMemorySystemPool::Delete(block); }
void operator delete[](void* block) noexcept { LMemorySystemPool::Delete(block); }
// The size is ignored, so sized and unsized deletes of one block do the same thing.
void operator delete(void* block, std::size_t) noexcept { LMemorySystemPool::Delete(block); }
void operator delete[](void* block, std::size_t) noexcept { LMemorySystemPool::Delete(block); }
// A nothrow delete is called by the language when a constructor throws inside a nothrow new
// expression.
void operator delete(void* block, const std::nothrow_t&) noexcept { LMemorySystemPool::Delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { LMemorySystemPool::Delete(block); }
// The alignment is ignored too: blocks from NewAligned go back through the same Delete as those
// from New, so both must be recognisable there.
void operator delete(void* block, std::align_val_t) noexcept { LMemorySystemPool::Delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { LMemorySystemPool::Delete(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    LMemorySystemPool::Delete(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    LMemorySystemPool::Delete(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    LMemorySystemPool::Delete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    LMemorySystemPool::Delete(block);
}

#endif
