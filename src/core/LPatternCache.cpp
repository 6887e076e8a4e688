/*
 * Compiles pattern texts into token arrays and keeps them for reuse. FindOrCompile looks the text
 * up in a hash table, scans it on a miss and copies the tokens into one fixed pool that the
 * entries point into. The pool never moves or grows, so cached arrays stay valid until Cleanup.
 * Table, pool and scanner live in one state object created on first use.
 */
#include "core/LPatternCache.h"

#include <cstring>

#include "core/LHandScan.h"
#include "core/LLog.h"
#include "core/LMemory.h"
#include "core/LStr.h"

namespace {

LogSource s_logCache("HandParserCache");

struct Entry {
    char* m_text;
    const LUVal* m_tokens;
    Entry* m_next;
};

// The cache proper; created on first use, emptied by the memory system's
// shutdown cleanup.
class PatternCacheState : public LDebugMemory::CleanupCallback {
public:
    PatternCacheState() : m_pool(new LUVal[LPatternCache::kPoolSize]), m_used(0), m_compiler(nullptr) {
        for (Entry*& bucket : m_buckets) bucket = nullptr;
    }
    void Cleanup() override {
        for (Entry*& bucket : m_buckets) {
            while (bucket) {
                Entry* next = bucket->m_next;
                delete[] bucket->m_text;
                delete bucket;
                bucket = next;
            }
        }
        // The entries point into this pool, so they are deleted first and no bucket is left with a
        // dangling token pointer.
        delete[] m_pool;  // frees the owned texts of the cells
        m_pool = nullptr;
        m_used = 0;
        delete m_compiler;
        m_compiler = nullptr;
    }

    Entry* m_buckets[LPatternCache::kBuckets];
    LUVal* m_pool;
    int m_used;
    LHandScan* m_compiler;
};

PatternCacheState* s_state = nullptr;
int s_compileCount = 0;

PatternCacheState& State() {
    if (!s_state) s_state = new PatternCacheState;
    // Cleanup leaves the state object in place but without a pool, so a use after it gets a new
    // pool and starts with empty buckets.
    if (!s_state->m_pool) s_state->m_pool = new LUVal[LPatternCache::kPoolSize];
    return *s_state;
}

int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

uint32_t LPatternCache::Bucket(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p; ++p) {
        // Folding case here keeps texts that EqualsNoCase treats as equal in the same bucket. For
        // "IF" or "if", h goes from 0x49 to 0x490 + 0x46 = 0x4D6, which is 1238, and 1238 mod 101
        // gives bucket 26.
        h = (h << 4) + uint32_t(Upper(uint8_t(*p)));
        const uint32_t top = h & 0xF0000000u;
        if (top) h = (h ^ (top >> 24)) & ~0xF0000000u;
    }
    return (h & 0xFFFFu) % kBuckets;
}

int LPatternCache::GetCompileCount() { return s_compileCount; }

int LPatternCache::GetUsedTokens() { return s_state ? s_state->m_used : 0; }

int CompilePattern(const char* text, LUVal* tokens, int capacity) {
    if (!tokens || capacity <= 0) return 0;
    PatternCacheState& state = State();
    // The scanner is built once and kept for later patterns, so each compile must leave it with no
    // open stream.
    if (!state.m_compiler) {
        state.m_compiler = new LHandScan;
        state.m_compiler->AddOperators(LHandScan::kParserOperators);
    }
    ++s_compileCount;
    int used = 0;
    if (text && state.m_compiler->PushMemoryStream(text, int(std::strlen(text)))) {
        while (used < capacity - 1 && state.m_compiler->GetToken(tokens[used])) ++used;
        // A pattern longer than the array: the rest is dropped.
        while (state.m_compiler->GetStreamDepth() > 0) state.m_compiler->PopStream();
    }
    // The cell after the last token is cleared to end the array. A null text or a failed push
    // still gives this one cell and a count of 1.
    tokens[used].Clear();
    return used + 1;
}

const LUVal* CacheFind(const char* text) {
    if (!text) return nullptr;
    PatternCacheState& state = State();
    for (Entry* e = state.m_buckets[LPatternCache::Bucket(text)]; e; e = e->m_next)
        if (EqualsNoCase(e->m_text, text)) return e->m_tokens;
    LLOG_LOG(s_logCache, "CacheFind: couldn't find: %s\n", text);
    return nullptr;
}

const LUVal* CacheAdd(const char* text, const LUVal* tokens, int count) {
    if (!text || !tokens || count <= 0) return nullptr;
    PatternCacheState& state = State();
    // At most 1023 cells are ever used: with 1000 taken, 23 more fit and 24 are refused. Nothing
    // has been changed when this returns null.
    if (state.m_used + count > LPatternCache::kPoolSize - 1) {
        LLOG_LOG(s_logCache, "CacheAdd: token pool full, can't add %d tokens!\n", count);
        return nullptr;
    }
    LUVal* cells = state.m_pool + state.m_used;
    for (int i = 0; i < count; ++i) {
        cells[i].Free();
        if (tokens[i].m_kind == LUVal::KIND_STRING) {
            cells[i] = tokens[i];
            // The cell gets its own copy of the text, so the cached pattern does not depend on the
            // caller's tokens, which are often a scratch array soon reused.
            cells[i].SetString(LUVal::DupText(tokens[i].m_value.text), true);
        } else {
            cells[i] = tokens[i];
        }
    }
    state.m_used += count;
    Entry* entry = new Entry{LUVal::DupText(text), cells, nullptr};
    // New entries go to the end of the chain, so if a text is added twice, CacheFind keeps
    // returning the earlier one.
    Entry** link = &state.m_buckets[LPatternCache::Bucket(text)];
    while (*link) link = &(*link)->m_next;
    *link = entry;
    LLOG_LOG(s_logCache, "CacheAdd: added tokens for: %s\n", text);
    return cells;
}

const LUVal* LPatternCache::FindOrCompile(const char* text, LUVal* scratch) {
    if (const LUVal* found = CacheFind(text)) return found;
    const int count = CompilePattern(text, scratch, kScratchSize);
    if (const LUVal* cached = CacheAdd(text, scratch, count)) return cached;
    // This result lives only as long as the caller's array, and the same text is compiled again on
    // the next call.
    return scratch;
}
