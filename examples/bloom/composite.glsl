#version 150
// Pass 3 of the bloom chain: the scene plus its glow, mapped from bright floating-point values
// to the screen with a filmic curve. Hold a mouse button and move up to strengthen the glow.
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer0; // the scene
uniform sampler2D Buffer2; // its bright parts, blurred both ways

in vec3 in_Position;
out vec2 uv;

// A filmic curve: dark values stay, bright values roll off towards white instead of clipping.
vec3 tone_map(vec3 c) {
    return clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float strength = 1.6 + mouseDown * (mouse.y + 1.0) * 2.0;
    vec3 colour = texture(Buffer0, uv).rgb + texture(Buffer2, uv).rgb * strength;
    colour = tone_map(colour * 0.8);
    vec2 centred = uv - 0.5;
    colour *= 1.0 - 0.6 * dot(centred, centred); // vignette
    gl_FragColor = vec4(pow(colour, vec3(0.4545)), 1.0);
}
