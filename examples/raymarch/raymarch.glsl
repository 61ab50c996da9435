#version 150
// A raymarched scene: shapes given by signed distance functions, lit by a low sun with soft
// shadows and darkened in creases by ambient occlusion. The camera circles the scene; hold a
// mouse button and move sideways to turn it by hand.
// Load it:  shader 0 examples/raymarch/raymarch.glsl   then   render start
#include "examples/common/glimmerbox.glsl"

in vec3 in_Position; // the full-window quad, -1..1
out vec2 clip;       // the same, for the fragment stage

const int MARCH_STEPS = 90;
const float FAR = 30.0;
const vec3 SUN = vec3(0.62, 0.42, -0.66); // towards the sun, normalised below
const float TOP = 2.7;                    // nothing in the scene is higher: a view ray rising
                                          // past it can only reach the sky

mat2 rotation(float angle) {
    float c = cos(angle), s = sin(angle);
    return mat2(c, s, -s, c);
}

float sd_round_box(vec3 p, vec3 half_size, float radius) {
    vec3 q = abs(p) - half_size;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0) - radius;
}

float sd_torus(vec3 p, float ring, float tube) {
    return length(vec2(length(p.xz) - ring, p.y)) - tube;
}

// Distance to the nearest surface (x) and that surface's material (y).
vec2 scene(vec3 p) {
    float t = seconds();
    vec2 nearest = vec2(p.y, 0.0); // the floor
    // A ball that bobs on the floor.
    float ball = length(p - vec3(0.0, 0.8 + 0.3 * abs(sin(t * 1.6)), 0.0)) - 0.8;
    if (ball < nearest.x) nearest = vec2(ball, 1.0);
    // A rounded box turning slowly.
    vec3 q = p - vec3(2.1, 0.62, 0.9);
    q.xz = rotation(t * 0.4) * q.xz;
    float box = sd_round_box(q, vec3(0.5), 0.1);
    if (box < nearest.x) nearest = vec2(box, 2.0);
    // A ring standing on its edge.
    q = p - vec3(-2.0, 0.95, 0.6);
    q.xy = rotation(1.5708) * q.xy;
    q.yz = rotation(t * 0.7) * q.yz;
    float torus = sd_torus(q, 0.7, 0.24);
    if (torus < nearest.x) nearest = vec2(torus, 3.0);
    // A row of columns behind, repeated along x.
    q = p - vec3(0.0, 0.0, -3.2);
    q.x = q.x - 1.6 * clamp(floor(q.x / 1.6 + 0.5), -3.0, 3.0);
    float column = max(length(q.xz) - 0.28, p.y - 2.6);
    if (column < nearest.x) nearest = vec2(column, 4.0);
    return nearest;
}

vec3 normal_at(vec3 p) {
    const vec2 e = vec2(0.001, -0.001);
    return normalize(e.xyy * scene(p + e.xyy).x + e.yyx * scene(p + e.yyx).x +
                     e.yxy * scene(p + e.yxy).x + e.xxx * scene(p + e.xxx).x);
}

// 1 in full light, towards 0 in shadow: the closest a ray to the light passes by any surface,
// relative to how far along it is, gives the penumbra's softness.
float soft_shadow(vec3 p, vec3 towards) {
    float light = 1.0;
    float t = 0.03;
    for (int i = 0; i < 40; i++) {
        float h = scene(p + towards * t).x;
        light = min(light, 9.0 * h / t);
        t += clamp(h, 0.03, 0.5);
        if (light < 0.002 || t > 12.0) break;
    }
    return clamp(light, 0.0, 1.0);
}

// 1 in the open, less in creases: how much nearer the surfaces are than the distance travelled
// along the normal.
float occlusion(vec3 p, vec3 n) {
    float shade = 0.0;
    float weight = 1.0;
    for (int i = 1; i <= 5; i++) {
        float d = 0.1 * float(i);
        shade += (d - scene(p + n * d).x) * weight;
        weight *= 0.55;
    }
    return clamp(1.0 - 2.2 * shade, 0.0, 1.0);
}

vec3 material_colour(float id, vec3 p) {
    if (id < 0.5) {
        float tiles = mod(floor(p.x) + floor(p.z), 2.0);
        return mix(vec3(0.55, 0.5, 0.45), vec3(0.72, 0.68, 0.6), tiles);
    }
    if (id < 1.5) return vec3(0.85, 0.22, 0.12);
    if (id < 2.5) return vec3(0.15, 0.45, 0.8);
    if (id < 3.5) return vec3(0.95, 0.7, 0.2);
    return vec3(0.8, 0.78, 0.74);
}

vec3 sky(vec3 direction, vec3 sun) {
    vec3 colour = mix(vec3(0.75, 0.82, 0.9), vec3(0.3, 0.5, 0.85), clamp(direction.y * 1.5, 0.0, 1.0));
    return colour + vec3(1.0, 0.8, 0.5) * pow(max(dot(direction, sun), 0.0), 200.0);
}

vec3 render(vec3 eye, vec3 ray) {
    vec3 sun = normalize(SUN);
    float t = 0.0;
    vec2 hit = vec2(FAR, -1.0);
    for (int i = 0; i < MARCH_STEPS; i++) {
        vec3 at = eye + ray * t;
        if (at.y > TOP && ray.y > 0.0) break;
        vec2 h = scene(at);
        if (h.x < 0.001 * t) {
            hit = vec2(t, h.y);
            break;
        }
        t += h.x;
        if (t > FAR) break;
    }
    if (hit.y < 0.0) return sky(ray, sun);

    vec3 p = eye + ray * hit.x;
    vec3 n = normal_at(p);
    vec3 albedo = material_colour(hit.y, p);
    float ao = occlusion(p, n);
    float direct = max(dot(n, sun), 0.0) * soft_shadow(p + n * 0.002, sun);
    float skylight = 0.5 + 0.5 * n.y;
    float bounce = clamp(-n.y, 0.0, 1.0) + 0.25 * clamp(dot(n, -sun), 0.0, 1.0);
    vec3 light = direct * vec3(1.6, 1.35, 1.05) + skylight * ao * vec3(0.28, 0.36, 0.5) +
                 bounce * ao * vec3(0.2, 0.15, 0.1);
    vec3 half_way = normalize(sun - ray);
    float shine = hit.y > 0.5 ? pow(max(dot(n, half_way), 0.0), 40.0) * direct : 0.0;
    vec3 colour = albedo * light + vec3(shine * 0.6);
    // Haze towards the horizon.
    return mix(colour, sky(ray, sun), 1.0 - exp(-0.0025 * hit.x * hit.x));
}

void vert() {
    clip = in_Position.xy;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float angle = 0.6 + seconds() * 0.15 + mouseDown * mouse.x * 3.0;
    vec3 eye = vec3(6.5 * sin(angle), 2.4, 6.5 * cos(angle));
    vec3 target = vec3(0.0, 0.7, 0.0);
    vec3 forward = normalize(target - eye);
    vec3 right = normalize(cross(forward, vec3(0.0, 1.0, 0.0)));
    vec3 up = cross(right, forward);
    vec2 screen = clip * vec2(resolution.x / resolution.y, 1.0);
    vec3 ray = normalize(forward * 1.8 + right * screen.x + up * screen.y);
    vec3 colour = render(eye, ray);
    colour = colour / (1.0 + colour * 0.25);                // soft highlights
    colour = pow(colour, vec3(0.4545));                     // to the screen's gamma
    colour *= 1.0 - 0.25 * dot(clip * 0.7, clip * 0.7);     // vignette
    gl_FragColor = vec4(colour, 1.0);
}
