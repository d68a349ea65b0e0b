#extension GL_EXT_shader_framebuffer_fetch : require
// Channel gains.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { RGBFilterUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() { color = vec4(clamp(color.rgb * u.rgb, 0.0, 1.0), color.a); }
