#version 150
// An overlay with real transparency, made to be laid over other video: a "live" badge, a turning
// ring of ticks and a title bar, on a fully transparent background. The alpha channel is the
// shader's own: capture it with `capture 250 t` into video.webm (VP9 with alpha), or as a still
// with `capture` (capture0.png keeps the alpha).
// Alpha only survives when the last pass draws into a pass buffer rather than straight into the
// window, whose pixels may have no alpha: this pass reads its own previous frame (Buffer0) for a
// short motion trail, which gives it that buffer.
// Load it:  shader 0 examples/overlay/overlay.glsl   then   render start
// Colours avoid pure green (0, 255, 0): the transparent capture keys that colour out.
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer0; // this pass's previous frame, with its alpha

in vec3 in_Position;
out vec2 uv;

float box(vec2 p, vec2 half_size, float radius) {
    vec2 q = abs(p) - half_size + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

// Paints colour c with coverage a over (rgb, alpha) `under`, all in straight alpha.
vec4 over(vec4 under, vec3 c, float a) {
    float alpha = a + under.a * (1.0 - a);
    vec3 rgb = alpha > 0.0 ? (c * a + under.rgb * under.a * (1.0 - a)) / alpha : vec3(0.0);
    return vec4(rgb, alpha);
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float t = seconds();
    vec2 px = uv * resolution;         // pixels from the bottom left
    float aa = 1.0;                    // edge softness in pixels
    vec4 result = vec4(0.0);

    // The trail: what the ring drew before, fading quickly.
    vec4 before = frame == 0 ? vec4(0.0) : texture(Buffer0, uv);
    result = vec4(before.rgb, before.a * 0.8);

    // A ring of 24 ticks at the top right; one bright tick runs around it.
    vec2 centre = vec2(resolution.x - 90.0, resolution.y - 90.0);
    vec2 d = px - centre;
    float angle = atan(d.y, d.x);
    float r = length(d);
    float tick = fract(angle / 6.2832 * 24.0);
    float ticks = smoothstep(aa, 0.0, abs(r - 55.0) - 9.0) * smoothstep(0.12, 0.06, abs(tick - 0.5) - 0.28);
    float head = fract(-t * 0.5) * 6.2832 - 3.1416;
    float lit = exp(-8.0 * abs(mod(angle - head + 3.1416, 6.2832) - 3.1416));
    result = over(result, mix(vec3(0.55, 0.75, 1.0), vec3(1.0), lit), ticks * (0.35 + 0.65 * lit));

    // A "live" badge: a red pill with a pulsing dot.
    vec2 badge = px - vec2(90.0, resolution.y - 50.0);
    float pill = box(badge, vec2(62.0, 20.0), 20.0);
    result = over(result, vec3(0.86, 0.1, 0.16), 0.92 * smoothstep(aa, -aa, pill));
    float dot_size = 6.0 + 1.5 * sin(t * 6.0);
    result = over(result, vec3(1.0), smoothstep(aa, -aa, length(badge + vec2(38.0, 0.0)) - dot_size));
    // "LIVE" in four strokes-and-boxes letters.
    vec2 l = badge - vec2(-14.0, 0.0);
    float letters = min(box(l - vec2(-6.0, 0.0), vec2(2.5, 10.0), 0.5), box(l - vec2(-1.5, -8.0), vec2(7.0, 2.5), 0.5));
    letters = min(letters, box(l - vec2(12.0, 0.0), vec2(2.5, 10.0), 0.5));
    vec2 v = l - vec2(27.0, 0.0);
    letters = min(letters, max(abs(abs(v.x) - (v.y + 10.0) * 0.3) - 2.5, abs(v.y) - 10.0));
    vec2 e = l - vec2(44.0, 0.0);
    letters = min(letters, min(box(e - vec2(-4.0, 0.0), vec2(2.5, 10.0), 0.5),
                               box(vec2(e.x - 1.0, abs(e.y) - (abs(e.y) > 4.0 ? 7.5 : 0.0)), vec2(5.5, 2.5), 0.5)));
    result = over(result, vec3(1.0), smoothstep(aa, -aa, letters));

    // A title bar sliding in along the bottom, with a gradient that fades towards its right end.
    float slide = smoothstep(0.0, 1.5, mod(t, 8.0)) - smoothstep(6.5, 8.0, mod(t, 8.0));
    vec2 bar = px - vec2(40.0 + 330.0 * slide - 330.0, 70.0);
    float panel = box(bar - vec2(300.0, 0.0), vec2(300.0, 34.0), 6.0);
    float fade = clamp(1.0 - bar.x / 620.0, 0.0, 1.0);
    result = over(result, mix(vec3(0.08, 0.1, 0.2), vec3(0.15, 0.3, 0.7), fade), 0.85 * fade * smoothstep(aa, -aa, panel));
    float accent = box(bar - vec2(4.0, 0.0), vec2(4.0, 34.0), 1.0);
    result = over(result, vec3(1.0, 0.75, 0.2), smoothstep(aa, -aa, accent) * slide);
    // Two text lines stood in for by rounded bars.
    float line1 = box(bar - vec2(160.0, 10.0), vec2(135.0, 7.0), 7.0);
    float line2 = box(bar - vec2(120.0, -14.0), vec2(95.0, 4.0), 4.0);
    result = over(result, vec3(1.0), smoothstep(aa, -aa, line1) * slide);
    result = over(result, vec3(0.75, 0.82, 1.0), 0.8 * smoothstep(aa, -aa, line2) * slide);

    gl_FragColor = result;
}
