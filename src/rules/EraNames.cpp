/*
 * Picks a localization key by index; negative indexes and those above 3 share the last key.
 */
#include "rules/EraNames.h"

#include "services/Localized_Strings.h"

const char* GetEraDisplayName(int index) {
    static const char* const kKeys[5] = {"Qir", "Vym", "Zan", "GUI_ALL_ERAS", "GUI_ANY_LABEL"};
    return LocalizedText(kKeys[index >= 0 && index <= 3 ? index : 4]);
}
