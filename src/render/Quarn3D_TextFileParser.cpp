/*
 * Reads line-based text files into a database and leaves the meaning of ordinary lines to a
 * subclass's ParseLine. Both entry points set a name and an identity key, open the stream and hand
 * over to Run, which checks the optional header and then loops over the lines. An include line is
 * read by a child parser into the same database before the next line is taken. The token readers
 * share one cursor and one buffer, so each call continues where the last stopped and overwrites
 * its text.
 */
#include "render/Quarn3D_TextFileParser.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "platform/PlatLocale.h"
#include "render/Quarn3D_Log.h"
#include "scene/Quarn3D_SceneLink.h"

uint64_t Quarn3D_TextFileParser::s_lineCount = 0;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A name a data file may include: a data path, never absolute, never
// climbing out of the data folder.
bool IsSafeIncludeName(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        // Only a part of exactly two dots is refused: "a/../b" fails, "a/..b" passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

// Gives names that differ only in case or slash direction the same key; null becomes an empty one.
std::string LowerKey(const char* name) {
    std::string key = name ? name : "";
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\\') c = '/';
    }
    return key;
}

}  // namespace

Quarn3D_TextFileParser::Quarn3D_TextFileParser(ProgressCallback progress, const char* header)
    : m_progress(progress), m_header(header ? header : "") {}

bool Quarn3D_TextFileParser::FileExists(const char* fileName) {
    return fileName && g_pDataFileSystem && g_pDataFileSystem->FindFileByPath(fileName) != nullptr;
}

// Returns 0 once the lines have been read and 1 if the file is refused or can't be opened. Lines
// that ParseLine rejects don't change the result.
int Quarn3D_TextFileParser::Parse(Quarn3D_Database* database, const char* fileName) {
    Quarn3D_ParseTimer timer;
    Quarn3D_SelectParseLocale();
    m_database = database ? database : Quarn3D_Scene().globalDatabase;
    m_fileName = fileName ? fileName : "";
    if (m_progress) {
        char text[300];
        std::snprintf(text, sizeof(text), "Loading file: %s", m_fileName.c_str());
        m_progress(text);
    }
    // A data file is known by its entry; a disk file by its path.
    LFileSystem::File* entry =
        g_pDataFileSystem && fileName ? g_pDataFileSystem->FindFileByPath(fileName) : nullptr;
    // Keying by the entry's address makes different spellings that find the same entry count as
    // one file.
    if (entry) {
        char key[32];
        std::snprintf(key, sizeof(key), "entry:%p", static_cast<void*>(entry));
        m_key = key;
    } else {
        m_key = "path:" + LowerKey(fileName);
    }
    if (IsOpenInChain(m_key)) {
        Quarn3D_LogError("%s: already being read, the include is refused", m_fileName.c_str());
        return 1;
    }
    if (!fileName || m_stream.Open(fileName) != 0) {
        Quarn3D_LogError("%s: File not found\n", m_fileName.c_str());
        return 1;
    }
    return Run();
}

int Quarn3D_TextFileParser::ParseText(Quarn3D_Database* database, const char* text, size_t length,
                                      const char* name) {
    Quarn3D_ParseTimer timer;
    m_database = database ? database : Quarn3D_Scene().globalDatabase;
    m_fileName = name ? name : "";
    m_key = "text:" + LowerKey(name);
    m_stream.OpenText(text ? text : "", text ? length : 0, m_fileName.c_str());
    return Run();
}

int Quarn3D_TextFileParser::Run() {
    if (!m_header.empty()) {
        char* first = NextLine();
        // A file of nothing but comments is refused without a message.
        if (!first) {
            m_stream.Close();
            return 1;
        }
        // At most 12 characters are compared, so text after them on the header line is ignored.
        if (std::strncmp(first, m_header.c_str(), 12) != 0) {
            Quarn3D_LogError("%s: Invalid text file.\n", m_fileName.c_str());
            m_stream.Close();
            return 1;
        }
    }
    while (char* line = NextLine()) {
        ++s_lineCount;
        const char* first = NextToken();
        if (strncasecmp(first, "@include", 8) == 0) {
            char name[kTokenSize];
            // Copied because the token buffer is reused by the next NextToken call.
            std::snprintf(name, sizeof(name), "%s", NextToken());
            Include(name);
            continue;
        }
        // Looking for an include moved the cursor past the first token; this rewinds it so that
        // ParseLine sees the whole line.
        m_position = m_tokenStart = line;
        ParseLine(line);
    }
    OnEndOfFile();
    m_stream.Close();
    return 0;
}

void Quarn3D_TextFileParser::Include(const char* name) {
    if (!IsSafeIncludeName(name)) {
        Quarn3D_LogError("%s: include '%s' refused: not a data file name", m_fileName.c_str(), name);
        return;
    }
    if (m_depth + 1 >= kMaxIncludeDepth) {
        Quarn3D_LogError("%s: include '%s' refused: nested too deeply", m_fileName.c_str(), name);
        return;
    }
    if (!FileExists(name)) {
        Quarn3D_LogError("%s: File not found\n", name);
        return;
    }
    Quarn3D_TextFileParser* child = CreateChild();
    if (!child) return;
    // The parent link and depth must be set before Parse, which uses them to refuse loops and deep
    // nesting. The child's result is dropped, so a failed include doesn't stop this file.
    child->m_parent = this;
    child->m_depth = m_depth + 1;
    child->Parse(m_database, name);
    delete child;
}

// Looks at ancestors only, so one file may be included twice in a row but can't include itself,
// directly or through others.
bool Quarn3D_TextFileParser::IsOpenInChain(const std::string& key) const {
    for (const Quarn3D_TextFileParser* p = m_parent; p; p = p->m_parent)
        if (p->m_key == key) return true;
    return false;
}

// Skips comment lines but returns blank ones as empty strings. At the end the cursor becomes null,
// which makes NextToken return an empty token.
char* Quarn3D_TextFileParser::NextLine() {
    while (!m_stream.AtEnd()) {
        char* line = m_stream.ReadLine();
        if (!line) break;
        while (*line && IsSpace(*line)) ++line;
        if (*line == '#') continue;
        m_position = m_tokenStart = line;
        return line;
    }
    m_position = m_tokenStart = nullptr;
    return nullptr;
}

// One delimiter is consumed with each token: "a=5" gives "a" and "5", while "a = 5" gives an empty
// token between them. Characters beyond the buffer are dropped but still consumed.
const char* Quarn3D_TextFileParser::NextToken() {
    m_token[0] = '\0';
    if (!m_position) return m_token;
    m_tokenStart = m_position;
    char* p = m_position;
    while (*p && IsSpace(*p)) ++p;
    int n = 0;
    while (*p && !IsSpace(*p) && *p != '=') {
        if (n < kTokenSize - 1) m_token[n++] = *p;
        ++p;
    }
    m_token[n] = '\0';
    if (*p) ++p;
    m_position = p;
    return m_token;
}

int Quarn3D_TextFileParser::NextInt() { return plat::ParseInt(NextToken()); }

float Quarn3D_TextFileParser::NextFloat() { return static_cast<float>(plat::ParseDouble(NextToken())); }

// The pair must be a single token: "(3,4)" gives both values, but "(3, 4)" ends at the space, so y
// stays 0 and "4)" is left for the next read.
Vector2 Quarn3D_TextFileParser::NextVector2() {
    Vector2 v{0.0f, 0.0f};
    const char* p = NextToken();
    if (*p != '(') return v;
    const char* end = nullptr;
    const double x = plat::ParseDouble(p + 1, &end);
    if (end == p + 1) return v;
    v.x = static_cast<float>(x);
    p = end;
    if (*p != ',') return v;
    const char* start = p + 1;
    const double y = plat::ParseDouble(start, &end);
    if (end != start) v.y = static_cast<float>(y);
    return v;
}

Quarn3D_Color Quarn3D_TextFileParser::NextColor() {
    const char* p = NextToken();
    float c[3] = {0.0f, 0.0f, 0.0f};
    bool ok = *p == '(';
    if (ok) ++p;
    for (int i = 0; i < 3 && ok; ++i) {
        const char* end = nullptr;
        c[i] = static_cast<float>(plat::ParseDouble(p, &end));
        // Written as a negated range test so that NaN fails too. One bad part discards the whole
        // colour: "(0.5,2,0)" logs an error and gives white.
        if (end == p || !(c[i] >= 0.0f && c[i] <= 1.0f)) ok = false;
        p = end;
        if (ok && i < 2) {
            if (*p != ',')
                ok = false;
            else
                ++p;
        }
    }
    if (!ok) {
        Quarn3D_LogError("%s: Invalid color", m_fileName.c_str());
        return {1.0f, 1.0f, 1.0f};
    }
    return {c[0], c[1], c[2]};
}
