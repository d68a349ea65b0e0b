// The interleaved CbCr plane of a full-range 4:2:0 picture, drawn at half the
// RGBA frame's size rounded up: each fragment converts the mean colour of
// its 2x2 block (an odd last row or column repeats its edge pixel), as the
// compute kernel does. RGB_TO_YCBCR and YCBCR_OFFSET come in front of this
// source.
layout(binding = 0) uniform sampler2D rgbaTexture;
layout(location = 0) out vec4 chroma;

void main() {
    ivec2 size = textureSize(rgbaTexture, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    ivec2 q = min(p + ivec2(1), size - ivec2(1));
    vec3 mean = (texelFetch(rgbaTexture, p, 0).rgb + texelFetch(rgbaTexture, ivec2(q.x, p.y), 0).rgb +
                 texelFetch(rgbaTexture, ivec2(p.x, q.y), 0).rgb + texelFetch(rgbaTexture, q, 0).rgb) * 0.25;
    vec3 ycbcr = RGB_TO_YCBCR * mean + YCBCR_OFFSET;
    chroma = vec4(ycbcr.y, ycbcr.z, 0.0, 1.0);
}
