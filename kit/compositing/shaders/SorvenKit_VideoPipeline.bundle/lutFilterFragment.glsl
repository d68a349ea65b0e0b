#extension GL_EXT_shader_framebuffer_fetch : require
// A 64-level colour cube laid out as 8 x 8 tiles of 64 x 64 texels
// (512 x 512): blue picks the tile (row-major from the top left), red the
// column and green the row inside it. Two neighbouring blue tiles are mixed.
layout(binding = 0) uniform sampler2D lookupTable;
layout(std430, binding = fragmentBufferBindingBase + fragmentIndexUniforms) readonly buffer FilterBlock { LUTFilterUniforms u; };

vec2 tileCoordinate(float tile, vec2 redGreen) {
    vec2 origin = vec2(mod(tile, 8.0), floor(tile / 8.0)) * 64.0;
    return (origin + 0.5 + redGreen * 63.0) / 512.0;
}
layout(location = 0) in vec2 textureCoordinate;
// What the target already holds, replaced by the filtered colour.
layout(location = 0) inout vec4 color;

void main() {
    if (textureSize(lookupTable, 0).x < 2) return;  // no table bound: unchanged
    vec3 c = clamp(color.rgb, 0.0, 1.0);
    float blue = c.b * 63.0;
    float low = floor(blue);
    float high = min(low + 1.0, 63.0);
    vec3 a = texture(lookupTable, tileCoordinate(low, c.rg)).rgb;
    vec3 b = texture(lookupTable, tileCoordinate(high, c.rg)).rgb;
    vec3 looked = mix(a, b, blue - low);
    color = vec4(mix(color.rgb, looked, u.intensity), color.a);
}
