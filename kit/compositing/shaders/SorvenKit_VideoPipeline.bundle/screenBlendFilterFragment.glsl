#extension GL_EXT_shader_framebuffer_fetch : require
// Screen blend of a premultiplied picture over the target.
layout(binding = 0) uniform sampler2D overlay;
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    vec4 top = texture(overlay, textureCoordinate);
    vec3 screened = 1.0 - (1.0 - color.rgb) * (1.0 - top.rgb);
    color = vec4(mix(color.rgb, screened, top.a), color.a);
}
