// The default effect of sprites, sprite batches, lines and rectangles:
// transformed vertices, vertex colour times the diffuse texture.
#include "common.fxh"

technique Screen <string Quarn3D_VertexFormat = "kPosRHWColorTex1";> {
    // Sprites face either way (billboards and glows wind counter-clockwise).
    pass P0 { CullMode = None; VertexShader = VS_Screen; PixelShader = PS_Screen; }
}
