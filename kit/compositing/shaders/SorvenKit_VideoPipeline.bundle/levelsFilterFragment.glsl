#extension GL_EXT_shader_framebuffer_fetch : require
// Input black point (shadows), white point (highlights) and gamma
// (midtones, above 1 brightens), per channel.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { LevelsFilterUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    vec3 range = max(u.highlights - u.shadows, vec3(1.0 / 255.0));
    vec3 level = clamp((color.rgb - u.shadows) / range, 0.0, 1.0);
    color = vec4(pow(level, 1.0 / max(u.midtones, vec3(0.001))), color.a);
}
