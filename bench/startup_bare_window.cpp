// The start-up benchmark's baseline: a bare program that opens the game's
// splash window through the platform layer and exits at once.
#include "platform/PlatWindow.h"

int main() {
    if (!plat::VideoAvailable()) return 1;
    plat::WindowHandle window =
        plat::CreatePopupWindow("PalisadeSplash", "Vantrell: Palisade", 800, 512, "palisade.bmp");
    if (!window) return 1;
    plat::DestroyWindow(window);
    plat::VideoShutdown();
    return 0;
}
