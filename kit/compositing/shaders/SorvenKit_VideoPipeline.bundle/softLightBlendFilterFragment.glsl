#extension GL_EXT_shader_framebuffer_fetch : require
// Soft-light blend of a premultiplied picture over the target.
layout(binding = 0) uniform sampler2D overlay;
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    vec4 top = texture(overlay, textureCoordinate);
    vec3 s = top.a > 0.0 ? top.rgb / top.a : vec3(0.5);
    vec3 d = color.rgb;
    vec3 dark = d - (1.0 - 2.0 * s) * d * (1.0 - d);
    vec3 g = mix(((16.0 * d - 12.0) * d + 4.0) * d, sqrt(d), step(0.25, d));
    vec3 light = d + (2.0 * s - 1.0) * (g - d);
    color = vec4(mix(d, mix(dark, light, step(0.5, s)), top.a), color.a);
}
