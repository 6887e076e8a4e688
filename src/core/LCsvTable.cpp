/*
 * Loads rows of comma-separated text into a database of objects of one data class. ReadCsvDatabase
 * puts a stream on the parser and runs the table loop, which sorts lines into blanks, alias
 * directives, the end word and rows. A row's name is followed by its element values, which are
 * packed into a buffer reused from row to row and then inserted. Aliases live on the parser and
 * are cleared when a table finishes at the end of input or at its end word.
 */
#include "core/LCsvTable.h"

#include <cstring>
#include <memory>

#include "core/LDataClass.h"
#include "core/LDataClassPacker.h"
#include "core/LDatabase.h"
#include "core/LElementReader.h"
#include "core/LHandParser.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LTextFile.h"

namespace {

LogSource s_logDb("HandParserDb");

using Sev = LHandParser::Severity;

bool IsChar(const LUVal* token, int code) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == code;
}
// The text must be present as well, since ReadCsvTable builds a string from it.
bool IsWord(const LUVal* token) {
    return token && token->m_kind == LUVal::KIND_STRING && token->m_value.text;
}

// The mask can reach every bucket only while kAliasBuckets is a power of two.
uint32_t AliasBucket(const char* word) { return LHashStringNoCase(word) & (LHandParser::kAliasBuckets - 1); }

}  // namespace

// A word set twice, in whatever case, keeps one entry with the newer name.
void LHandParserDb::SetCsvAlias(LHandParser& parser, const char* word, const char* name) {
    LHandParser::Alias** link = &parser.m_aliases[AliasBucket(word)];
    for (; *link; link = &(*link)->m_next) {
        if ((*link)->m_word.EqualsNoCase(word)) {
            (*link)->m_name.Set(name);
            return;
        }
    }
    *link = new LHandParser::Alias{LStr(word), LStr(name), nullptr};
}

// The result points into the alias entry, so it is good only until that alias is set again or
// cleared.
const char* LHandParserDb::FindCsvAlias(const LHandParser& parser, const char* word) {
    if (!word) return nullptr;
    for (const LHandParser::Alias* a = parser.m_aliases[AliasBucket(word)]; a; a = a->m_next)
        if (a->m_word.EqualsNoCase(word)) return a->m_name.c_str();
    return nullptr;
}

void LHandParserDb::ClearCsvAliases(LHandParser& parser) {
    // The loop variable is a reference, so each bucket head ends up null and the table can be
    // filled again.
    for (LHandParser::Alias*& bucket : parser.m_aliases) {
        while (bucket) {
            LHandParser::Alias* next = bucket->m_next;
            delete bucket;
            bucket = next;
        }
    }
}

bool LHandParserDb::ReadDataClassObjCsv(LHandParser& parser, LDataClassPacker& packer) {
    const LDataClass* cls = packer.GetClass();
    if (!cls) return false;
    // Commas separate the values that are read, so none is expected after the last element that
    // isn't a user one. With elements A, user, B, user, last is 2 and the row reads "A,B". With
    // user elements only it stays -1 and nothing is read.
    int32_t last = -1;
    for (int32_t i = 0; i < cls->GetElementCount(); ++i)
        if (!cls->GetElement(i)->IsUser()) last = i;
    for (int32_t i = 0; i <= last; ++i) {
        const LDataClassElem& element = *cls->GetElement(i);
        if (element.IsUser()) continue;
        if (s_logDb.IsEnabled()) {
            char type[32];
            LLOG_LOG(s_logDb, "    ReadDataClassObjCsv: Element %s (type: %s)\n", element.m_name.c_str(),
                     element.TypeText(type, sizeof(type)));
        }
        // Checked before the element's reader runs, so a row with too few values gets a message of
        // its own.
        const LUVal* token = parser.PeekToken(0);
        if (!token || IsChar(token, kTokEol)) {
            parser.ParseError(Sev::SEV_SERIOUS, "Hit end-of-line prematurely in object definition\n");
            return false;
        }
        // The element's reader keeps the packer's current object: objects it
        // opens are closed again before it returns.
        if (!ReadDataElement(parser, packer, element)) return false;
        if (i < last && !parser.ExpectChar(',')) {
            parser.ParseError(Sev::SEV_SERIOUS, "Expected comma in object definition\n");
            return false;
        }
    }
    return true;
}

bool LHandParserDb::ReadCsvTable(LHandParser& parser, const LDataClass* cls, LDatabase& database,
                                 bool* endedEarly) {
    // The end word and the errors met inside the table set this to true, while running out of
    // input leaves it false.
    if (endedEarly) *endedEarly = false;
    if (!cls) return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCsvRowBuffer]);
    LDataClassPacker packer(buffer.get(), kCsvRowBuffer, cls);
    LUVal taken;
    // Each pass handles one line or directive. Leading commas are dropped first, so a line of
    // ",,," counts as blank.
    for (;;) {
        while (IsChar(parser.PeekToken(0), ',')) parser.TakeToken(taken);
        const LUVal* token = parser.PeekToken(0);
        if (!token) {
            ClearCsvAliases(parser);
            return true;
        }
        // Tested before rows, so ENDTABLE, in upper or lower case, can't serve as a row name.
        if (IsWord(token) && LStr(token->m_value.text).EqualsNoCase("ENDTABLE")) {
            parser.TakeToken(taken);
            ClearCsvAliases(parser);
            if (endedEarly) *endedEarly = true;
            return true;
        }
        if (IsChar(token, kTokEol)) {
            parser.TakeToken(taken);
            continue;
        }
        // A malformed directive is reported, and the loop goes on from the token where parsing
        // stopped.
        if (IsChar(token, '#')) {
            parser.TakeToken(taken);
            LStr word, name;
            if (parser.ExpectWord(&word, nullptr) && parser.ExpectChar('=') &&
                parser.ExpectWord(&name, nullptr))
                SetCsvAlias(parser, word.c_str(), name.c_str());
            else
                parser.ParseError(
                    Sev::SEV_SERIOUS,
                    "Failed to parse DbType ('#') directive.\nShould be in the form '# dbType = name'.");
            continue;
        }
        if (!IsWord(token)) {
            parser.ParseError(Sev::SEV_SERIOUS, "Unrecognized line inside TABLE!\n");
            if (endedEarly) *endedEarly = true;
            return false;
        }
        LStr name;
        parser.ExpectWord(&name, nullptr);
        if (!packer.Reset()) {
            parser.ParseError(Sev::SEV_SERIOUS,
                              "DATACLASS [%s] of %d bytes does not fit the %d-byte row buffer\n",
                              cls->m_name.c_str(), int(cls->GetSize()), kCsvRowBuffer);
            if (endedEarly) *endedEarly = true;
            return false;
        }
        {
            auto context = parser.PushContext("Reading table row: %s\n", name.c_str());
            LLOG_LOG(s_logDb, "\n  ReadCsvTable: Object %s\n", name.c_str());
            bool ok = true;
            if (!parser.ExpectChar(',')) {
                parser.ParseError(Sev::SEV_SERIOUS, "Expected comma after name in .csv row\n");
                ok = false;
            } else if (!ReadDataClassObjCsv(parser, packer)) {
                ok = false;
            } else if (parser.MoreTokens() && !parser.ExpectChar(kTokEol)) {
                // The end of input also ends the last row.
                parser.ParseError(Sev::SEV_SERIOUS, "Expected end-of-line in TABLE row\n");
                ok = false;
            }
            if (!ok) {
                if (endedEarly) *endedEarly = true;
                return false;
            }
        }
        // Cut first, then check: two long names with one prefix must not
        // both go in with the second unreachable.
        if (name.GetLength() > LDatabase::kNameSize - 1) {
            // The full name is kept for the message, as Truncate changes name itself.
            const LStr full(name);
            name.Truncate(LDatabase::kNameSize - 1);
            parser.ParseError(Sev::SEV_MINOR, "Object name [%s] too long\n, truncating to [%s]\n",
                              full.c_str(), name.c_str());
        }
        // A duplicate ends the table with a failure, but rows inserted before it stay in the
        // database.
        if (database.FindIndex(name.c_str()) >= 0) {
            parser.ParseError(Sev::SEV_SERIOUS, "Duplicate TABLE row name: %s\n", name.c_str());
            if (endedEarly) *endedEarly = true;
            return false;
        }
        // Inserting at the current count appends, so objects keep the order of their rows.
        database.InsertObj(database.GetCount(), name.c_str(), packer.GetBuffer(), packer.GetLength(), cls);
    }
}

bool LHandParserDb::ReadCsvDatabase(LHandParser& parser, LTextFile* stream, const LDataClass* cls,
                                    LDatabase& database) {
    if (!stream) return false;
    // Copied before the parser gets the stream, so the messages below don't depend on the stream
    // object any more.
    const LStr streamName(stream->GetName());
    if (!parser.PushStream(stream)) return false;
    auto context = parser.PushContext("Reading .csv file: %s\n", streamName.c_str());
    LLOG_LOG(s_logDb, "\n******************************\nReadCsvDatabase: Reading file %s, dataclass: %s\n",
             streamName.c_str(), cls ? cls->m_name.c_str() : "(none)");
    const bool result = ReadCsvTable(parser, cls, database);
    // A table that stopped before its stream did: the rest is dropped, so a
    // later read with this parser never resumes it.
    if (parser.GetCurrentStream() == stream) parser.CloseStream();
    return result;
}
