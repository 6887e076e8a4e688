/*
 * Remembers which marker files were present at the last ProductExtensionsRead; until the first
 * read all three answers are false.
 */
#include "services/ProductExtensions.h"

#include "platform/PlatFiles.h"

namespace {

// Constant-initialised: the program reads them during static initialisation.
bool s_editor = false;
bool s_voiceChat = false;
bool s_hardCore = false;

bool MarkerFileExists(const char* name) {
    plat::FindData info;
    // A directory of that name does not count.
    return plat::GetFileInfo(name, info) && !info.isDirectory;
}

}  // namespace

void ProductExtensionsRead() {
    // Each read replaces all three flags, so a marker removed since turns its flag off.
    s_editor = MarkerFileExists("unsupportedextension_mapedit");
    s_voiceChat = MarkerFileExists("unsupportedextension_voicechat");
    s_hardCore = MarkerFileExists("hardcore");
}

bool ProductHasEditorExtension() { return s_editor; }
bool ProductHasVoiceChatExtension() { return s_voiceChat; }
bool ProductIsHardCore() { return s_hardCore; }
