#version 150
// Feedback: this pass samples its own output of the previous frame (Buffer0, as it is pass 0)
// and fades it, so the moving dot leaves a trail. Declaring Buffer0 is what gives pass 0 its
// pair of off-screen buffers.
// Load it:  shader 0 examples/feedback/feedback.glsl   then   render start
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer0;   // pass 0's output, one frame old when read by pass 0 itself

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float t = seconds();
    vec2 dot = vec2(0.5) + 0.35 * vec2(cos(t * 1.3), sin(t * 2.1));
    float spot = smoothstep(0.03, 0.02, distance(uv, dot));
    vec3 previous = texture(Buffer0, uv).rgb * 0.97;
    gl_FragColor = vec4(max(previous, vec3(spot, spot * 0.6, 1.0 - spot) * spot), 1.0);
}
