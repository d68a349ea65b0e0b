// One triangle that covers the whole target, made from the vertex index
// alone (vertices 0, 1, 2 of a three-vertex draw; no buffers bound).
void main() {
    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1), 0.0, 1.0);
}
