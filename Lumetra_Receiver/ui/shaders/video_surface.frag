#version 440
// YCbCr planes to RGB, then the picture effects in their fixed order:
// brightness, contrast around mid-grey, saturation by BT.709 luma, tint.
// PictureEffects::apply is the same arithmetic on the CPU.

layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    mat4 colorMatrix;
    vec4 tint;
    float qt_Opacity;
    float brightness;
    float contrast;
    float saturation;
};

layout(binding = 1) uniform sampler2D lumaPlane;
layout(binding = 2) uniform sampler2D blueDifferencePlane;
layout(binding = 3) uniform sampler2D redDifferencePlane;

void main()
{
    vec4 samples = vec4(texture(lumaPlane, texCoord).r, texture(blueDifferencePlane, texCoord).r,
                        texture(redDifferencePlane, texCoord).r, 1.0);
    vec3 color = clamp((colorMatrix * samples).rgb, 0.0, 1.0);
    color = (color + brightness - 0.5) * contrast + 0.5;
    float luma = dot(color, vec3(0.2126, 0.7152, 0.0722));
    color = clamp((luma + (color - luma) * saturation) * tint.rgb, 0.0, 1.0);
    fragColor = vec4(color * qt_Opacity, qt_Opacity);
}
