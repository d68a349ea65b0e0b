// The luma plane of a full-range 4:2:0 picture, drawn at the RGBA frame's
// size: each fragment converts the source pixel it covers. The matrix
// (RGB_TO_YCBCR) is put in front of this source by the program that builds
// the state, as for the compute kernel, whose arithmetic this repeats.
layout(binding = 0) uniform sampler2D rgbaTexture;
layout(location = 0) out vec4 luma;

void main() {
    vec3 c = texelFetch(rgbaTexture, ivec2(gl_FragCoord.xy), 0).rgb;
    luma = vec4((RGB_TO_YCBCR * c).x, 0.0, 0.0, 1.0);
}
