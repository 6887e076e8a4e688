// The sound table's record ("dbsound.csv"). Read by the data-definition
// parser at start-up and compiled into the audio code, so both agree on the
// layout; the order of the fields is the one the sound code reads.
#pragma once

#include "core/LDataClassDecl.h"

// Which of the player's volume levels scales a 2D instance.
ENUM eSoundVolumeType {
    kSoundVolumeType_None,
    kSoundVolumeType_Music,
    kSoundVolumeType_Voice,
    kSoundVolumeType_Effects,
    kSoundVolumeType_Interface,
};

DATACLASS(DbSoundInfo)
    char* fileName;                  // ".wav"; streamed sounds use the ".ogg" of the same name
    float volume;                    // 0 to 1
    bool looping;
    int32 maxInstances;              // live instances allowed at once
    USER int32 spare0;
    USER int32 spare1;
    USER int32 spare2;
    float minDistance;               // 3D instances
    float maxDistance;
    enum eSoundVolumeType volumeType;
    float fadeTime;                  // seconds
    USER int32 instanceCount;        // kept by the sound code
    USER int32 spare3;
ENDCLASS

#include "core/LDataClassDeclEnd.h"
