#extension GL_EXT_shader_framebuffer_fetch : require
// Luma tinted by the colour (soft-light style), mixed in by intensity.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { MonochromeFilterUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    float luma = dot(color.rgb, vec3(0.2126, 0.7152, 0.0722));
    vec3 tinted = mix(2.0 * luma * u.color, 1.0 - 2.0 * (1.0 - luma) * (1.0 - u.color), step(0.5, vec3(luma)));
    color = vec4(clamp(mix(color.rgb, tinted, u.intensity), 0.0, 1.0), color.a);
}
