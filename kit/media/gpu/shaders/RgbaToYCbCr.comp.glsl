// RGBA frame to the two planes of a full-range bi-planar 4:2:0 picture.
// Texture 0: the RGBA source; image 1: the luma plane (r8); image 2: the
// interleaved CbCr plane (rg8, half the size rounded up). One thread per
// source pixel: each writes its luma sample, and the thread of the top-left
// pixel of every 2x2 block writes the block's chroma from the block's mean
// colour (an odd last row or column repeats its edge pixel). The matrix
// coefficients (yR .. crB) are put in front of this source by the program
// that builds the kernel.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D rgbaTexture;
layout(binding = 1, r8) writeonly uniform image2D yTexture;
layout(binding = 2, rg8) writeonly uniform image2D cbCrTexture;

void main() {
    ivec2 size = textureSize(rgbaTexture, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec3 c = texelFetch(rgbaTexture, p, 0).rgb;
    imageStore(yTexture, p, vec4((RGB_TO_YCBCR * c).x, 0.0, 0.0, 1.0));
    if ((p.x & 1) != 0 || (p.y & 1) != 0) return;
    ivec2 q = min(p + ivec2(1), size - ivec2(1));
    vec3 mean = (c + texelFetch(rgbaTexture, ivec2(q.x, p.y), 0).rgb + texelFetch(rgbaTexture, ivec2(p.x, q.y), 0).rgb +
                 texelFetch(rgbaTexture, q, 0).rgb) * 0.25;
    vec3 ycbcr = RGB_TO_YCBCR * mean + YCBCR_OFFSET;
    imageStore(cbCrTexture, p / 2, vec4(ycbcr.y, ycbcr.z, 0.0, 1.0));
}
