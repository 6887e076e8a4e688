// The sound, music and sound-group tables: named rows read from
// "dbsound.csv", "dbmusic.csv" and "dbsoundgroups.csv" against the record
// layouts of their data-definition headers. Names ignore letter case.
// Threads: built on the main thread at start-up, read-only afterwards (the
// sound code alone keeps a sound row's instance count, on the main thread).
#pragma once

#include "../../data/DbMusicDefs.h"
#include "../../data/DbSoundDefs.h"
#include "../../data/DbSoundGroupDefs.h"
#include "core/LDatabase.h"

namespace DbDefHeaders {
// Registers the record types of the three headers; a missing one is logged.
void ReadAllHeaders();
}  // namespace DbDefHeaders

class DbSoundTable : public LDatabaseTyped<DbSoundInfo> {
public:
    DbSoundTable();
    ~DbSoundTable() override;
    // The named row, or (logged "%s not found") the default record; never null.
    DbSoundInfo* Find(const char* name);
    DbSoundInfo* GetDefaultRecord() { return &m_default; }

private:
    DbSoundInfo m_default{};
};

class DbMusicTable : public LDatabaseTyped<DbMusicInfo> {
public:
    DbMusicTable() : LDatabaseTyped<DbMusicInfo>("DbMusic", "DbMusicInfo", 1024) {}
};

class DbSoundGroupTable : public LDatabaseTyped<DbSoundGroupInfo> {
public:
    DbSoundGroupTable() : LDatabaseTyped<DbSoundGroupInfo>("DbSoundGroup", "DbSoundGroupInfo", 1024) {}
};

extern DbSoundTable* g_pSoundTable;
extern DbMusicTable* g_pMusicTable;
extern DbSoundGroupTable* g_pSoundGroupTable;

// The game-side opening's two steps, and the program close's.
void SoundTablesCreate();
void SoundTablesLoad();
void SoundTablesDestroy();
