/*
 * Answers from the sound tables and the item cache whether a weapon sound can play; the group
 * check puts members through the single-sound check in list order and stops at the first that
 * fails.
 */
#include "weapons/WeaponSounds.h"

#include "audio/SoundTables.h"
#include "services/OdfId.h"

bool WeaponSoundExists(const char* soundName) {
    if (!soundName || !g_pSoundTable) return false;
    const DbSoundInfo* info = g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(soundName);
    return info && info->fileName && ItemCacheHasFile(info->fileName);
}

const char* WeaponSoundGroupMissingMember(const char* groupName, bool fileName) {
    if (!groupName || !g_pSoundGroupTable) return nullptr;
    const DbSoundGroupInfo* group = g_pSoundGroupTable->LDatabaseTyped<DbSoundGroupInfo>::Find(groupName);
    if (!group) return nullptr;
    for (int32_t i = 0; i < group->sounds.Count(); ++i) {
        const char* member = group->sounds[i];
        if (WeaponSoundExists(member)) continue;
        // A null member comes back as "", because null already means that nothing is missing.
        if (!fileName || !member || !g_pSoundTable) return member ? member : "";
        const DbSoundInfo* info = g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(member);
        return info && info->fileName ? info->fileName : member;
    }
    return nullptr;
}
