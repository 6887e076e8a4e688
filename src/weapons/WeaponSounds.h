// What the weapon and ordnance class readers ask of the audio tables: a
// sound exists when the sound table has it and its file is in the item
// cache; a group is whole when every member exists.
// Threads: main thread (class records are read while a game opens).
#pragma once

// True when the sound table names the sound and its file is present.
bool WeaponSoundExists(const char* soundName);
// For a group of the sound-group table: the first member that is missing
// (its sound name, or its file name with fileName set), or null when every
// member exists or the table has no such group.
const char* WeaponSoundGroupMissingMember(const char* groupName, bool fileName = false);
