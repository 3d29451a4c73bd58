#version 150 core
uniform sampler2D TexMap;
uniform sampler2D TexBG;
uniform vec4 uTint;
uniform float uGain;
in vec2 vUV;
in float vShade;
in vec4 vColor;
out vec4 outColor;
void main()
{
    float m = texture(TexMap, vUV).r;
    vec4 bg = texture(TexBG, vUV);
    outColor = vec4(vColor.rgb * vShade * uGain + uTint.rgb * m + bg.rgb, 1.0);
}
