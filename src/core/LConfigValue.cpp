/*
 * Keeps a registry of named int, float and string variables and serves lookups, typed reads and
 * writes, formatting and iteration over it. Registration during static initialisation links one
 * record per name into a table of hash buckets; a record points at the variable itself, so a write
 * through the registry changes what code using the variable directly reads. The typed calls share
 * one lookup that logs an unknown name or a wrong type. The clock functions at the end don't use
 * the registry.
 */
#include "core/LConfigValue.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "platform/PlatSystem.h"
#include "platform/PlatTime.h"

struct LConfigValue::SourceFile {
    const char* fullPath;  // a literal (__FILE__)
    char* shortName;
    SourceFile* next;
};

namespace {

// Both counts are powers of two because buckets are picked by masks, 0xff and 0x7f; a changed
// count needs its mask changed too.
constexpr int kBuckets = 256;
constexpr int kSourceBuckets = 128;

// Zero-initialised storage: registration works in any order of static
// initialisation.
LConfigValue::Record* s_buckets[kBuckets];
LConfigValue::SourceFile* s_sourceBuckets[kSourceBuckets];

LStr& PreviousValue() {
    static LStr s_previous;
    return s_previous;
}

// The text after the last separator, up to its last '.'.
char* MakeShortName(const char* path) {
    // For "src/core/LConfig.cpp" start ends up at "LConfig.cpp", the dot lies 7 characters in, and
    // the result is "LConfig"; a name without a dot is kept whole.
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') start = p + 1;
    const char* dot = strrchr(start, '.');
    size_t n = dot ? static_cast<size_t>(dot - start) : strlen(start);
    char* out = new char[n + 1];
    memcpy(out, start, n);
    out[n] = 0;
    return out;
}

// One entry is shared by the records of a source file. link points at the pointer to follow, so
// after the loop it is the empty slot to fill, be it the bucket head or the last entry's next.
LConfigValue::SourceFile* FindOrAddSource(const char* path) {
    if (!path) path = "";
    const uint32_t bucket = LHashStringNoCase(path) & 0x7f;
    LConfigValue::SourceFile** link = &s_sourceBuckets[bucket];
    for (; *link; link = &(*link)->next)
        if (EqualsNoCase((*link)->fullPath, path)) return *link;
    auto* source = new LConfigValue::SourceFile{path, MakeShortName(path), nullptr};
    *link = source;
    return source;
}

// The first registration of a name wins, and names differing only in case count as equal. The
// default is only recorded: the variable isn't written. The name pointer is stored as it is, so it
// must outlive the registry.
void Register(const char* name, const char* path, int32_t type, void* address, uint32_t bits,
              const char* text, bool sim) {
    if (!name || !address) return;
    const uint32_t bucket = LHashStringNoCase(name) & 0xff;
    LConfigValue::Record** link = &s_buckets[bucket];
    for (; *link; link = &(*link)->next) {
        if (EqualsNoCase((*link)->name, name)) {
            LWARN("LConfigValue: can't register duplicate entry: [%s]\n", name);
            return;
        }
    }
    *link = new LConfigValue::Record{
        name, FindOrAddSource(path), nullptr, type, address, bits, text, static_cast<uint8_t>(sim ? 1 : 0)};
}

// Looks the name up and checks its type; logs "<op>(): ..." and returns null
// on failure.
LConfigValue::Record* FindTyped(const char* name, int32_t type, const char* op, const char* typeName) {
    LConfigValue::Record* record = LConfigValue::Find(name);
    if (!record) {
        LWARN("LConfigValue::%s(): can't find: [%s]\n", op, name ? name : "");
        return nullptr;
    }
    // The type must match exactly; LConfig::SetValue therefore converts an integer to float before
    // it calls SetFloat.
    if (record->type != type) {
        LWARN("LConfigValue::%s(): [%s] is not of type %s\n", op, name, typeName);
        return nullptr;
    }
    return record;
}

// A record already present is left alone. Otherwise this moves to the next filled bucket; the
// index is raised before the read, so the bound kBuckets - 1 makes 255 the last one read, and
// kBuckets marks the end.
void AdvanceBucket(LConfigValue::Record* const* table, LConfigValue::Iterator& it) {
    while (!it.record && it.bucket < kBuckets - 1) it.record = table[++it.bucket];
    if (!it.record) it.bucket = kBuckets;
}

}  // namespace

void LConfigValue::RegisterInt(const char* name, const char* sourcePath, int* address, int defaultValue,
                               bool simAffecting) {
    uint32_t bits;
    memcpy(&bits, &defaultValue, sizeof(bits));
    Register(name, sourcePath, TYPE_INT, address, bits, nullptr, simAffecting);
}

void LConfigValue::RegisterFloat(const char* name, const char* sourcePath, float* address, float defaultValue,
                                 bool simAffecting) {
    // Copies the bit pattern rather than converting: 1.5f is kept as 0x3FC00000.
    uint32_t bits;
    memcpy(&bits, &defaultValue, sizeof(bits));
    Register(name, sourcePath, TYPE_FLOAT, address, bits, nullptr, simAffecting);
}

void LConfigValue::RegisterString(const char* name, const char* sourcePath, LStr* address,
                                  const char* defaultValue, bool simAffecting) {
    Register(name, sourcePath, TYPE_STRING, address, 0, defaultValue, simAffecting);
}

LConfigValue::Record* LConfigValue::Find(const char* name) {
    if (!name) return nullptr;
    for (Record* r = s_buckets[LHashStringNoCase(name) & 0xff]; r; r = r->next)
        if (EqualsNoCase(r->name, name)) return r;
    return nullptr;
}

int32_t LConfigValue::GetType(const char* name) {
    Record* r = Find(name);
    return r ? r->type : TYPE_NONE;
}

// An unknown name gives false, so LConfig::SetValue looks up the type first.
bool LConfigValue::IsSimAffecting(const char* name) {
    Record* r = Find(name);
    return r && r->simAffecting;
}

const char* LConfigValue::GetSourceName(const char* name) {
    Record* r = Find(name);
    return r && r->source ? r->source->shortName : nullptr;
}

int LConfigValue::SetInt(const char* name, int value) {
    Record* r = FindTyped(name, TYPE_INT, "SetInt", "INT");
    if (!r) return 0;
    int* p = static_cast<int*>(r->address);
    int previous = *p;
    *p = value;
    return previous;
}

float LConfigValue::SetFloat(const char* name, float value) {
    Record* r = FindTyped(name, TYPE_FLOAT, "SetFloat", "FLOAT");
    if (!r) return 0.0f;
    float* p = static_cast<float*>(r->address);
    float previous = *p;
    *p = value;
    return previous;
}

// The old text is saved before the variable is overwritten. text must not be a pointer returned by
// an earlier call, as that buffer is rewritten before text is read.
const char* LConfigValue::SetString(const char* name, const char* text) {
    Record* r = FindTyped(name, TYPE_STRING, "SetString", "STRING");
    if (!r) return nullptr;
    LStr* p = static_cast<LStr*>(r->address);
    LStr& previous = PreviousValue();
    previous.Set(p->c_str());
    p->Set(text ? text : "");
    return previous.c_str();
}

int LConfigValue::GetInt(const char* name) {
    Record* r = FindTyped(name, TYPE_INT, "GetInt", "INT");
    return r ? *static_cast<int*>(r->address) : 0;
}

float LConfigValue::GetFloat(const char* name) {
    Record* r = FindTyped(name, TYPE_FLOAT, "GetFloat", "FLOAT");
    return r ? *static_cast<float*>(r->address) : 0.0f;
}

const char* LConfigValue::FormatValue(const char* name, LStr& out) {
    Record* r = Find(name);
    if (r) {
        // Large enough for the longest finite float: a sign, 39 digits, the point and 3 decimals
        // make 44 characters.
        char buffer[64];
        switch (r->type) {
            case TYPE_INT:
                snprintf(buffer, sizeof(buffer), "%d", *static_cast<int*>(r->address));
                out.Set(buffer);
                break;
            case TYPE_FLOAT:
                // No setlocale anywhere in the program: "%f" prints a full stop.
                snprintf(buffer, sizeof(buffer), "%.3f",
                         static_cast<double>(*static_cast<float*>(r->address)));
                out.Set(buffer);
                break;
            case TYPE_STRING:
                out.Set(static_cast<LStr*>(r->address)->c_str());
                break;
            default:
                break;
        }
    }
    return out.c_str();
}

// Names come bucket by bucket, in order of registration within one, so the sequence isn't sorted.
void LConfigValue::BeginIteration(Iterator& it) {
    it.bucket = 0;
    it.record = s_buckets[0];
    AdvanceBucket(s_buckets, it);
}

const char* LConfigValue::NextName(Iterator& it) {
    if (!it.record) return nullptr;
    const char* name = it.record->name;
    it.record = it.record->next;
    AdvanceBucket(s_buckets, it);
    return name;
}

// ---------------------------------------------------------------------------
// Clock functions

double LTimeSeconds() {
    // The frequency is read on every call, as the counter's owner may change it.
    const double now = static_cast<double>(plat::QueryPerformanceCounter()) /
                       static_cast<double>(plat::QueryPerformanceFrequency());
    // The first caller's own reading becomes the base, so its result is 0;
    // the guarded initialisation keeps two first callers from racing.
    static const double s_base = now;
    return now - s_base;
}

uint32_t LTimeMilliseconds() {
    const double ms = LTimeSeconds() * 1000.0;
    // Adding 0.5 before truncation rounds, so 1.6 becomes 2. The int64_t step keeps large values
    // in range for the conversion from double, and the final cast wraps at 2^32 milliseconds,
    // about 49.7 days.
    return static_cast<uint32_t>(static_cast<int64_t>(ms + 0.5));
}

void LGetLocalTime(LCalendarTime& out) {
    int64_t seconds = plat::GetWallClockSeconds();
    if (seconds < 0) seconds = 2147483647;
    plat::LocalTime t;
    if (!plat::GetLocalTime(seconds, t)) {
        out.sec = out.min = out.hour = out.mday = out.mon = out.year = out.wday = 0;
        return;
    }
    // Positional, so the order here has to follow the fields of LCalendarTime.
    out = {t.sec, t.min, t.hour, t.mday, t.mon, t.year, t.wday, t.yday, t.isdst};
}
