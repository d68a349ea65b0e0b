// A full-range bi-planar picture to RGBA with the shared BT.709 matrix; the
// chroma plane is sampled at its own size.
layout(binding = 0) uniform sampler2D lumaPlane;
layout(binding = 1) uniform sampler2D chromaPlane;
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) out vec4 color;

void main() {
    vec3 ycbcr = vec3(texture(lumaPlane, textureCoordinate).r, texture(chromaPlane, textureCoordinate).rg);
    color = vec4(clamp(YCBCR_TO_RGB * (ycbcr - YCBCR_OFFSET), 0.0, 1.0), 1.0);
}
