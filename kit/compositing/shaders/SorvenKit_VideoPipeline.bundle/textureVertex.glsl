// The per-draw strip (vertex buffer 2) in target pixels, to clip space.
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer ViewBlock { VertexUniforms view; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexVertices) readonly buffer DrawBlock { TextureVertex drawVertices[]; };
layout(location = 0) out vec2 textureCoordinate;

void main() {
    TextureVertex v = drawVertices[gl_VertexID];
    gl_Position = view.viewMatrix * vec4(v.position, 0.0, 1.0);
    textureCoordinate = v.textureCoordinate;
}
