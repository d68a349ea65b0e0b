#extension GL_EXT_shader_framebuffer_fetch : require
// Contrast around mid grey: 1 unchanged.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { ContrastFilterUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() { color = vec4(clamp((color.rgb - 0.5) * u.contrast + 0.5, 0.0, 1.0), color.a); }
