// The marker files in the working directory that unlock the map editor and
// voice chat and turn on hard-core mode.
// Threads: main thread only.
// State: process state, read when the program starts; the same for the run.
#pragma once

// Reads the three marker files ("unsupportedextension_mapedit",
// "unsupportedextension_voicechat", "hardcore") again.
void ProductExtensionsRead();
bool ProductHasEditorExtension();
bool ProductHasVoiceChatExtension();
bool ProductIsHardCore();
