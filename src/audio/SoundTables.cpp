/*
 * Creates, fills and destroys the global tables of sounds, music and sound groups.
 * SoundTablesCreate must run before SoundTablesLoad, which skips a table that does not exist and
 * reads the others from CSV files. Sound lookups by name fall back to a silent default record
 * instead of null. SoundTablesDestroy resets the pointers, so the tables can be created again.
 */
#include "audio/SoundTables.h"

#include "core/LDefHeader.h"
#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LLog.h"
#include "core/LSymbolTable.h"
#include "audio/Audio.h"

DbSoundTable* g_pSoundTable = nullptr;
DbMusicTable* g_pMusicTable = nullptr;
DbSoundGroupTable* g_pSoundGroupTable = nullptr;

namespace {
char kBlankFile[] = "VX_Blankfile.wav";
}

void DbDefHeaders::ReadAllHeaders() {
    for (const char* header : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"}) {
        if (!g_pDataFileSystem || !g_pDataFileSystem->FindFileByPath(header)) {
            LLOG(LogDefaultSource(), LOG_WARN, "DbDefHeaders::ReadAllHeaders: can't find header: %s\n",
                 header);
            // A missing header is only logged, and the remaining ones are still read.
            continue;
        }
        // Declared before the parser, which is given its address, so it is destroyed after it.
        LSymbolTableUVal scratch(101, 0);
        LHandParser parser;
        parser.SetDefinitionTable(&scratch);
        LHandParserDb::ReadHeaderFile(parser, header);
    }
}

DbSoundTable::DbSoundTable() : LDatabaseTyped<DbSoundInfo>("DbSound", "DbSoundInfo", 1024) {
    m_default.fileName = kBlankFile;
    m_default.volume = 0.0f;
    m_default.looping = false;
    m_default.maxInstances = 0;
    m_default.minDistance = 1.0f;
    m_default.maxDistance = 1.0f;
    m_default.volumeType = kSoundVolumeType_Effects;
    m_default.fadeTime = 1.0f;
}

DbSoundTable::~DbSoundTable() { m_default = DbSoundInfo{}; }

// Never returns null. Each miss, a null name included, yields the same m_default, so a write
// through that pointer would show up in later misses.
DbSoundInfo* DbSoundTable::Find(const char* name) {
    DbSoundInfo* record = name ? LDatabaseTyped<DbSoundInfo>::Find(name) : nullptr;
    if (record) return record;
    LLOG(LogDefaultSource(), LOG_WARN, "%s not found", name ? name : "(null)");
    return &m_default;
}

// Creates only what is missing, so a second call keeps the existing tables and their rows.
void SoundTablesCreate() {
    if (!g_pSoundTable) g_pSoundTable = new DbSoundTable;
    if (!g_pMusicTable) g_pMusicTable = new DbMusicTable;
    if (!g_pSoundGroupTable) g_pSoundGroupTable = new DbSoundGroupTable;
}

namespace {

// A table's own file, then the build's generated rows when it wrote them.
template <typename Table>
void ReadTable(Table* table, const char* file, const char* generated) {
    if (!table) return;
    const char* names[2] = {file, generated};
    // The generated file is optional: both names are in the array, and a count of 1 leaves the
    // second unread.
    const bool more = g_pDataFileSystem && g_pDataFileSystem->FindFileByPath(generated);
    table->ReadCsvSetFromFilenameArray(names, more ? 2 : 1, table->GetRecordClass());
}

}  // namespace

void SoundTablesLoad() {
    // The captains' voice sets are written by the build beside the tables.
    ReadTable(g_pSoundTable, "dbsound.csv", "dbvoices.csv");
    if (g_pMusicTable) g_pMusicTable->ReadCsvSetFromFilename("dbmusic.csv", g_pMusicTable->GetRecordClass());
    ReadTable(g_pSoundGroupTable, "dbsoundgroups.csv", "dbvoicegroups.csv");
    LLOG(LogAudio(), LOG_LOG, "Sound tables loaded: %d sounds, %d music tracks, %d sound groups\n",
         g_pSoundTable ? g_pSoundTable->GetCount() : 0, g_pMusicTable ? g_pMusicTable->GetCount() : 0,
         g_pSoundGroupTable ? g_pSoundGroupTable->GetCount() : 0);
}

void SoundTablesDestroy() {
    delete g_pSoundGroupTable;
    g_pSoundGroupTable = nullptr;
    delete g_pMusicTable;
    g_pMusicTable = nullptr;
    delete g_pSoundTable;
    g_pSoundTable = nullptr;
}
