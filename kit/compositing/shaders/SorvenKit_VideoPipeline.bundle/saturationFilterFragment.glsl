#extension GL_EXT_shader_framebuffer_fetch : require
// Saturation around the BT.709 luma of each pixel: 0 grey, 1 unchanged.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { SaturationFilterUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    float luma = dot(color.rgb, vec3(0.2126, 0.7152, 0.0722));
    color = vec4(clamp(mix(vec3(luma), color.rgb, u.saturation), 0.0, 1.0), color.a);
}
