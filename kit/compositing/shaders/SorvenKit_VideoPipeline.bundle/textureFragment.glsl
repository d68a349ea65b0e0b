// A premultiplied picture, sampled as it is.
layout(binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) out vec4 color;

void main() { color = texture(picture, textureCoordinate); }
