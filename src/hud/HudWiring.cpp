#include "hud/HudWiring.h"

#include "command/CommandDispatcher.h"
#include "hud/PopupPalette.h"
#include "object/GameObjectServices.h"
#include "services/UserProfile.h"

void InstallHudHooks() {
    // The palette is a display from the start: registered before the
    // interface loads.
    PopupPaletteImp& palette = GetPopupPalette();
    (void)palette;
    GetCommandPaletteHooks().issueCommand = [](int32_t kind, const Vector3* point, GameObject* target,
                                               int32_t param, int32_t receiver, bool skipFocus) {
        return GetPopupPalette().IssueCommand(kind, point, target, param, receiver, skipFocus);
    };
    // A newly selected object closes the palette.
    GetGameObjectServices().closeCommandPalette = [] {
        GetPopupPalette().SetMenu(PopupPalette::MENU_CLOSED);
    };
    GetUserProfileHooks().paletteMode = [] { return GetPopupPalette().GetMode(); };
}
