// The whole target (vertex buffer 0, bound once per pass), to clip space.
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer ViewBlock { VertexUniforms view; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexFrameRectangle) readonly buffer FrameBlock { TextureVertex frameVertices[]; };
layout(location = 0) out vec2 textureCoordinate;

void main() {
    TextureVertex v = frameVertices[gl_VertexID];
    gl_Position = view.viewMatrix * vec4(v.position, 0.0, 1.0);
    textureCoordinate = v.textureCoordinate;
}
