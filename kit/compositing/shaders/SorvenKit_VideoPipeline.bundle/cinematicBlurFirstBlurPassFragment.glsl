// Two directional blurs of the masked picture, each scaled by the pixel's
// blur amount: vertical into attachment 0, diagonal into attachment 1.
layout(binding = 0) uniform sampler2D masked;
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer BlurBlock { CinematicBlurUniforms u; };
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) out vec4 vertical;
layout(location = 1) out vec4 diagonal;

vec4 blur(vec2 direction) {
    float amount = texture(masked, textureCoordinate).a;
    vec4 sum = vec4(0.0);
    for (int i = -6; i <= 6; ++i) sum += texture(masked, textureCoordinate + direction * amount * float(i));
    return sum / 13.0;
}

void main() {
    vertical = blur(u.verticalBlurDirection);
    diagonal = blur(u.diagonalBlurDirection);
}
