// The sound-group table's record ("dbsoundgroups.csv"): sounds that stand in
// for one another, by their names in the sound table.
#pragma once

#include "core/LDataClassDecl.h"

DATACLASS(DbSoundGroupInfo)
    LSizedArray<char*> sounds;
ENDCLASS

#include "core/LDataClassDeclEnd.h"
