// Screen geometry that marks the stencil buffer with 1 and draws no colour.
#include "common.fxh"

technique StencilWrite <string Quarn3D_VertexFormat = "kPosRHWColorTex1";> {
    pass P0 {
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Replace;
        StencilRef = 1;
        ColorWriteEnable = 0;
        // Clear texels mark nothing: a mask's shape is its alpha.
        AlphaTestEnable = true;
        AlphaFunc = Greater;
        AlphaRef = 0;
        VertexShader = VS_Screen;
        PixelShader = PS_Screen;
    }
}
