// A full-range bi-planar picture to RGBA with the shared BT.709 matrix. The
// chroma plane is sampled at its own size, each pixel taking the sample of
// its own 2 x 2 block (the centre of the chroma texel it lies in): drawn 1:1
// and converted back by the 2 x 2 mean of the output kernel, a picture then
// keeps its chroma instead of being softened by every compositing pass.
layout(binding = 0) uniform sampler2D lumaPlane;
layout(binding = 1) uniform sampler2D chromaPlane;
layout(location = 0) in vec2 textureCoordinate;
layout(location = 0) out vec4 color;

void main() {
    vec2 chromaSize = vec2(textureSize(chromaPlane, 0));
    vec2 chromaCoordinate = (floor(textureCoordinate * chromaSize) + 0.5) / chromaSize;
    vec3 ycbcr = vec3(texture(lumaPlane, textureCoordinate).r, texture(chromaPlane, chromaCoordinate).rg);
    color = vec4(clamp(YCBCR_TO_RGB * (ycbcr - YCBCR_OFFSET), 0.0, 1.0), 1.0);
}
