#version 150
// A glowing spot that follows the mouse; it flashes white on a click and turns blue while a
// button is held.
// Load it:  shader 0 examples/mouse/mouse.glsl   then   render start
#include "examples/common/glimmerbox.glsl"

in vec3 in_Position;
out vec2 clip;         // -1..1, the same space as the mouse position

void vert() {
    clip = in_Position.xy;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 aspect = vec2(resolution.x / resolution.y, 1.0);
    float d = length((clip - mouse) * aspect);
    vec3 colour = mix(vec3(1.0, 0.6, 0.2), vec3(0.2, 0.5, 1.0), mouseDown);
    colour = colour * 0.05 / max(d, 0.01) + vec3(mouseClick);
    gl_FragColor = vec4(colour, 1.0);
}
