#extension GL_EXT_shader_framebuffer_fetch : require
// Hue turning with time, with a slow pulse of saturation.
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { float elapsed; };
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    float angle = mod(elapsed, 6.0) / 6.0 * 6.2831853;
    vec3 k = vec3(0.57735);
    float cosA = cos(angle);
    vec3 c = color.rgb;
    vec3 turned = c * cosA + cross(k, c) * sin(angle) + k * dot(k, c) * (1.0 - cosA);
    float luma = dot(turned, vec3(0.2126, 0.7152, 0.0722));
    float saturation = 1.3 + 0.3 * sin(elapsed * 3.1415927);
    color = vec4(clamp(mix(vec3(luma), turned, saturation), 0.0, 1.0), color.a);
}
