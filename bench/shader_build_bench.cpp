// The shader program builder against compiling and linking the same stage texts directly, for 0
// to 4 options (1 to 16 programs). The builder's own share is its time beyond the direct path;
// BM_BuilderWithoutDriver measures that share alone by standing in for the driver's shader
// entry points. Mesa keeps a cache of compiled shaders keyed by their text, so the first builds
// are far slower than the rest: each benchmark warms up first, and running with
// MESA_SHADER_CACHE_DISABLE=true gives the figures for texts the driver has never seen.
//
// BM_ManyOptions builds texts of 8, 12 and 16 options (256 to 65,536 programs) once each and
// reports the build's time and the process's resident memory at its peak during the build and
// after it, which stays that of a few programs since only the permutation in use is kept.
#include "render/gl_setup.h"
#include "render/shader_program.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* OPTION_NAMES[4] = {"WARP", "GRAIN", "VIGNETTE", "INVERT"};

// A shader of the size a user writes: a few helper functions, one uniform block, options used.
std::string bench_shader(int options) {
    std::string text = "#version 150\n";
    for (int i = 0; i < options; i++)
        text += std::string("#option ") + OPTION_NAMES[i] + "\n";
    text +=
        R"(layout(std140) uniform GlimmerboxBlock { vec2 mouse; float click, down; vec2 resolution; int frame, framerate; };
in vec3 in_Position;
out vec2 uv;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x),
               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) {
    float sum = 0.0, amplitude = 0.5;
    for (int octave = 0; octave < 5; octave++) { sum += amplitude * noise(p); p *= 2.0; amplitude *= 0.5; }
    return sum;
}
vec3 palette(float t) { return 0.5 + 0.5 * cos(6.28318 * (t + vec3(0.0, 0.33, 0.67))); }
void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}
void frag() {
    float time = float(frame) / float(max(framerate, 1));
    vec2 p = uv * resolution / resolution.y;
#ifdef WARP
    p += 0.3 * vec2(fbm(p + time), fbm(p - time));
#endif
    vec3 colour = palette(fbm(p * 3.0) + 0.1 * time);
#ifdef GRAIN
    colour += 0.05 * (hash(uv * float(frame)) - 0.5);
#endif
#ifdef VIGNETTE
    colour *= smoothstep(1.2, 0.3, length(uv - 0.5));
#endif
#ifdef INVERT
    colour = 1.0 - colour;
#endif
    gl_FragColor = vec4(colour, 1.0);
}
)";
    return text;
}

bool bench_context() {
    static bool ready = false;
    if (!ready) {
        AppWindow* window = gl_test_window();
        if (!window) return false;
        gl_setup(&window->width, &window->height);
        ready = true;
    }
    return true;
}

// ---- The stage texts the builder hands to the driver, recorded once ---------------------------

std::vector<std::string> recorded_sources;
PFNGLSHADERSOURCEPROC real_shader_source;

void GLAPIENTRY record_shader_source(GLuint shader, GLsizei count, const GLchar* const* strings,
                                     const GLint* lengths) {
    recorded_sources.emplace_back(strings[0], size_t(lengths[0]));
    real_shader_source(shader, count, strings, lengths);
}

// Vertex and fragment text of every permutation, in build order.
std::vector<std::string> stage_texts(const std::string& text) {
    recorded_sources.clear();
    real_shader_source = __glewShaderSource;
    __glewShaderSource = record_shader_source;
    ShaderProgram program;
    ArrayView view = dynarray_view(text.data(), uint32_t(text.size()), 1);
    bool built = shader_program_build(&program, &view);
    __glewShaderSource = real_shader_source;
    if (built) shader_program_destroy(&program);
    return recorded_sources;
}

GLuint compile_direct(const std::string& source, GLenum type) {
    GLuint shader = glCreateShader(type);
    const GLchar* text = source.data();
    GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// ---- Stand-ins for the driver: every shader compiles and every program links at once ----------

struct DriverStandIn {
    PFNGLCREATESHADERPROC create_shader = __glewCreateShader;
    PFNGLSHADERSOURCEPROC shader_source = __glewShaderSource;
    PFNGLCOMPILESHADERPROC compile_shader = __glewCompileShader;
    PFNGLGETSHADERIVPROC get_shader = __glewGetShaderiv;
    PFNGLDELETESHADERPROC delete_shader = __glewDeleteShader;
    PFNGLCREATEPROGRAMPROC create_program = __glewCreateProgram;
    PFNGLATTACHSHADERPROC attach_shader = __glewAttachShader;
    PFNGLBINDATTRIBLOCATIONPROC bind_attribute = __glewBindAttribLocation;
    PFNGLLINKPROGRAMPROC link_program = __glewLinkProgram;
    PFNGLDETACHSHADERPROC detach_shader = __glewDetachShader;
    PFNGLGETPROGRAMIVPROC get_program = __glewGetProgramiv;
    PFNGLDELETEPROGRAMPROC delete_program = __glewDeleteProgram;

    static GLuint GLAPIENTRY new_name() { return 1; }
    static GLuint GLAPIENTRY new_shader(GLenum) { return 1; }
    static void GLAPIENTRY source(GLuint, GLsizei, const GLchar* const* strings, const GLint* n) {
        benchmark::DoNotOptimize(strings[0][n[0] - 1]);
    }
    static void GLAPIENTRY name_only(GLuint) {}
    static void GLAPIENTRY two_names(GLuint, GLuint) {}
    static void GLAPIENTRY bind(GLuint, GLuint, const GLchar*) {}
    static void GLAPIENTRY status_true(GLuint, GLenum, GLint* value) { *value = GL_TRUE; }

    DriverStandIn() {
        __glewCreateShader = new_shader;
        __glewShaderSource = source;
        __glewCompileShader = name_only;
        __glewGetShaderiv = status_true;
        __glewDeleteShader = name_only;
        __glewCreateProgram = new_name;
        __glewAttachShader = two_names;
        __glewBindAttribLocation = bind;
        __glewLinkProgram = name_only;
        __glewDetachShader = two_names;
        __glewGetProgramiv = status_true;
        __glewDeleteProgram = name_only;
    }
    ~DriverStandIn() {
        __glewCreateShader = create_shader;
        __glewShaderSource = shader_source;
        __glewCompileShader = compile_shader;
        __glewGetShaderiv = get_shader;
        __glewDeleteShader = delete_shader;
        __glewCreateProgram = create_program;
        __glewAttachShader = attach_shader;
        __glewBindAttribLocation = bind_attribute;
        __glewLinkProgram = link_program;
        __glewDetachShader = detach_shader;
        __glewGetProgramiv = get_program;
        __glewDeleteProgram = delete_program;
    }
};

} // namespace

// shader_program_build on the real driver, then its release.
static void BM_Builder(benchmark::State& state) {
    if (!bench_context()) return state.SkipWithError("no GL context");
    std::string text = bench_shader(int(state.range(0)));
    ArrayView view = dynarray_view(text.data(), uint32_t(text.size()), 1);
    for (auto _ : state) {
        ShaderProgram program;
        if (!shader_program_build(&program, &view)) return state.SkipWithError("build failed");
        shader_program_destroy(&program);
    }
    state.counters["programs"] = double(1 << state.range(0));
}
BENCHMARK(BM_Builder)->DenseRange(0, 4)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

// The same stage texts compiled and linked straight through the driver.
static void BM_DirectCompileLink(benchmark::State& state) {
    if (!bench_context()) return state.SkipWithError("no GL context");
    std::vector<std::string> stages = stage_texts(bench_shader(int(state.range(0))));
    if (stages.size() != 2u << state.range(0)) return state.SkipWithError("no stage texts");
    std::vector<GLuint> programs(stages.size() / 2);
    for (auto _ : state) {
        for (size_t d = 0; d < programs.size(); d++) {
            GLuint vertex = compile_direct(stages[2 * d], GL_VERTEX_SHADER);
            GLuint fragment = compile_direct(stages[2 * d + 1], GL_FRAGMENT_SHADER);
            programs[d] = shader_program_link(vertex, fragment);
            glDeleteShader(vertex);
            glDeleteShader(fragment);
        }
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
}
BENCHMARK(BM_DirectCompileLink)
    ->DenseRange(0, 4)
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond);

// The builder's own work alone: option scan, stage edits, in/out exchange, bookkeeping.
static void BM_BuilderWithoutDriver(benchmark::State& state) {
    if (!bench_context()) return state.SkipWithError("no GL context");
    std::string text = bench_shader(int(state.range(0)));
    ArrayView view = dynarray_view(text.data(), uint32_t(text.size()), 1);
    DriverStandIn stand_in;
    for (auto _ : state) {
        ShaderProgram program;
        if (!shader_program_build(&program, &view)) return state.SkipWithError("build failed");
        shader_program_destroy(&program);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) *
                            (int64_t(1) << state.range(0)));
}
BENCHMARK(BM_BuilderWithoutDriver)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

namespace {

// A text of `count` options, each used in an #ifdef that changes the picture.
std::string many_options_shader(int count) {
    std::string text = "#version 150\n";
    for (int k = 0; k < count; k++)
        text += "#option O" + std::to_string(k) + "\n";
    text +=
        "in vec3 in_Position;\nout vec2 uv;\n"
        "void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }\n"
        "void frag() {\n vec3 c = vec3(0.0);\n";
    for (int k = 0; k < count; k++)
        text += "#ifdef O" + std::to_string(k) + "\n c += vec3(" + std::to_string(k + 1) +
                ".0 / 256.0, sin(uv.x * " + std::to_string(k + 2) + ".0), 0.0);\n#endif\n";
    return text + " gl_FragColor = vec4(c, 1.0);\n}\n";
}

// Resident memory of the process now, in bytes.
double resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    fclose(statm);
    return double(pages_resident) * double(sysconf(_SC_PAGESIZE));
}

// Samples resident memory after every 64th permutation.
bool sample_resident(void* user, uint32_t, uint32_t done, uint32_t) {
    double* peak = static_cast<double*>(user);
    if (done % 64 == 0) *peak = std::max(*peak, resident_bytes());
    return true;
}

} // namespace

static void BM_ManyOptions(benchmark::State& state) {
    if (!bench_context()) return state.SkipWithError("no GL context");
    std::string text = many_options_shader(int(state.range(0)));
    ArrayView view = dynarray_view(text.data(), uint32_t(text.size()), 1);
    double before = resident_bytes(), peak = before, after = before;
    ShaderBuildProgress progress = {sample_resident, &peak, nullptr};
    for (auto _ : state) {
        ShaderProgram program;
        if (!shader_program_build(&program, &view, nullptr, &progress))
            return state.SkipWithError("build failed");
        after = resident_bytes();
        shader_program_destroy(&program);
    }
    state.counters["programs"] = double(1 << state.range(0));
    state.counters["rss_before_MB"] = before / 1048576.0;
    state.counters["rss_peak_MB"] = std::max(peak, after) / 1048576.0;
    state.counters["rss_after_MB"] = after / 1048576.0;
}
BENCHMARK(BM_ManyOptions)->Arg(8)->Arg(12)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
