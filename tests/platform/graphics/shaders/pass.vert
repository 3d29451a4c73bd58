#version 150 core
in  vec2 aPos;
in  float aShade;
in  vec4 aColor;
out vec2 vUV;
out float vShade;
out vec4 vColor;
void main()
{
    vUV = aPos * 0.5 + 0.5;
    vShade = aShade;
    vColor = aColor;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
