#extension GL_EXT_shader_framebuffer_fetch : require
// The picture with its blur amount in alpha: how far each pixel's depth lies
// from the focus distance (texture 1, the oldest depth map, holds the depth
// in its first channel). The picture is read from the attachment itself:
// GL does not allow sampling a texture the pass renders into.
layout(binding = 1) uniform sampler2D depth;
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer BlurBlock { CinematicBlurUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) inout vec4 color;

void main() {
    float d = texture(depth, textureCoordinate).r;
    if (sorvenBool(u.invertDepth)) d = 1.0 - d;
    float amount = clamp(abs(d - u.focusDistance) * 4.0, 0.0, 1.0);
    color = vec4(color.rgb, amount);
}
