// Lit mesh surfaces: a diffuse texture lit by up to eight lights (layers: BUMP).
#define BUMP
#include "common.fxh"

technique Lit <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 1;
               string Quarn3D_VertexFormat = "kPosNormTex1ST";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Lit; }
}
