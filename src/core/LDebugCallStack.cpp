/*
 * Turns code addresses into readable call-stack lines. Init derives the map file's path from the
 * executable's, sets the code range and has LFunctionName read the symbols into a balanced tree
 * keyed by address. CaptureFrames collects return addresses by walking frame pointers, and
 * AppendAddressLine looks each one up in the tree, falling back to the name of a loaded library.
 * Before Init or after Shutdown the table is empty and lines show the bare address.
 */
#include "core/LDebugCallStack.h"

#include <cstdio>
#include <cstring>

#include "core/LAllocator.h"
#include "core/LLog.h"
#include "core/LStringComposer.h"
#include "platform/PlatCrash.h"

namespace {

constexpr int32_t kNodesPerChunk = 500;
constexpr int32_t kNameChunkBytes = 64000;
constexpr size_t kMaxName = 2000;

const LFunctionName::Entry s_kernelEntry = {"(kernel)", plat::kUserSpaceEnd};

// Constructed empty at static initialisation, so the crash handler never
// builds it.
LFunctionName s_symbols;

// These are nm's type letters: T and t for text, W and w for weak symbols, i for indirect
// functions. Symbols of other types are not added.
bool IsCodeType(char type) {
    switch (type) {
        case 'T':
        case 't':
        case 'W':
        case 'w':
        case 'i':
            return true;
        default:
            return false;
    }
}

// "<hex address> <type> <name>" (nm); false for anything else.
bool ParseSymbolLine(char* line, uintptr_t* address, char* type, char** name) {
    char* p = line;
    uintptr_t value = 0;
    int digits = 0;
    for (;; ++p, ++digits) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // Sixteen hex digits fill a 64-bit value, so a seventeenth rejects the line instead of
        // overflowing.
        if (digits >= 16) return false;
        value = value * 16 + uintptr_t(d);
    }
    // The tests run left to right and stop at a terminator, so a short line is not read past its
    // end. Undefined symbols, which nm lists without an address, fail on digits being 0.
    if (digits == 0 || p[0] != ' ' || !p[1] || p[2] != ' ' || !p[3]) return false;
    *type = p[1];
    *name = p + 3;
    size_t n = std::strlen(*name);
    while (n > 0 && ((*name)[n - 1] == '\n' || (*name)[n - 1] == '\r')) (*name)[--n] = 0;
    if (n == 0) return false;
    *address = value;
    return true;
}

}  // namespace

// ---- LFunctionName ----

LFunctionName::LFunctionName()
    : m_root(nullptr), m_nodePool(int32_t(sizeof(Node)), kNodesPerChunk), m_names(kNameChunkBytes) {}

LFunctionName::~LFunctionName() { Release(); }

const LFunctionName::Entry& LFunctionName::KernelEntry() { return s_kernelEntry; }

// Entry names point into m_names, so entries obtained from Find must not be used after this. The
// table can be filled again afterwards.
void LFunctionName::Release() {
    m_root = nullptr;
    m_nodePool.FreeAll();
    m_names.FreeAll();
    m_entries.FreeStorage();
}

const char* LFunctionName::CopyName(const char* name) {
    size_t n = std::strlen(name);
    // A name and its terminator must fit in one chunk, so longer names are cut.
    if (n >= size_t(kNameChunkBytes)) n = size_t(kNameChunkBytes) - 1;
    char* copy = static_cast<char*>(m_names.Alloc(int32_t(n + 1)));
    std::memcpy(copy, name, n);
    copy[n] = 0;
    return copy;
}

LFunctionName::Node* LFunctionName::NewNode(const Entry& entry) {
    Node* node = static_cast<Node*>(m_nodePool.Alloc());
    node->entry = entry;
    node->left = nullptr;
    node->right = nullptr;
    node->balance = 0;
    return node;
}

namespace {

// Insertion for a height-balanced (AVL) tree. A node's balance is the height of its right subtree
// minus that of its left, and stays between -1 and 1 once an insertion is done. The rotations
// change links only; Rebalance sets the balances.
struct AvlOps {
    template <typename N>
    static N* RotateLeft(N* a) {
        N* b = a->right;
        a->right = b->left;
        b->left = a;
        return b;
    }
    template <typename N>
    static N* RotateRight(N* a) {
        N* b = a->left;
        a->left = b->right;
        b->right = a;
        return b;
    }
    // Restores balance at a node whose balance reached -2 or +2 after an
    // insertion; returns the subtree's new root (its height is back to what
    // it was before the insertion).
    template <typename N>
    static N* Rebalance(N* a) {
        if (a->balance > 1) {
            N* b = a->right;
            // The right child does not lean left, so lifting it over a is enough.
            if (b->balance >= 0) {  // single rotation
                a->balance = 0;
                b->balance = 0;
                return RotateLeft(a);
            }
            // The right child leans left, so its left child c becomes the root, with a taking c's
            // left subtree and b its right one. If c->balance is 1, the subtree a receives is one
            // shorter, which leaves a at -1 and b at 0.
            N* c = b->left;  // double rotation
            a->right = RotateRight(b);
            a->balance = int8_t(c->balance > 0 ? -1 : 0);
            b->balance = int8_t(c->balance < 0 ? 1 : 0);
            c->balance = 0;
            return RotateLeft(a);
        }
        // The mirror image of the case above, for a left side that is too tall.
        N* b = a->left;
        if (b->balance <= 0) {
            a->balance = 0;
            b->balance = 0;
            return RotateRight(a);
        }
        N* c = b->right;
        a->left = RotateLeft(b);
        a->balance = int8_t(c->balance < 0 ? 1 : 0);
        b->balance = int8_t(c->balance > 0 ? -1 : 0);
        c->balance = 0;
        return RotateRight(a);
    }
    // Inserts below *at; true when the subtree grew taller. *inserted is
    // false when the address was already there.
    template <typename N, typename Make>
    static bool Insert(N** at, uintptr_t address, Make make, bool* inserted) {
        N* node = *at;
        if (!node) {
            *at = make();
            *inserted = true;
            return true;
        }
        // The first symbol at an address stays; later aliases are ignored.
        if (address == node->entry.address) {
            *inserted = false;
            return false;
        }
        const bool right = address > node->entry.address;
        if (!Insert(right ? &node->right : &node->left, address, make, inserted)) return false;
        node->balance = int8_t(node->balance + (right ? 1 : -1));
        // Balance 0 means the shorter side caught up, so the height is unchanged and the ancestors
        // need no update. Balance 1 or -1 means the node was even before and is now one taller,
        // which the parent must count.
        if (node->balance == 0) return false;
        if (node->balance == 1 || node->balance == -1) return true;
        *at = Rebalance(node);
        return false;
    }
};

}  // namespace

void LFunctionName::Add(const char* name, uintptr_t address) {
    // Addresses outside the code range are dropped here, so the range has to be set before symbols
    // are added.
    if (!name || !InCodeRange(address)) return;
    char demangled[kMaxName];
    // A name that does not demangle loses one leading underscore, so _start is stored as start.
    if (plat::DemangleSymbol(name, demangled, sizeof(demangled)))
        name = demangled;
    else if (name[0] == '_')
        ++name;

    Entry entry = {nullptr, address};
    bool inserted = false;
    // The lambda runs only for a new address, so a duplicate uses no name or node memory.
    AvlOps::Insert(
        &m_root, address,
        [&]() {
            entry.name = CopyName(name);
            return NewNode(entry);
        },
        &inserted);
    if (!inserted) return;
    const int32_t n = m_entries.Count() + 1;
    // Capacity grows by a quarter plus six: the 101st entry asks for 25 + 101 + 6 = 132.
    if (n > m_entries.Capacity()) m_entries.SetCapacity(n / 4 + n + 6);
    m_entries.Add(entry);
}

// Returns the symbol with the greatest address not above the given one. With symbols at 0x1000,
// 0x1040 and 0x1100, address 0x1050 gives the one at 0x1040. An address below the first symbol
// gives null. Symbol sizes are not known, so any in-range address after the last symbol is given
// to that symbol.
const LFunctionName::Entry* LFunctionName::Find(uintptr_t address) const {
    if (address >= plat::kUserSpaceEnd) return &s_kernelEntry;
    if (!InCodeRange(address)) return nullptr;
    const Node* best = nullptr;
    for (const Node* node = m_root; node;) {
        if (node->entry.address == address) return &node->entry;
        if (node->entry.address < address) {
            best = node;  // every later candidate on this path is greater
            node = node->right;
        } else {
            node = node->left;
        }
    }
    return best ? &best->entry : nullptr;
}

int LFunctionName::HeightOf(const Node* node) {
    if (!node) return 0;
    const int hl = HeightOf(node->left), hr = HeightOf(node->right);
    // Counted from the links rather than from the stored balances; an empty tree has height 0.
    return 1 + (hl > hr ? hl : hr);
}

int LFunctionName::GetHeight() const { return HeightOf(m_root); }

bool LFunctionName::Open(const char* path, uintptr_t loadBias) {
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        LWARN("LFunctionName::Open(): Could not open map file %s.Call stack information will be unavailable.",
              path ? path : "(null)");
        return false;
    }
    char line[4096];
    bool partial = false;
    while (std::fgets(line, sizeof(line), file)) {
        // A last line without a newline still counts as whole, because the end of the file was
        // reached.
        const bool whole = std::strchr(line, '\n') != nullptr || std::feof(file);
        // The tail of an over-long line is not a line of its own.
        const bool skip = partial;
        partial = !whole;
        if (skip || !whole) continue;
        uintptr_t address;
        char type;
        char* name;
        if (!ParseSymbolLine(line, &address, &type, &name) || !IsCodeType(type)) continue;
        // The file holds link-time addresses; the bias moves them to where the executable was
        // loaded: 0x1139 with bias 0x555555554000 becomes 0x555555555139.
        Add(name, address + loadBias);
    }
    std::fclose(file);
    return true;
}

// ---- LDebugCallStack ----

LFunctionName& LDebugCallStack::GetSymbols() { return s_symbols; }

void LDebugCallStack::MakeMapPath(const char* exePath, char* out, int size) {
    if (!out || size <= 0) return;
    LStringComposer composer(out, size);
    if (!exePath) return;
    const char* slash = std::strrchr(exePath, '/');
    const char* fileName = slash ? slash + 1 : exePath;
    const char* dot = std::strrchr(fileName, '.');
    // Only a dot inside the file name starts an extension: /opt/v1.2/app becomes /opt/v1.2/app.map
    // and app.bin becomes app.map. A leading dot is part of the name, so .tool becomes .tool.map.
    const size_t keep = dot && dot != fileName ? size_t(dot - exePath) : std::strlen(exePath);
    char head[4096];
    const size_t n = keep < sizeof(head) - 1 ? keep : sizeof(head) - 1;
    std::memcpy(head, exePath, n);
    head[n] = 0;
    composer.Append(head);
    composer.Append(".map");
}

void LDebugCallStack::Init() {
    char exePath[4096] = "";
    if (!plat::GetExecutablePath(exePath, sizeof(exePath)))
        LWARN(
            "LDebugCallStack::Init(): GetModuleFileName() failed.  No call stack information will be "
            "available.");
    char mapPath[4200];
    MakeMapPath(exePath, mapPath, int(sizeof(mapPath)));
    // Only the executable's code is named from the file: its data symbols
    // would otherwise name every library address.
    uintptr_t codeBegin = 0, codeEnd = 0;
    // This must precede Open, since Add filters each symbol by the range as it is read.
    if (plat::GetExecutableTextRange(&codeBegin, &codeEnd)) s_symbols.SetCodeRange(codeBegin, codeEnd);
    s_symbols.Open(mapPath, plat::GetExecutableLoadBias());
}

void LDebugCallStack::Shutdown() { s_symbols.Release(); }

// Must not be inlined: __builtin_frame_address(0) would then name the caller's frame, and skip
// would count from the wrong place.
__attribute__((noinline)) void LDebugCallStack::CaptureFrames(LStaticPointerArray& array,
                                                              uintptr_t firstFrame, int skip) {
    const uintptr_t frame = firstFrame ? firstFrame : uintptr_t(__builtin_frame_address(0));
    const int room = array.Capacity() - array.Count();
    if (room <= 0) return;
    uintptr_t found[256];
    // One call adds at most 256 addresses, or fewer if the array has less room left.
    const int got = plat::WalkFramePointers(frame, skip, found, room < 256 ? room : 256);
    for (int i = 0; i < got; ++i) array.AddPointer(reinterpret_cast<void*>(found[i]));
}

void LDebugCallStack::AppendAll(IStringComposer& composer, const LStaticPointerArray& array) {
    for (void* address : array) AppendAddressLine(composer, uintptr_t(address), true);
}

// ---- address lines ----

void AppendAddressLine(IStringComposer& composer, const LFunctionName& table, uintptr_t address,
                       bool returnAddress) {
    if (table.IsEmpty()) {
        composer.AppendFormat("  0x%08lx\n", static_cast<unsigned long>(address));
        return;
    }
    // A return address is the instruction after the call. If a function ends with a call and the
    // next one starts at 0x1040, the return address is 0x1040, and only looking up 0x103f names
    // the caller. Zero is left alone, as subtracting would wrap around. The printed address and
    // offset still use the original value.
    const uintptr_t lookup = returnAddress && address ? address - 1 : address;
    const LFunctionName::Entry* entry = table.Find(lookup);
    const char* name = entry ? entry->name : "(unknown)";
    uintptr_t offset = entry ? address - entry->address : address;
    const char* library = nullptr;
    uintptr_t base = 0;
    // Libraries are tried only outside the executable's code range; an address inside it with no
    // symbol stays "(unknown)", with the full address as its offset.
    if (!entry && !table.InCodeRange(lookup) && plat::FindLoadedLibrary(lookup, &library, &base)) {
        name = library;
        offset = address - base;
    }
    composer.AppendFormat("  0x%08lx: offset %lx from [%.*s]\n", static_cast<unsigned long>(address),
                          static_cast<unsigned long>(offset), kMaxLineName, name);
}

void AppendAddressLine(IStringComposer& composer, uintptr_t address, bool returnAddress) {
    AppendAddressLine(composer, s_symbols, address, returnAddress);
}

void AppendAddressList(IStringComposer& composer, const uintptr_t* addresses, int count,
                       bool returnAddresses) {
    for (int i = 0; i < count; ++i) AppendAddressLine(composer, addresses[i], returnAddresses);
}

void WalkCallStack(LStaticPointerArray& list, uintptr_t framePointer, int skip) {
    LDebugCallStack::CaptureFrames(list, framePointer, skip);
}
