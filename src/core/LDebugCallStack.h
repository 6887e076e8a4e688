// Call stacks of crash reports and the symbol table that names their
// addresses. The symbols come from the symbol file the build writes beside
// the executable ("<exe>.map": the output of `nm -C --defined-only -n`),
// read once at start-up into an address-ordered table; afterwards any code
// address can be turned into a function name and an offset.
// Threads: filled on the main thread before other threads start; lookups are
// read-only and take no lock, so the crash handler can use them.
#pragma once

#include <cstdint>

#include "core/LDynArray.h"
#include "core/LMemory.h"

class IStringComposer;
class LStaticPointerArray;

// An address-ordered symbol table (AVL tree) with the entries in file order.
class LFunctionName {
public:
    struct Entry {
        const char* name;  // in the name arena
        uintptr_t address;
    };

    LFunctionName();
    ~LFunctionName();
    LFunctionName(const LFunctionName&) = delete;
    LFunctionName& operator=(const LFunctionName&) = delete;

    // Reads a symbol file; code symbols are moved by loadBias (where the
    // executable was loaded). False, after a warning, when it can't be opened.
    bool Open(const char* path, uintptr_t loadBias = 0);
    // Adds one symbol: a mangled name is demangled, otherwise one leading '_'
    // is dropped. An address already present keeps its first name; a symbol
    // outside the code range (when one is set) is not added.
    void Add(const char* name, uintptr_t address);
    // The entry with the greatest address not above the given one; the kernel
    // entry for addresses outside user space; null below the first symbol and
    // outside the code range when one is set (a library's address is not
    // named after the executable's last function).
    const Entry* Find(uintptr_t address) const;
    // The executable's code, [begin, end); 0, 0 for no limit.
    void SetCodeRange(uintptr_t begin, uintptr_t end) {
        m_codeBegin = begin;
        m_codeEnd = end;
    }
    bool InCodeRange(uintptr_t address) const {
        return m_codeEnd <= m_codeBegin || (address >= m_codeBegin && address < m_codeEnd);
    }

    bool IsEmpty() const { return m_root == nullptr; }
    int32_t GetCount() const { return m_entries.Count(); }
    const Entry& GetEntry(int32_t i) const { return m_entries[i]; }
    // Height of the tree (0 when empty).
    int GetHeight() const;
    // Empties the table: the root goes, the node pool and name arena give
    // their chunks back.
    void Release();

    static const Entry& KernelEntry();

private:
    struct Node {
        Entry entry;
        Node* left;
        Node* right;
        int8_t balance;  // height(right) - height(left)
    };

    Node* NewNode(const Entry& entry);
    static int HeightOf(const Node* node);
    const char* CopyName(const char* name);

    Node* m_root;
    LMemoryPool m_nodePool;
    LMemoryArena m_names;
    LDynArrayBase<Entry> m_entries;
    uintptr_t m_codeBegin = 0;
    uintptr_t m_codeEnd = 0;
};

class LDebugCallStack {
public:
    // Loads the symbol file beside the executable into the global table.
    static void Init();
    // Frees the global table's storage (end of the program).
    static void Shutdown();
    // The global table.
    static LFunctionName& GetSymbols();

    // The symbol file's path for an executable path: the file name's
    // extension replaced by ".map", or ".map" appended when it has none.
    static void MakeMapPath(const char* exePath, char* out, int size);

    // Walks the chain of stack frames from firstFrame, each frame holding the
    // previous frame's address and then the return address. The first skip
    // return addresses are dropped, the others appended while the array has
    // room (at most 256 a call); every read is guarded, and the walk stops
    // after a return address outside user space. firstFrame 0 starts at the
    // caller's frame.
    static void CaptureFrames(LStaticPointerArray& array, uintptr_t firstFrame, int skip);
    // Every captured address, one line each (AppendAddressLine).
    static void AppendAll(IStringComposer& composer, const LStaticPointerArray& array);
};

// "  0x<address>: offset <distance> from [<name>]\n" through the global
// table; "  0x<address>\n" when it holds no symbol. An address outside the
// table's code range is named after its shared library (offset from the
// library's load address) when one holds it, else "(unknown)". Names are
// cut at kMaxLineName characters, so a report of deep template frames keeps
// its registers. A return address is named
// by the call before it (address - 1): the call to a function that never
// returns can be the last instruction of its caller.
constexpr int kMaxLineName = 120;
void AppendAddressLine(IStringComposer& composer, uintptr_t address, bool returnAddress = false);
void AppendAddressLine(IStringComposer& composer, const LFunctionName& table, uintptr_t address,
                       bool returnAddress = false);
void AppendAddressList(IStringComposer& composer, const uintptr_t* addresses, int count,
                       bool returnAddresses = false);
// The call stack from a frame pointer into an address list.
void WalkCallStack(LStaticPointerArray& list, uintptr_t framePointer, int skip);
