#version 150
#include "examples/common/shadertoy.glsl"
// A mainImage shader run through the Shadertoy bridge: the two lines above are all it needs.
// Stained glass: a hexagonal grid whose cells take colours from slow waves, with dark leading
// between them and light shining through from behind. Hold a mouse button to move the light.
// Load it:  shader 0 examples/shadertoy/stained_glass.glsl   then   render start
// (Everything below is written as for Shadertoy.)

// Distance to the cell's border: 0.5 at the centre, 0 on the edge.
float hex_edge(vec2 g) {
    g = abs(g);
    return 0.5 - max(dot(g, normalize(vec2(1.0, 1.7320508))), g.x);
}

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float t = iTime;
    vec2 p = uv * 7.0 + vec2(0.0, t * 0.15);

    const vec2 s = vec2(1.0, 1.7320508);
    vec2 a = mod(p, s) - s * 0.5;
    vec2 b = mod(p - s * 0.5, s) - s * 0.5;
    vec2 g = dot(a, a) < dot(b, b) ? a : b;
    vec2 id = p - g;

    float edge = hex_edge(g);
    float h = hash21(floor(id * 2.0 + 0.5));
    float wave = sin(dot(id, vec2(0.35, 0.6)) - t * 0.8) * 0.5 + 0.5;
    // Each pane one of five glass colours, shifting towards the next one as a wave passes.
    vec3 palette[5] = vec3[5](vec3(0.75, 0.08, 0.1), vec3(0.1, 0.25, 0.8), vec3(0.95, 0.65, 0.12),
                             vec3(0.08, 0.55, 0.3), vec3(0.45, 0.12, 0.65));
    int pick = int(h * 5.0);
    vec3 glass = mix(palette[pick], palette[(pick + 1) % 5], smoothstep(0.6, 1.0, wave));
    glass *= 0.6 + 0.5 * wave;

    // Light from behind: a soft spot that drifts, or follows the pointer while a button is held.
    vec2 light = iMouse.z > 0.0 ? (iMouse.xy - 0.5 * iResolution.xy) / iResolution.y
                                : 0.35 * vec2(cos(t * 0.3), sin(t * 0.4));
    float glow = 0.35 + 1.2 * exp(-3.0 * dot(uv - light, uv - light));
    // Glass is uneven: a ripple across each pane.
    float ripple = 0.9 + 0.1 * sin(dot(g, vec2(cos(h * 40.0), sin(h * 40.0))) * 15.0 + h * 6.2832);

    vec3 col = glass * glow * ripple;
    // Leading: dark lines between the panes, with a little highlight on their edge.
    float lead = smoothstep(0.035, 0.06, edge);
    col = mix(vec3(0.03, 0.025, 0.02) + 0.15 * smoothstep(0.02, 0.035, edge) * glow, col, lead);
    col = pow(col, vec3(0.85));
    fragColor = vec4(col, 1.0);
}
