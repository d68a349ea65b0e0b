// The whole target (vertex buffer 0) in one colour (vertex buffer 2).
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer ViewBlock { VertexUniforms view; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexFrameRectangle) readonly buffer FrameBlock { TextureVertex frameVertices[]; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexVertices) readonly buffer ColorBlock { vec4 fillColor; };
layout(location = 0) out vec4 vertexColor;

void main() {
    gl_Position = view.viewMatrix * vec4(frameVertices[gl_VertexID].position, 0.0, 1.0);
    vertexColor = fillColor;
}
