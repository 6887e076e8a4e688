// The music table's record ("dbmusic.csv"), read by the data-definition
// parser at start-up and compiled into the audio code.
#pragma once

#include "core/LDataClassDecl.h"

DATACLASS(DbMusicInfo)
    char* fileName;                  // the streamed music file
    float volume;                    // the level the track fades in to
    bool looping;
    USER int32 spare0;
    int32 extra;                     // copied into the race's track record
ENDCLASS

#include "core/LDataClassDeclEnd.h"
