// Coloured vertices (vertex buffer 2): a position and a colour, 32 bytes each.
struct ColorVertex {
    vec2 position;
    vec4 color;
};
layout(std430, binding = vertexBufferBindingBase + vertexIndexUniforms) readonly buffer ViewBlock { VertexUniforms view; };
layout(std430, binding = vertexBufferBindingBase + vertexIndexVertices) readonly buffer DrawBlock { ColorVertex drawVertices[]; };
layout(location = 0) out vec4 vertexColor;

void main() {
    ColorVertex v = drawVertices[gl_VertexID];
    gl_Position = view.viewMatrix * vec4(v.position, 0.0, 1.0);
    vertexColor = v.color;
}
