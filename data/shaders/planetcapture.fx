// A planet being captured: the lit surface pulsing towards the capturing
// team's colour.
#include "common.fxh"

glsl {
vec4 PS_Capture() {
    vec4 c = PS_Lit();
    float pulse = 0.5 + 0.5 * sin(ElapsedTime * 4.0);
    c.rgb = mix(c.rgb, MaterialEmissive.rgb, 0.35 * pulse);
    return c;
}
}

technique Capture <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 1;
                   string Quarn3D_VertexFormat = "kPosNormTex1";> {
    pass P0 { VertexShader = VS_Mesh; PixelShader = PS_Capture; }
}
