// The display texts of the eras of the technology timeline, as the fleet
// files and the era display name them.
// Threads: main thread only. State: constant (the localized strings).
#pragma once

// The localized text of the era's display key: 0 "Qir", 1 "Vym", 2 "Zan",
// 3 "GUI_ALL_ERAS", any other "GUI_ANY_LABEL".
const char* GetEraDisplayName(int index);
