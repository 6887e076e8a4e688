// Screen geometry drawn only where the stencil buffer holds 1.
#include "common.fxh"

technique StencilTest <string Quarn3D_VertexFormat = "kPosRHWColorTex1";> {
    pass P0 {
        StencilEnable = true;
        StencilFunc = Equal;
        StencilPass = Keep;
        StencilRef = 1;
        VertexShader = VS_Screen;
        PixelShader = PS_Screen;
    }
}
