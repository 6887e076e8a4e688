// Reader of one object definition file (".odf"): lines of key = value, with
// base files pulled in by #include. The entries come from the packed
// parameter database when it holds the file (ParameterPack.h), otherwise
// from the loose file and its includes, read through the item cache. Both
// give the same entries in the same order; the first occurrence of a key
// wins, so a file's own values beat those of the files it includes.
//
// Keys are lower-cased, so lookups ignore case. Values keep trailing blanks
// but never a carriage return of a CR LF line end. Numbers are read
// locale-free (a full stop is always the decimal point).
//
// Built in one step by the constructor, read-only afterwards; short-lived.
// Threads: the thread that opens it (the main thread while loading).
// State: read-only input to class records, the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LDynArray.h"
#include "core/LStr.h"
#include "services/OdfId.h"

struct Vector3;
class cLookup;

// Packed-database switches (registered with LConfigValue, sim-affecting).
extern int g_bUsePackFile;       // 1: take files from "db.pak" when it has them
extern int g_bGeneratePackFile;  // 1: write "db.pak" at start-up before loading it

// Receives what the parse of one file's text finds.
class OdfParseSink {
public:
    virtual ~OdfParseSink() = default;
    // Offsets from the start of the text; both name zero-terminated strings.
    virtual void OnKey(uint32_t keyOffset, uint32_t valueOffset) = 0;
    // The quoted name of an #include line (not terminated in the text).
    virtual void OnInclude(const char* name, uint32_t length) = 0;
};

class ParameterDB {
public:
    static constexpr int kBuckets = 64;
    static constexpr int kInitialEntries = 64;
    static constexpr int kMaxKey = 255;

    struct Entry {
        const char* m_text;  // the text the key and value lie in
        uint32_t m_keyOffset;
        uint32_t m_valueOffset;
        int32_t m_next;  // next entry of the same bucket, -1 at the end
    };

    explicit ParameterDB(const char* fileName);
    // Keeps the id and opens the file it names (ParameterDBFromOdfId).
    explicit ParameterDB(OdfId id);
    ~ParameterDB();
    ParameterDB(const ParameterDB&) = delete;
    ParameterDB& operator=(const ParameterDB&) = delete;

    // A new copy of the name the reader was opened with (delete[]).
    char* GetFileName() const;
    const char* FileName() const { return m_fileName.c_str(); }
    OdfId GetOdfId() const { return m_odfId; }
    int32_t EntryCount() const { return m_entries.Count(); }
    const Entry& EntryAt(int32_t i) const { return m_entries[i]; }
    int32_t GetScreenWidth() const { return m_screenWidth; }
    int32_t GetScreenHeight() const { return m_screenHeight; }

    // The raw value of a key (keys up to 255 characters), or null.
    const char* FindValue(const char* key) const;

    // Typed getters: true when the key is present (the output comes from
    // the file), false when absent (the output comes from the default).
    bool GetInt(const char* key, int32_t& out, int32_t def = 0) const;
    bool GetFloat(const char* key, float& out, float def = 0.0f) const;
    bool GetBool(const char* key, bool& out, bool def = false) const;
    // "x,y,z"; components that do not parse keep what out held.
    bool GetVector(const char* key, Vector3& out, const Vector3& def) const;
    // "x y z"; with colour, three integers each times 1/255.
    bool GetTriple(const char* key, Vector3& out, const Vector3& def, bool colour = false) const;
    bool GetIntPair(const char* key, int32_t out[2], const int32_t def[2]) const;
    // "x y width height" scaled from the file's layout size to the current
    // screen; absent: the default, or 0 0 128 32 without one (not scaled).
    bool GetRectValues(const char* key, float out[4], const float* def = nullptr) const;
    // The same for any rectangle type with x, y, width and height fields.
    template <typename Rect>
    bool GetRect(const char* key, Rect& out, const Rect* def = nullptr) const {
        float v[4] = {out.x, out.y, out.width, out.height};
        float d[4] = {0, 0, 0, 0};
        if (def) d[0] = def->x, d[1] = def->y, d[2] = def->width, d[3] = def->height;
        const bool present = GetRectValues(key, v, def ? d : nullptr);
        out.x = v[0], out.y = v[1], out.width = v[2], out.height = v[3];
        return present;
    }
    // The text between the first two double quotes, cut to size - 1.
    bool GetString(const char* key, char* buffer, int size, const char* def = nullptr) const;
    // A new copy (delete[]) of the quoted text or of the default; null when
    // neither is there.
    bool GetNewString(const char* key, char*& out, const char* def = nullptr) const;
    // Absent: def assigned when given, else out left alone.
    bool GetStdString(const char* key, std::string& out, const char* def = nullptr) const;
    bool GetOdfId(const char* key, OdfId& out, OdfId def = OdfId()) const;
    // Every quoted name's id, in order (0 for an unknown name).
    bool GetOdfIdList(const char* key, LDynArrayBase<OdfId>& out) const;
    bool GetStringList(const char* key, std::vector<std::string>& out,
                       const std::vector<std::string>* def = nullptr) const;
    // "default "a.odf" n "b.odf" m ...".
    bool GetLookup(const char* key, cLookup& out, const cLookup* def = nullptr) const;
    // The position of the value's first word in names (ended by an empty
    // entry or null), matched whole and with case.
    bool GetEnum(const char* key, int32_t& out, const char* const* names, int32_t def = 0) const;

    // The first present reader that has the key gives the value.
    static bool GetFloatFromEither(const ParameterDB* first, const ParameterDB* second, const char* key,
                                   float& out, float def = 0.0f);
    // The same, with a warning when neither has the key.
    static bool GetFloatFromEitherOrWarn(const ParameterDB* first, const ParameterDB* second, const char* key,
                                         float& out, float def = 0.0f);

    // Parses one file's text in place (length bytes and a zero after them):
    // CR LF becomes LF, continuation line feeds become blanks, line feeds
    // and key ends become zeros, keys are lower-cased. Bytes freed by
    // dropped carriage returns are zero-filled at the end, so the text keeps
    // its size. Reports every key and include to sink, in text order.
    static void ParseText(char* text, uint32_t length, OdfParseSink& sink);
    // Bucket of a lower-case key.
    static uint32_t BucketOf(const char* lowerKey);

    // The interface framework's current screen size, which GetRect scales
    // to; registered by the interface at start-up (null: no interface).
    static void SetInterfaceScreenSize(float* width, float* height);

    // Appends the entries of a packed file and of its includes (defined
    // with the pack).
    void AddPackedEntries(int32_t packIndex);

private:
    void Open();
    void ReadLooseFiles();
    void BuildIndex();
    void AddEntry(const char* text, uint32_t keyOffset, uint32_t valueOffset);
    // The value's text between its first two quotes; false without a pair.
    static bool QuotedText(const char* value, const char*& begin, uint32_t& length);

    LStr m_fileName;
    OdfId m_odfId;
    LDynArrayBase<char*> m_buffers;  // owned texts (loose files only)
    LDynArrayBase<Entry> m_entries;
    int32_t m_buckets[kBuckets];
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
};
