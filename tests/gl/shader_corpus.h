// Shaders written the way people paste them (mainImage around Shadertoy's inputs), shared by the
// corpus test. Each compiles as a plain GLSL 1.50 fragment shader once the inputs are declared
// and a main calls mainImage; none reads iDate or iMouse, so both forms see the same inputs.
#pragma once

// Each entry describes one shader shape. None of the texts declares iResolution, iTime, iFrame or
// iChannel0, and none has a main, so a text compiles only after those inputs and a main that calls
// mainImage are added around it.
struct CorpusShader {
    const char* name;   // what the style is
    const char* image;  // the Image tab's code
    // Only the "feedback through a buffer" entry sets this; every other entry leaves it null, so
    // anything walking the corpus must check it before use. That buffer samples iChannel0 at its
    // own uv to get its previous frame, and writes float(iFrame) / 64.0 into alpha, which the
    // image then reads back.
    const char* buffer; // a Buffer A tab read through iChannel0 by itself and the image, or null
};

// Twenty-two entries, as an inline variable, so every file that includes this header shares one
// array. Several entries put the words in and out where they are not parameter qualifiers: inside
// names such as fadeout, within, begin, origin and zoomout, followed by a space before "(", and
// inside line and block comments. One entry also writes "void frag() {" and "void vert() {" inside
// comments. Other entries use preprocessor forms (#if, macros with arguments, backslash
// continuations) and prototypes declared before mainImage. Any text handling of these sources has
// to leave all of these as written.
inline const CorpusShader corpus_shaders[] = {
    {"raymarcher with tmin, tmax, lin, gain", R"(
float sdSphere(vec3 p, float r) { return length(p) - r; }
float map(vec3 p) { return min(sdSphere(p - vec3(0.0, 0.0, 0.0), 1.0), p.y + 1.0); }
vec3 calcNormal(in vec3 p) {
    vec2 e = vec2(0.001, 0.0);
    return normalize(vec3(map(p + e.xyy) - map(p - e.xyy), map(p + e.yxy) - map(p - e.yxy),
                          map(p + e.yyx) - map(p - e.yyx)));
}
float march(in vec3 ro, in vec3 rd) {
    float tmin = 0.1;
    float tmax = 20.0;
    float t = tmin;
    for (int i = 0; i < 64; i++) {
        float h = map(ro + rd * t);
        if (h < 0.001 || t > tmax) break;
        t += h;
    }
    return t < tmax ? t : -1.0;
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (2.0 * fragCoord - iResolution.xy) / iResolution.y;
    vec3 ro = vec3(0.0, 0.5, 4.0 + sin(iTime));
    vec3 rd = normalize(vec3(p, -1.8));
    float t = march(ro, rd);
    vec3 col = vec3(0.6, 0.7, 0.9) - 0.4 * rd.y;
    if (t > 0.0) {
        vec3 pos = ro + t * rd, nor = calcNormal(pos);
        float gain = 1.3;
        vec3 lin = vec3(0.0);
        lin += gain * clamp(dot(nor, normalize(vec3(0.6, 0.7, 0.4))), 0.0, 1.0) * vec3(1.0, 0.9, 0.7);
        lin += 0.2 * vec3(0.5, 0.6, 0.9);
        col = lin * vec3(0.8, 0.5, 0.3);
    }
    fragColor = vec4(pow(col, vec3(0.4545)), 1.0);
}
)",
     nullptr},
    {"licence header in a block comment", R"(/*
 * "Rings" by the Glimmerbox team. License: MIT.
 * Permission is hereby granted, free of charge, to any person obtaining a copy ...
 */
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy - 0.5;
    float r = length(uv);
    fragColor = vec4(0.5 + 0.5 * cos(40.0 * r - iTime * 3.0 + vec3(0.0, 2.0, 4.0)), 1.0);
}
)",
     nullptr},
    {"block comments inside functions", R"(
float wave(float x) {
    /* a sine, moved up
       and scaled */
    return 0.5 + 0.5 * sin(x); /* 0..1 */
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    /* colour */ vec3 c = vec3(wave(uv.x * 10.0 + iTime), wave(uv.y * 7.0), /* blue: */ 0.3);
    fragColor = vec4(c, 1.0); // done /* not a block */
}
)",
     nullptr},
    {"macros with arguments", R"(
#define PI 3.14159265
#define S(a, b, t) smoothstep(a, b, t)
#define ROT(a) mat2(cos(a), -sin(a), sin(a), cos(a))
#define saturate(x) clamp(x, 0.0, 1.0)
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    uv *= ROT(iTime * 0.5 + PI / 8.0);
    float box = S(0.31, 0.3, max(abs(uv.x), abs(uv.y)));
    fragColor = vec4(saturate(vec3(box, uv + 0.5)), 1.0);
}
)",
     nullptr},
    {"const arrays", R"(
const vec3 palette[4] = vec3[4](vec3(0.9, 0.2, 0.3), vec3(0.2, 0.8, 0.4), vec3(0.1, 0.3, 0.9),
                                vec3(0.95, 0.85, 0.2));
const float weights[3] = float[3](0.25, 0.5, 0.25);
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    int i = int(floor(uv.x * 4.0)) & 3;
    float blur = 0.0;
    for (int k = 0; k < 3; k++) blur += weights[k] * uv.y;
    fragColor = vec4(palette[i] * blur, 1.0);
}
)",
     nullptr},
    {"structs with in parameters", R"(
struct Ray { vec3 origin; vec3 direction; };
struct Hit { float t; vec3 normal; };
Hit intersectPlane(in Ray ray, in vec3 n, float d) {
    Hit h;
    h.t = -(dot(ray.origin, n) + d) / dot(ray.direction, n);
    h.normal = n;
    return h;
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (2.0 * fragCoord - iResolution.xy) / iResolution.y;
    Ray r = Ray(vec3(0.0, 1.0, 0.0), normalize(vec3(p, -1.0)));
    Hit h = intersectPlane(r, vec3(0.0, 1.0, 0.0), 0.0);
    vec3 col = vec3(0.2, 0.3, 0.5);
    if (h.t > 0.0) {
        vec3 q = r.origin + h.t * r.direction;
        col = vec3(mod(floor(q.x) + floor(q.z + iTime), 2.0)) * 0.8 + 0.1;
    }
    fragColor = vec4(col, 1.0);
}
)",
     nullptr},
    {"inout and out parameters", R"(
void rotate(inout vec2 p, float a) { p = cos(a) * p + sin(a) * vec2(p.y, -p.x); }
void polar(vec2 p, out float radius, out float angle) { radius = length(p); angle = atan(p.y, p.x); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    rotate(p, iTime);
    float radius, angle;
    polar(p, radius, angle);
    fragColor = vec4(fract(angle * 3.0 / 6.2831853), radius * 2.0, 0.5, 1.0);
}
)",
     nullptr},
    {"hash, value noise and fbm with gain", R"(
float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}
float noise(in vec2 x) {
    vec2 i = floor(x), f = fract(x);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash12(i), hash12(i + vec2(1.0, 0.0)), u.x),
               mix(hash12(i + vec2(0.0, 1.0)), hash12(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) {
    float gain = 0.5, lacunarity = 2.0, amplitude = 0.5, sum = 0.0;
    for (int i = 0; i < 5; i++) { sum += amplitude * noise(p); p *= lacunarity; amplitude *= gain; }
    return sum;
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.y;
    float n = fbm(uv * 6.0 + iTime);
    fragColor = vec4(vec3(n), 1.0);
}
)",
     nullptr},
    {"names ending in in and out before a blank", R"(
float fadeout (float x) { return 1.0 - x; }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    float margin = 0.1;
    float zoomout = 2.0;
    float spin = iTime;
    float within = step(margin, uv.x) * step(uv.x, 1.0 - margin);
    float begin = 0.25, dmin = 0.0, vin = 0.5, thin = 0.02;
    vec2 origin = vec2(0.5);
    float d = length(uv - origin) * zoomout;
    fragColor = vec4(within * fadeout (d), fract(spin + begin), max(dmin, vin - thin), 1.0);
}
)",
     nullptr},
    {"const in parameters", R"(
float bias(const in float x, const in float b) { return x / ((1.0 / b - 2.0) * (1.0 - x) + 1.0); }
vec3 tint(const in vec3 c, in float k) { return c * k; }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    fragColor = vec4(tint(vec3(bias(uv.x, 0.8), bias(uv.y, 0.2), 0.5), 0.9), 1.0);
}
)",
     nullptr},
    {"voronoi with dmin and out cell", R"(
vec2 hash22(vec2 p) {
    p = vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)));
    return fract(sin(p) * 43758.5453);
}
float voronoi(in vec2 x, out vec2 cell) {
    vec2 n = floor(x), f = fract(x);
    float dmin = 8.0;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            vec2 g = vec2(float(i), float(j));
            vec2 o = hash22(n + g);
            vec2 r = g + o - f;
            float d = dot(r, r);
            if (d < dmin) { dmin = d; cell = n + g; }
        }
    return sqrt(dmin);
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 cell;
    float d = voronoi(fragCoord / 20.0 + iTime, cell);
    fragColor = vec4(hash22(cell), d, 1.0);
}
)",
     nullptr},
    {"prototype before mainImage, definition after", R"(
float map(vec3 p);
vec3 shade(vec3 p);
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    fragColor = vec4(shade(vec3(uv, iTime)), 1.0);
}
float map(vec3 p) { return sin(p.x * 9.0) * cos(p.y * 7.0 + p.z); }
vec3 shade(vec3 p) { return vec3(0.5 + 0.5 * map(p), p.xy); }
)",
     nullptr},
    {"comments that hold code words", R"(
// The in and out words in comments must stay: in a shader, out of order.
// void frag() { and void vert() { written in a comment do not start a stage.
/* in vec3 nothing; out vec4 neither; layout (location = 0) out vec4 no; */
vec3 palette(float t) { return 0.5 + 0.5 * cos(6.2831853 * (t + vec3(0.0, 0.33, 0.67))); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) { // fade in, fade out
    vec2 uv = fragCoord / iResolution.xy;
    fragColor = vec4(palette(uv.x + iTime * 0.1), 1.0);
}
)",
     nullptr},
    {"conditional compilation and an antialiasing loop", R"(
#define AA 2
#if AA > 1
#define SAMPLES (AA * AA)
#else
#define SAMPLES 1
#endif
vec3 render(vec2 p) { return vec3(step(0.0, sin(p.x * 30.0) * sin(p.y * 30.0 + iTime))); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec3 tot = vec3(0.0);
#if AA > 1
    for (int m = 0; m < AA; m++)
        for (int n = 0; n < AA; n++) {
            vec2 o = vec2(float(m), float(n)) / float(AA) - 0.5;
            tot += render((fragCoord + o) / iResolution.y);
        }
    tot /= float(SAMPLES);
#else
    tot = render(fragCoord / iResolution.y);
#endif
    fragColor = vec4(tot, 1.0);
}
)",
     nullptr},
    {"globals written by helpers", R"(
vec3 gLight;
float gGlow = 0.0;
void setup(float t) { gLight = normalize(vec3(cos(t), 1.0, sin(t))); }
float sdBox(vec2 p, vec2 b) { vec2 d = abs(p) - b; return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    setup(iTime);
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float d = sdBox(p, vec2(0.3, 0.2));
    gGlow += 0.02 / (abs(d) + 0.02);
    fragColor = vec4(gGlow * (0.5 + 0.5 * gLight), 1.0);
}
)",
     nullptr},
    {"integer bit hash", R"(
uint pcg(uint v) {
    uint state = v * 747796405u + 2891336453u;
    uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    uvec2 p = uvec2(fragCoord) / 4u;
    uint h = pcg(p.x + pcg(p.y + uint(iFrame)));
    fragColor = vec4(float(h & 255u) / 255.0, float((h >> 8u) & 255u) / 255.0, float(h >> 24u) / 255.0, 1.0);
}
)",
     nullptr},
    {"camera matrix with in vec3 parameters", R"(
mat3 setCamera(in vec3 ro, in vec3 ta, float cr) {
    vec3 cw = normalize(ta - ro);
    vec3 cp = vec3(sin(cr), cos(cr), 0.0);
    vec3 cu = normalize(cross(cw, cp));
    vec3 cv = cross(cu, cw);
    return mat3(cu, cv, cw);
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (2.0 * fragCoord - iResolution.xy) / iResolution.y;
    vec3 ro = vec3(4.0 * cos(iTime), 1.5, 4.0 * sin(iTime));
    mat3 ca = setCamera(ro, vec3(0.0), 0.0);
    vec3 rd = ca * normalize(vec3(p, 2.0));
    fragColor = vec4(0.5 + 0.5 * rd, 1.0);
}
)",
     nullptr},
    {"switch, nested loops and early returns", R"(
vec3 pick(int i) {
    switch (i) {
    case 0: return vec3(1.0, 0.3, 0.2);
    case 1: { return vec3(0.2, 1.0, 0.3); }
    default: break;
    }
    return vec3(0.2, 0.3, 1.0);
}
int steps(vec2 c) {
    vec2 z = vec2(0.0);
    for (int i = 0; i < 48; i++) {
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        if (dot(z, z) > 4.0) { return i; }
    }
    return 48;
}
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 c = (fragCoord - vec2(0.65, 0.5) * iResolution.xy) / iResolution.y * 2.5;
    int n = steps(c);
    fragColor = vec4(pick(n % 3) * float(n) / 48.0, 1.0);
}
)",
     nullptr},
    {"helper only a macro calls", R"(
float tri(float x) { return abs(fract(x) - 0.5) * 2.0; }
float unused_helper(float x) { return x * fwidth(x); }
#define TRI2(p) vec2(tri(p.x), tri(p.y))
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy * 3.0 + iTime * 0.2;
    fragColor = vec4(TRI2(uv), 0.4, 1.0);
}
)",
     nullptr},
    {"anti-aliased edges with fwidth", R"(
float aastep(float threshold, float value) {
    float afwidth = 0.7 * length(vec2(dFdx(value), dFdy(value)));
    return smoothstep(threshold - afwidth, threshold + afwidth, value);
}
float stroke(float d, float w) { return 1.0 - aastep(w * 0.5, abs(d)); }
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 p = (fragCoord - 0.5 * iResolution.xy) / iResolution.y;
    float ring = stroke(length(p) - 0.3, 0.02 + 0.01 * sin(iTime));
    float edge = fwidth(p.x);
    fragColor = vec4(vec3(ring), 1.0) + vec4(edge * 0.0);
}
)",
     nullptr},
    {"feedback through a buffer", R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec4 data = texture(iChannel0, uv);
    fragColor = vec4(data.rgb * vec3(1.0, 0.8, 0.6) + 0.1 * data.a, 1.0);
}
)",
     R"(
// Buffer A: a trail that decays, fed by a moving dot.
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    vec4 previous = texture(iChannel0, uv);
    vec2 dot_at = vec2(0.5 + 0.3 * cos(iTime * 4.0), 0.5 + 0.3 * sin(iTime * 4.0));
    float spot = smoothstep(0.1, 0.0, length(uv - dot_at));
    fragColor = vec4(max(previous.rgb * 0.9, vec3(spot)), float(iFrame) / 64.0);
}
)"},
    {"multi-line macro with line continuations", R"(
#define BLEND(a, b, k) \
    mix(a, b, \
        smoothstep(0.0, 1.0, k))
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
    vec2 uv = fragCoord / iResolution.xy;
    fragColor = vec4(BLEND(vec3(1.0, 0.2, 0.1), vec3(0.1, 0.3, 1.0), uv.x + 0.2 * sin(iTime)), 1.0);
}
)",
     nullptr},
};
