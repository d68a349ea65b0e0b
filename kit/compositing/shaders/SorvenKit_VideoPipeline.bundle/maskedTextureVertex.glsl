// A masked quad's strip (vertex buffer 2) with its mask coordinates.
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer ViewBlock { VertexUniforms view; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexVertices) readonly buffer DrawBlock { MaskedTextureVertex drawVertices[]; };
layout(location = 0) out vec2 textureCoordinate;
layout(location = 1) out vec2 maskTextureCoordinate;

void main() {
    MaskedTextureVertex v = drawVertices[gl_VertexID];
    gl_Position = view.viewMatrix * vec4(v.position, 0.0, 1.0);
    textureCoordinate = v.textureCoordinate;
    maskTextureCoordinate = v.maskTextureCoordinate;
}
