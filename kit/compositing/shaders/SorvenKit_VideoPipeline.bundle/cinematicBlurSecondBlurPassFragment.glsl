// The two first-pass blurs combined into the final picture.
layout(binding = 0) uniform sampler2D vertical;
layout(binding = 1) uniform sampler2D diagonal;
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) out vec4 color;

void main() {
    vec4 a = texture(vertical, textureCoordinate);
    vec4 b = texture(diagonal, textureCoordinate);
    color = vec4(min(a.rgb, b.rgb) * 0.5 + (a.rgb + b.rgb) * 0.25, 1.0);
}
