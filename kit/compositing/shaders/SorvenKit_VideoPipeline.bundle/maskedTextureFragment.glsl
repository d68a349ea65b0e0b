// An overlay seen only where the person mask is empty: the mask's first
// channel is the person's coverage, so the overlay keeps what is left.
layout(binding = 0) uniform sampler2D picture;
layout(binding = 1) uniform sampler2D mask;
layout(location = 0) in vec2 textureCoordinate;
layout(location = 1) in vec2 maskTextureCoordinate;
layout(location = 0) out vec4 color;

void main() {
    float person = clamp(texture(mask, maskTextureCoordinate).r, 0.0, 1.0);
    color = texture(picture, textureCoordinate) * (1.0 - person);
}
