#extension GL_EXT_shader_framebuffer_fetch : require
// A premultiplied picture laid over the target.
layout(binding = 0) uniform sampler2D overlay;
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    vec4 top = texture(overlay, textureCoordinate);
    color = vec4(top.rgb + color.rgb * (1.0 - top.a), color.a);
}
