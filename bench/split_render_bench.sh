#!/usr/bin/env bash
# Splitting a render costs nothing: one job of 600 frames at 1920 x 1080 against ten jobs of 60
# frames run by GNU parallel two at a time on this machine (the parts share its cores), and the
# join of the ten H.264 parts without re-encoding. Reports the times, the ratio of the split
# render (parts and join) to the single job, the join's share, and the model for N machines:
# time = the longest part + the join. Reports figures only; it never fails a test.
#
# Usage: split_render_bench.sh [--feedback] [--heavy] GLIMMERBOX [frames [WxH [parts]]]; needs GNU
# parallel and ffmpeg. The plasma has no history; with --feedback each frame mixes in the last one,
# so each part first draws the frames before its range (the cost the model then includes). The
# plasma is cheap to draw, so each part's fixed cost (starting the program, x264 starting a video)
# weighs on it; --heavy adds a 48-step raymarch to every pixel, a frame that takes a good part of
# a second without a graphics card, as the scenes that are split across machines do.
set -uo pipefail

feedback=0
heavy=0
while [ "${1:-}" = --feedback ] || [ "${1:-}" = --heavy ]; do
    [ "$1" = --feedback ] && feedback=1
    [ "$1" = --heavy ] && heavy=1
    shift
done
glimmerbox=$(realpath "$1")
frames=${2:-600}
size=${3:-1920x1080}
parts=${4:-10}
work=$(mktemp -d /tmp/glimmerbox-split-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The plasma of the capture bench; with --feedback it mixes in its last frame.
cat > plasma.glsl <<'EOF'
#version 150
layout(std140) uniform GlimmerboxBlock { vec2 mouse; float mouseClick; float mouseDown;
                                         vec2 resolution; int frame; int framerate; };
uniform sampler2D Buffer0;
in vec3 in_Position;
out vec2 uv;
void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }
void frag() {
    float t = float(frame) / float(framerate);
    vec2 p = uv * 8.0;
    float v = sin(p.x + t) + sin(0.5 * (p.y + t)) + sin(0.5 * (p.x + p.y + t));
    vec2 c = p + vec2(2.0 * sin(t / 3.0), 2.0 * cos(t / 2.0));
    v += sin(sqrt(c.x * c.x + c.y * c.y + 1.0) + t);
    vec3 colour = vec3(0.5 + 0.5 * sin(3.1416 * v), 0.5 + 0.5 * sin(3.1416 * v + 2.094),
                       0.5 + 0.5 * sin(3.1416 * v + 4.188));
#ifdef HEAVY
    // Spheres repeated through space, marched 48 steps from a camera moving through them.
    vec3 origin = vec3(0.3, 0.2, t), ray = normalize(vec3((uv - 0.5) * vec2(1.78, 1.0), 1.0));
    float travelled = 0.0;
    for (int i = 0; i < 48; i++) {
        vec3 q = origin + ray * travelled;
        travelled += 0.6 * (length(fract(q) - 0.5) - 0.22 - 0.04 * sin(4.0 * q.x + t));
    }
    colour = mix(colour, vec3(1.0 / (1.0 + 0.05 * travelled * travelled)), 0.75);
#endif
#ifdef FEEDBACK
    colour = mix(texture(Buffer0, uv).rgb, colour, 0.7);
#endif
    gl_FragColor = vec4(colour, 1.0);
}
EOF
[ "$feedback" = 1 ] && sed -i 's/^#version 150$/#version 150\n#define FEEDBACK/' plasma.glsl
[ "$heavy" = 1 ] && sed -i 's/^#version 150$/#version 150\n#define HEAVY/' plasma.glsl
# Each run's lines go to logs/, and a run that fails shows its last line.
render() {
    mkdir -p logs
    local log="logs/$(echo "$*" | tr -c 'A-Za-z0-9\n' _).txt"
    "$glimmerbox" --fresh --headless --pass plasma.glsl --size "$size" "$@" >"$log" 2>&1 ||
        { echo "failed: $* ($(tail -1 "$log"))"; return 1; }
}
export -f render
export glimmerbox size
now() { date +%s%N; }
seconds() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1e9 }'; }

per_part=$((frames / parts))
start=$(now)
render --frames 0-$((frames - 1)) --output single.mp4 || echo "the single job failed"
single=$(($(now) - start))

start=$(now)
for ((first = 0; first < frames; first += per_part)); do
    printf '%05d-%05d\n' "$first" $((first + per_part - 1))
done | parallel -j2 --joblog parts.log render --frames {} --output parts/{}.mp4 ||
    echo "a part failed"
split=$(($(now) - start))

start=$(now)
"$glimmerbox" --join joined.mp4 parts/*.mp4 >/dev/null || echo "the join failed"
join=$(($(now) - start))

longest=$(awk 'NR > 1 && $4 > m { m = $4 } END { printf "%.2f", m }' parts.log)
echo "frames: $frames at $size, $parts parts, H.264, feedback: $feedback, heavy: $heavy"
echo "single job:            $(seconds $single) s"
echo "parts (parallel -j2):  $(seconds $split) s"
echo "join (no re-encoding): $(seconds $join) s"
awk -v s="$single" -v p="$split" -v j="$join" 'BEGIN {
    printf "split / single:        %.3f (parts and join against one job)\n", (p + j) / s
    printf "join / single:         %.2f %%\n", 100 * j / s }'
echo "longest part:          $longest s"
awk -v l="$longest" -v j="$join" -v n="$parts" 'BEGIN {
    printf "model, %d machines:    longest part + join = %.2f s\n", n, l + j / 1e9 }'
