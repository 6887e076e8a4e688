#include "platform/PlatFloat.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define PLAT_HAVE_MXCSR 1
#else
#define PLAT_HAVE_MXCSR 0
#endif

namespace plat {

uint32_t GetFloatControl() {
#if PLAT_HAVE_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void SetFloatControlRaw(uint32_t value) {
#if PLAT_HAVE_MXCSR
    _mm_setcsr(value);
#else
    (void)value;
#endif
}

void SetFloatControl() {
#if PLAT_HAVE_MXCSR
    // Rounding control 00 is round to nearest; FZ and DAZ off.
    _mm_setcsr(_mm_getcsr() & ~kFloatControlMask);
#endif
}

bool IsFloatControlPinned() { return (GetFloatControl() & kFloatControlMask) == 0; }

}  // namespace plat
