// One step of the Gray-Scott reaction-diffusion system, included by step_a.glsl and step_b.glsl,
// which name the buffer to read as SOURCE. Two chemicals, A (red channel) and B (green): B eats
// A to make more of itself (A + 2B -> 3B), A is fed in at the feed rate and B dies at the kill
// rate, and both spread, A twice as fast as B. The feed rate rises from left to right, so one
// window shows several of the system's patterns side by side: spots, worms, mazes.
//
// Frame 0 seeds A everywhere and B in a scatter of small dots; holding a mouse button paints B.
// (An included file cannot include another, so the frame block is declared here.)
layout(std140) uniform GlimmerboxBlock {
    vec2 mouse;       // -1..1 across the window, y up
    float mouseClick; // 1 in the frame after a button went down
    float mouseDown;  // 1 while a button is held
    vec2 resolution;  // window size in pixels
    int frame;        // frame number; 0 seeds the system
    int framerate;    // frames per second
};

uniform sampler2D SOURCE; // the state one step ago

in vec3 in_Position;
out vec2 uv;

const float DIFFUSE_A = 1.0;
const float DIFFUSE_B = 0.5;
const float KILL = 0.062;

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

// Wraps from top to bottom. The sides are closed: the feed rates there are the furthest apart, and
// wrapping would let the one side's pattern eat into the other along a seam.
vec2 state(ivec2 pixel, ivec2 size) {
    ivec2 at = ivec2(clamp(pixel.x, 0, size.x - 1), (pixel.y + size.y) % size.y);
    return texelFetch(SOURCE, at, 0).xy;
}

// A small dot of B in some cells of a coarse grid, at a random spot in the cell.
float seed(vec2 pixel) {
    vec2 cell = floor(pixel / 40.0);
    vec2 centre = (cell + 0.25 + 0.5 * vec2(hash(cell), hash(cell + 17.0))) * 40.0;
    return hash(cell + 5.0) < 0.7 && distance(pixel, centre) < 6.0 ? 1.0 : 0.0;
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (frame == 0) {
        gl_FragColor = vec4(1.0, seed(gl_FragCoord.xy), 0.0, 1.0);
        return;
    }
    ivec2 size = textureSize(SOURCE, 0);
    vec2 here = state(pixel, size);
    // Spread: the 3x3 Laplacian, neighbours weighted 0.2 across and 0.05 diagonally.
    vec2 spread = -here;
    spread += 0.2 * (state(pixel + ivec2(1, 0), size) + state(pixel - ivec2(1, 0), size) +
                     state(pixel + ivec2(0, 1), size) + state(pixel - ivec2(0, 1), size));
    spread += 0.05 * (state(pixel + ivec2(1, 1), size) + state(pixel - ivec2(1, 1), size) +
                      state(pixel + ivec2(1, -1), size) + state(pixel - ivec2(1, -1), size));
    float feed = mix(0.03, 0.06, uv.x);
    float a = here.x;
    float b = here.y;
    float reaction = a * b * b;
    a += DIFFUSE_A * spread.x - reaction + feed * (1.0 - a);
    b += DIFFUSE_B * spread.y + reaction - (KILL + feed) * b;
    // Paint B under the pointer while a button is held.
    vec2 pointer = (mouse * 0.5 + 0.5) * resolution;
    if (mouseDown > 0.5 && distance(gl_FragCoord.xy, pointer) < 8.0) b = 1.0;
    gl_FragColor = vec4(clamp(a, 0.0, 1.0), clamp(b, 0.0, 1.0), 0.0, 1.0);
}
