/*
 * Turns one object definition file and the files it includes into an index of keys, and converts
 * values when a getter asks. Open takes the entries from the parameter pack or, failing that, has
 * ReadLooseFiles parse the text; BuildIndex then links them into hash chains that FindValue walks
 * for the typed getters. Entries point into the text, so loose buffers live until the destructor.
 * Loose keys and lookups are both lower-cased, the first entry of a key wins, and a getter's
 * result tells whether the key exists, not whether its value could be read.
 */
#include "services/ParameterDB.h"

#include <cstring>

#include "core/LConfigValue.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "platform/PlatLocale.h"
#include "core/Vector3.h"
#include "services/ParameterPack.h"
#include "services/cLookup.h"

LCONFIG_DEFINE_INT(g_bUsePackFile, 1, true);
LCONFIG_DEFINE_INT(g_bGeneratePackFile, 0, true);

namespace {

// Read through the pointer at each use, so a change of screen size takes effect without another
// call; the two floats must outlive the readers. Null counts as a size of 0.
float* s_screenWidth = nullptr;
float* s_screenHeight = nullptr;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The loose-file source: collects one file's entries and includes.
class LooseSink : public OdfParseSink {
public:
    LooseSink(ParameterDB& db, const char* text, std::vector<std::string>& includes,
              void (*add)(ParameterDB&, const char*, uint32_t, uint32_t))
        : m_db(db), m_text(text), m_includes(includes), m_add(add) {}
    void OnKey(uint32_t keyOffset, uint32_t valueOffset) override {
        m_add(m_db, m_text, keyOffset, valueOffset);
    }
    void OnInclude(const char* name, uint32_t length) override { m_includes.emplace_back(name, length); }

private:
    ParameterDB& m_db;
    const char* m_text;
    std::vector<std::string>& m_includes;
    void (*m_add)(ParameterDB&, const char*, uint32_t, uint32_t);
};

std::string LowerCopy(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// Numbers the way the C conversions read them, locale-free. Each returns
// false (out untouched) when no number starts at p.
template <typename T>
bool ReadNumber(const char*& p, T& out, T (*parse)(const char*, const char**)) {
    const char* end = p;
    const T v = parse(p, &end);
    if (end == p) return false;
    out = v;
    p = end;
    return true;
}

bool ReadDouble(const char*& p, double& out) { return ReadNumber(p, out, plat::ParseDouble); }
bool ReadInt(const char*& p, int32_t& out) { return ReadNumber(p, out, plat::ParseInt); }

}  // namespace

// --- parse ---

void ParameterDB::ParseText(char* text, uint32_t length, OdfParseSink& sink) {
    // CR LF line ends lose their CR; a line feed followed by a blank or a
    // tab continues the line.
    uint32_t w = 0;
    // Compacts the text in place, which works because w never passes r. A line feed followed by a
    // tab becomes a blank and the tab stays, so the two lines parse as one.
    for (uint32_t r = 0; r < length; ++r) {
        const char c = text[r];
        if (c == '\r' && (r + 1 == length || text[r + 1] == '\n')) continue;
        if (c == '\n' && r + 1 < length && IsBlank(text[r + 1]))
            text[w++] = ' ';
        else
            text[w++] = c;
    }
    // Clears the tail left by dropped characters, which also ends the last line. When nothing was
    // dropped, that end is the zero the caller must have put at text[length].
    for (uint32_t i = w; i < length; ++i) text[i] = '\0';
    const uint32_t n = w;

    uint32_t start = 0;
    while (start < n) {
        uint32_t end = start;
        while (end < n && text[end] != '\n') ++end;
        // A value has no stored length; this zero is what ends it.
        if (end < n) text[end] = '\0';

        static const char kInclude[] = "#include";
        bool isInclude = end - start >= 8;
        for (int i = 0; isInclude && i < 8; ++i) isInclude = LowerAscii(text[start + i]) == kInclude[i];
        if (isInclude) {
            uint32_t q1 = start + 8;
            while (q1 < end && text[q1] != '"') ++q1;
            uint32_t q2 = q1 + 1;
            while (q2 < end && text[q2] != '"') ++q2;
            // Both quotes must be on the line, or the include is dropped; for #include "base.odf"
            // the sink gets base.odf and 8.
            if (q1 < end && q2 < end) sink.OnInclude(text + q1 + 1, q2 - q1 - 1);
        } else {
            uint32_t eq = start;
            while (eq < end && text[eq] != '=') ++eq;
            if (eq < end) {
                // In "MaxHealth = 250" the key ends at 9, the sign is at 10 and the value starts
                // at 12; the entry becomes maxhealth with the value 250. A line without a sign
                // adds nothing.
                uint32_t keyEnd = eq;
                while (keyEnd > start && IsBlank(text[keyEnd - 1])) --keyEnd;
                for (uint32_t i = start; i < keyEnd; ++i) text[i] = LowerAscii(text[i]);
                // keyEnd is at most eq, so the zero lands on a blank or on the equals sign and
                // never on the value.
                text[keyEnd] = '\0';
                uint32_t value = eq + 1;
                while (value < end && IsBlank(text[value])) ++value;
                sink.OnKey(start, value);
            }
        }
        start = end + 1;
    }
}

uint32_t ParameterDB::BucketOf(const char* lowerKey) {
    return LHashStringShiftXor(lowerKey) & (kBuckets - 1);
}

void ParameterDB::SetInterfaceScreenSize(float* width, float* height) {
    s_screenWidth = width;
    s_screenHeight = height;
}

// --- construction ---

ParameterDB::ParameterDB(const char* fileName) : m_fileName(fileName ? fileName : "") {
    m_odfId.SetName(fileName);
    Open();
}

ParameterDB::ParameterDB(OdfId id) : m_fileName(id.GetName()), m_odfId(id) { Open(); }

ParameterDB::~ParameterDB() {
    for (char* buffer : m_buffers) delete[] buffer;
    m_buffers.FreeStorage();
    m_entries.FreeStorage();
}

// Hands out a new copy that the caller must free with delete[].
char* ParameterDB::GetFileName() const {
    char* copy = new char[size_t(m_fileName.GetLength()) + 1];
    std::memcpy(copy, m_fileName.c_str(), size_t(m_fileName.GetLength()) + 1);
    return copy;
}

void ParameterDB::AddEntry(const char* text, uint32_t keyOffset, uint32_t valueOffset) {
    m_entries.Add(Entry{text, keyOffset, valueOffset, -1});
}

void ParameterDB::Open() {
    m_entries.SetCapacity(kInitialEntries);
    // -1 marks an empty bucket and the end of a chain; 0 is a valid entry number.
    for (int32_t& head : m_buckets) head = -1;

    const int32_t packed = ParameterPackFind(m_fileName.c_str());
    if (packed >= 0)
        AddPackedEntries(packed);
    else
        ReadLooseFiles();
    BuildIndex();

    const float currentWidth = s_screenWidth ? *s_screenWidth : 0.0f;
    const float currentHeight = s_screenHeight ? *s_screenHeight : 0.0f;
    // Needs the finished index. The current size is the default, so a file that names no layout
    // size counts as laid out for the screen as it is now.
    GetInt("screenWidth", m_screenWidth, static_cast<int32_t>(currentWidth));
    GetInt("screenHeight", m_screenHeight, static_cast<int32_t>(currentHeight));
    // The graphics engine, when it has a device: the interface's
    // current width follows the device's aspect at the interface's height,
    //   *s_screenWidth = deviceWidth * *s_screenHeight / deviceHeight;
    // to be called here once Quarn3D_GraphicsEngine exists.
}

void ParameterDB::ReadLooseFiles() {
    // Depth first, each file's includes in order; a file already read into
    // this reader (an include cycle or a shared base) is read once.
    std::vector<std::string> pending{m_fileName.c_str()};
    std::vector<std::string> done;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        const std::string lower = LowerCopy(name);
        bool seen = false;
        for (const std::string& d : done) seen = seen || d == lower;
        if (seen) continue;
        done.push_back(lower);

        GenericItem* item = ItemCacheGetItem(name.c_str());
        // A name the cache does not list is passed over without a message; what was read before it
        // stays.
        if (!item) continue;
        const uint32_t length = item->Size();
        char* text = new char[size_t(length) + 1];
        if (length) std::memcpy(text, item->Data(), length);
        text[length] = '\0';
        // The text is a copy because ParseText writes into it; the cached bytes may be handed out
        // again.
        item->Release();
        m_buffers.AddPointer(text);

        std::vector<std::string> includes;
        LooseSink sink(*this, text, includes,
                       [](ParameterDB& db, const char* t, uint32_t k, uint32_t v) { db.AddEntry(t, k, v); });
        ParseText(text, length, sink);
        // pending is a stack, so pushing in reverse takes the first include next. If A includes B
        // and C, and B includes D, the order is A, B, D, C.
        for (auto it = includes.rbegin(); it != includes.rend(); ++it) pending.push_back(*it);
    }
}

void ParameterDB::BuildIndex() {
    // Entries are linked in reading order and a later duplicate is left out, so a file overrides
    // what it includes, even when the include stands first in the text: health 100 in the file
    // beats health 200 in its base.
    for (int32_t i = 0; i < m_entries.Count(); ++i) {
        Entry& e = m_entries[i];
        const char* key = e.m_text + e.m_keyOffset;
        // link points into the entry array itself, so nothing may be added to m_entries during
        // this loop.
        int32_t* link = &m_buckets[BucketOf(key)];
        bool duplicate = false;
        while (*link >= 0) {
            const Entry& other = m_entries[*link];
            if (!std::strcmp(other.m_text + other.m_keyOffset, key)) {
                duplicate = true;
                break;
            }
            link = &m_entries[*link].m_next;
        }
        if (!duplicate) *link = i;
    }
}

// --- lookup ---

const char* ParameterDB::FindValue(const char* key) const {
    if (!key) return nullptr;
    char lower[kMaxKey + 1];
    size_t n = 0;
    for (; key[n]; ++n) {
        if (n >= static_cast<size_t>(kMaxKey)) return nullptr;
        lower[n] = LowerAscii(key[n]);
    }
    lower[n] = '\0';
    for (int32_t i = m_buckets[BucketOf(lower)]; i >= 0; i = m_entries[i].m_next) {
        const Entry& e = m_entries[i];
        if (!std::strcmp(e.m_text + e.m_keyOffset, lower)) return e.m_text + e.m_valueOffset;
    }
    return nullptr;
}

bool ParameterDB::QuotedText(const char* value, const char*& begin, uint32_t& length) {
    // Takes the first pair of quotes wherever it stands in the value. begin and length are set on
    // success alone, which GetNewString relies on, and the text is not ended by a zero.
    const char* open = std::strchr(value, '"');
    if (!open) return false;
    const char* close = std::strchr(open + 1, '"');
    if (!close) return false;
    begin = open + 1;
    length = static_cast<uint32_t>(close - begin);
    return true;
}

// --- typed getters ---

bool ParameterDB::GetInt(const char* key, int32_t& out, int32_t def) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    // The default covers a missing key alone; a key whose value is no number still returns true.
    out = plat::ParseInt(v);
    return true;
}

bool ParameterDB::GetFloat(const char* key, float& out, float def) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    out = static_cast<float>(plat::ParseDouble(v));
    return true;
}

bool ParameterDB::GetBool(const char* key, bool& out, bool def) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    // The word must be the whole value, upper or lower case alike; other text is read as a number,
    // where 2 gives true.
    if (EqualsNoCase(v, "true"))
        out = true;
    else if (EqualsNoCase(v, "false"))
        out = false;
    else
        out = plat::ParseInt(v) != 0;
    return true;
}

bool ParameterDB::GetVector(const char* key, Vector3& out, const Vector3& def) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    float* parts[3] = {&out.x, &out.y, &out.z};
    const char* p = v;
    // A part that can't be read ends the loop and the rest keep what out held, not def: "1,2" sets
    // x and y and leaves z. The comma must follow the number directly.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != ',') break;
            ++p;
        }
        double d = 0;
        if (!ReadDouble(p, d)) break;
        *parts[i] = static_cast<float>(d);
    }
    return true;
}

bool ParameterDB::GetTriple(const char* key, Vector3& out, const Vector3& def, bool colour) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    float* parts[3] = {&out.x, &out.y, &out.z};
    const char* p = v;
    for (int i = 0; i < 3; ++i) {
        // Parts are separated by white space here, which the number conversions skip. A colour is
        // given as whole numbers of 255ths: "255 0 51" becomes 1, 0 and 0.2.
        if (colour) {
            int32_t n = 0;
            if (!ReadInt(p, n)) break;
            *parts[i] = static_cast<float>(n * (1.0 / 255.0));
        } else {
            double d = 0;
            if (!ReadDouble(p, d)) break;
            *parts[i] = static_cast<float>(d);
        }
    }
    return true;
}

bool ParameterDB::GetIntPair(const char* key, int32_t out[2], const int32_t def[2]) const {
    const char* v = FindValue(key);
    if (!v) {
        if (def) out[0] = def[0], out[1] = def[1];
        return false;
    }
    const char* p = v;
    if (ReadInt(p, out[0])) ReadInt(p, out[1]);
    return true;
}

bool ParameterDB::GetRectValues(const char* key, float out[4], const float* def) const {
    const char* v = FindValue(key);
    if (!v) {
        static const float kNoDefault[4] = {0.0f, 0.0f, 128.0f, 32.0f};
        std::memcpy(out, def ? def : kNoDefault, sizeof(float) * 4);
        return false;
    }
    const char* p = v;
    for (int i = 0; i < 4; ++i) {
        double d = 0;
        if (!ReadDouble(p, d)) break;
        out[i] = static_cast<float>(d);
    }
    // A layout without a usable size, or no known screen, is not scaled.
    const float currentWidth = s_screenWidth ? *s_screenWidth : 0.0f;
    const float currentHeight = s_screenHeight ? *s_screenHeight : 0.0f;
    if (m_screenWidth <= 0 || m_screenHeight <= 0 || currentWidth <= 0.0f || currentHeight <= 0.0f)
        return true;
    if (float(m_screenWidth) == currentWidth && float(m_screenHeight) == currentHeight) return true;
    // A layout of 800 by 600 on a screen of 1600 by 900 gives 2 and 1.5, so 10 20 100 50 becomes
    // 20 30 200 75.
    const float sx = currentWidth / float(m_screenWidth);
    const float sy = currentHeight / float(m_screenHeight);
    out[0] *= sx;
    out[2] *= sx;
    out[1] *= sy;
    out[3] *= sy;
    return true;
}

bool ParameterDB::GetString(const char* key, char* buffer, int size, const char* def) const {
    if (!buffer || size <= 0) return FindValue(key) != nullptr;
    const char* v = FindValue(key);
    const char* begin = nullptr;
    uint32_t length = 0;
    if (v && QuotedText(v, begin, length)) {
        // Longer text is cut, not refused: a size of 32 keeps 31 characters and the zero.
        if (length > uint32_t(size - 1)) length = uint32_t(size - 1);
        std::memcpy(buffer, begin, length);
        buffer[length] = '\0';
        return true;
    }
    // Reached for a missing key and for a value without a closed pair of quotes; the second still
    // returns true, with the default in the buffer.
    const char* text = def ? def : "";
    size_t n = std::strlen(text);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return v != nullptr;
}

bool ParameterDB::GetNewString(const char* key, char*& out, const char* def) const {
    const char* v = FindValue(key);
    const char* begin = def;
    uint32_t length = def ? uint32_t(std::strlen(def)) : 0;
    const bool quoted = v && QuotedText(v, begin, length);
    if (!quoted && !def) {
        out = nullptr;
        return v != nullptr;
    }
    // The caller owns this array and frees it with delete[]; an earlier pointer in out is
    // overwritten.
    out = new char[size_t(length) + 1];
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return v != nullptr;
}

bool ParameterDB::GetStdString(const char* key, std::string& out, const char* def) const {
    const char* v = FindValue(key);
    const char* begin = nullptr;
    uint32_t length = 0;
    if (v && QuotedText(v, begin, length)) {
        out.assign(begin, length);
        return true;
    }
    if (def) out = def;
    return v != nullptr;
}

bool ParameterDB::GetOdfId(const char* key, OdfId& out, OdfId def) const {
    const char* v = FindValue(key);
    if (!v) {
        out = def;
        return false;
    }
    const char* begin = nullptr;
    uint32_t length = 0;
    if (!QuotedText(v, begin, length)) return true;  // no closing quote: unchanged
    char name[OdfId::kMaxName + 1];
    if (length > uint32_t(OdfId::kMaxName)) {
        // Too long a name gives id 0; cutting it could name another file.
        out.Set(0);
        return true;
    }
    std::memcpy(name, begin, length);
    name[length] = '\0';
    out.SetName(name);
    return true;
}

bool ParameterDB::GetOdfIdList(const char* key, LDynArrayBase<OdfId>& out) const {
    const char* v = FindValue(key);
    if (!v) return false;
    const char* p = v;
    const char* begin = nullptr;
    uint32_t length = 0;
    while (QuotedText(p, begin, length)) {
        OdfId id;
        if (length <= uint32_t(OdfId::kMaxName)) {
            char name[OdfId::kMaxName + 1];
            std::memcpy(name, begin, length);
            name[length] = '\0';
            id.SetName(name);
        }
        // An unknown or overlong name is added as id 0, so positions in the list match those in
        // the file. Earlier contents of out stay.
        out.Add(id);
        p = begin + length + 1;
    }
    return true;
}

bool ParameterDB::GetStringList(const char* key, std::vector<std::string>& out,
                                const std::vector<std::string>* def) const {
    const char* v = FindValue(key);
    if (!v) {
        // The default is appended like read values are; out is not cleared.
        if (def) out.insert(out.end(), def->begin(), def->end());
        return false;
    }
    const char* p = v;
    const char* begin = nullptr;
    uint32_t length = 0;
    while (QuotedText(p, begin, length)) {
        out.emplace_back(begin, length);
        p = begin + length + 1;
    }
    return true;
}

bool ParameterDB::GetLookup(const char* key, cLookup& out, const cLookup* def) const {
    const char* v = FindValue(key);
    if (!v) {
        if (def) out = *def;
        return false;
    }
    // The value opens with the default, followed by pairs: 1.0 "tank" 0.5 gives 0.5 for the id of
    // tank.odf and 1.0 as the default.
    out.SetDefault(static_cast<float>(plat::ParseDouble(v)));
    const char* p = v;
    const char* begin = nullptr;
    uint32_t length = 0;
    while (QuotedText(p, begin, length)) {
        p = begin + length + 1;
        OdfId id;
        if (length <= uint32_t(OdfId::kMaxName)) {
            char name[OdfId::kMaxName + 1];
            std::memcpy(name, begin, length);
            name[length] = '\0';
            id.SetName(name);
        }
        out.Insert(static_cast<int32_t>(id.Get()), static_cast<float>(plat::ParseDouble(p)));
    }
    return true;
}

bool ParameterDB::GetEnum(const char* key, int32_t& out, const char* const* names, int32_t def) const {
    const char* v = FindValue(key);
    // Set before the search, so an unlisted word returns true with def in out.
    out = def;
    if (!v) return false;
    size_t wordLength = 0;
    while (v[wordLength] && !IsSpace(v[wordLength])) ++wordLength;
    // names ends at a null pointer or an empty string. The lengths must agree too, and case
    // counts: with none and all listed, "all ships" gives 1.
    for (int32_t i = 0; names && names[i] && names[i][0]; ++i) {
        if (std::strlen(names[i]) == wordLength && !std::strncmp(names[i], v, wordLength)) {
            out = i;
            break;
        }
    }
    return true;
}

bool ParameterDB::GetFloatFromEither(const ParameterDB* first, const ParameterDB* second, const char* key,
                                     float& out, float def) {
    if (first && first->GetFloat(key, out, def)) return true;
    if (second && second->GetFloat(key, out, def)) return true;
    // Needed when both readers are null; otherwise a failed GetFloat has already stored def.
    out = def;
    return false;
}

bool ParameterDB::GetFloatFromEitherOrWarn(const ParameterDB* first, const ParameterDB* second,
                                           const char* key, float& out, float def) {
    if (GetFloatFromEither(first, second, key, out, def)) return true;
    // The file names can be printed when both readers exist; either may be null.
    if (first && second)
        LWARN("Couldn't find %s in either odf: %s or %s.\n", key, first->FileName(), second->FileName());
    else
        LWARN("Couldn't find %s in either odf\n", key);
    return false;
}
