// Per-frame cost of the rendering path: render_frame on a real context with one pass drawing into
// the window, and with four passes of which three own alternating target pairs (one with a block
// option, one with a texture option, the last one presented through the blit).
//
// Before the timings it prints two reports measured over 1,000 steady-state frames:
// - heap allocations made by the main thread, each attributed by its backtrace to our code (the
//   first caller outside the C and C++ runtimes is this executable, which holds the library) or
//   to the GL driver; a replay of the very same GL calls without our code is the driver's
//   baseline;
// - GL calls per frame for every GL entry point the sources use, for the first frame after the
//   set-up and for the steady state.
// The timings set render_frame against the replay of its GL calls, at 800 x 600 and 64 x 64, and
// time render_frame with the GL entry points returning at once (our own code alone).
#include "base/print.h"
#include "formats/json.h"
#include "formats/png.h"
#include "formats/settings.h"
#include "frame/app.h"
#include "frame/midi_player.h"
#include "frame/passes.h"
#include "pass/pass.h"
#include "render/gl_setup.h"
#include "render/render_target.h"
#include "render/uniform_pool.h"
#include "support/gl_context.h"
#include "support/gl_stand_in.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <string>
#include <utility>
#include <vector>

// ---- Allocation counting ------------------------------------------------------------------------

// Every heap allocation of the process passes through these; operator new calls malloc.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace {

constexpr int ALLOC_DEPTH = 24;         // return addresses kept per allocation
constexpr long ALLOC_RECORDS = 1 << 16; // allocations kept with their backtrace

enum AllocKind { ALLOC_MALLOC, ALLOC_CALLOC, ALLOC_REALLOC, ALLOC_MEMALIGN };

struct AllocRecord {
    void* frames[ALLOC_DEPTH]; // backtrace, innermost first; starts inside the hook
    void* caller;              // return address of the interposed function's caller
    int depth;                 // valid entries of frames
    int kind;                  // AllocKind
    int gl_entry;              // GL entry point running at the time (index), or -1
};

// Plain globals: read before any thread-local is touched, so the hooks are safe from the first
// allocation of the dynamic loader on.
bool alloc_counting = false;  // set only around a measured loop
long alloc_count = 0;         // allocations of the counted thread while counting
long alloc_other_threads = 0; // allocations of other threads while counting (driver)
AllocRecord alloc_records[ALLOC_RECORDS];
thread_local bool alloc_thread = false;  // the thread whose allocations count
thread_local bool alloc_in_hook = false; // the backtrace itself may allocate: never count that

inline __attribute__((always_inline)) void alloc_note(int kind) {
    if (!alloc_counting) return;
    if (!alloc_thread) {
        __atomic_fetch_add(&alloc_other_threads, 1, __ATOMIC_RELAXED);
        return;
    }
    if (alloc_in_hook) return;
    alloc_in_hook = true;
    long n = alloc_count++;
    if (n < ALLOC_RECORDS) {
        AllocRecord* record = &alloc_records[n];
        record->kind = kind;
        record->gl_entry = gl_stand_in.running;
        record->caller = __builtin_return_address(0); // inlined: the allocator's caller
        record->depth = backtrace(record->frames, ALLOC_DEPTH);
    }
    alloc_in_hook = false;
}

} // namespace

extern "C" void* malloc(size_t size) {
    alloc_note(ALLOC_MALLOC);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    alloc_note(ALLOC_CALLOC);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, size_t size) {
    alloc_note(ALLOC_REALLOC);
    return __libc_realloc(memory, size);
}
extern "C" void* memalign(size_t alignment, size_t size) {
    alloc_note(ALLOC_MEMALIGN);
    return __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
    alloc_note(ALLOC_MEMALIGN);
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    alloc_note(ALLOC_MEMALIGN);
    void* memory = __libc_memalign(alignment, size);
    if (!memory) return ENOMEM;
    *out = memory;
    return 0;
}

namespace {

// Which module an address belongs to; looked up only outside the counted loops.
struct Module {
    const void* base; // load address, or null when unknown
    const char* path; // file name as the loader knows it
};

Module module_of(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info)) return {nullptr, "?"};
    return {info.dli_fbase, info.dli_fname ? info.dli_fname : "?"};
}

const void* main_base;       // this executable, which holds the whole library
const void* runtime_base[3]; // libc, libstdc++, libgcc_s: the callers to look through

void alloc_setup() {
    main_base = module_of(reinterpret_cast<void*>(&alloc_setup)).base;
    const char* runtime_symbols[3] = {"fopen", "_ZSt9terminatev", "_Unwind_Backtrace"};
    for (int i = 0; i < 3; i++) {
        void* symbol = dlsym(RTLD_DEFAULT, runtime_symbols[i]);
        runtime_base[i] = symbol ? module_of(symbol).base : nullptr;
    }
    alloc_thread = true;
    void* warm[4];
    backtrace(warm, 4); // loads the unwinder now rather than while counting
}

bool is_runtime(const void* base) {
    for (const void* runtime : runtime_base)
        if (base && base == runtime) return true;
    return false;
}

// The allocating call site: from the allocator's caller outwards, the first frame that is not in
// the runtimes (operator new, strdup and the like are looked through).
const void* alloc_site(const AllocRecord* record, Module* module) {
    int start = 0;
    while (start < record->depth && record->frames[start] != record->caller)
        start++;
    if (start == record->depth) {
        *module = {nullptr, "?"};
        return nullptr;
    }
    for (int i = start; i < record->depth; i++) {
        Module found = module_of(record->frames[i]);
        if (is_runtime(found.base)) continue;
        *module = found;
        return record->frames[i];
    }
    *module = {nullptr, "?"};
    return nullptr;
}

struct AllocSummary {
    long by_gl_entry[GL_STAND_IN_ENTRIES]; // allocations made while the driver ran one entry point
    long by_kind[4];                       // by AllocKind
    long ours;                             // call site in this executable
    long driver;                           // call site in a shared library other than the runtimes
    long unknown;                          // no site found (unwinding stopped)
    long other_threads;
    long total;
};

struct AllocSite {
    const void* address; // call site
    const char* module;  // its module
    long count;
};

AllocSummary alloc_summarise(std::vector<AllocSite>* sites) {
    AllocSummary summary{};
    summary.total = alloc_count;
    summary.other_threads = alloc_other_threads;
    long kept = alloc_count < ALLOC_RECORDS ? alloc_count : ALLOC_RECORDS;
    for (long n = 0; n < kept; n++) {
        Module module;
        if (alloc_records[n].gl_entry >= 0) summary.by_gl_entry[alloc_records[n].gl_entry]++;
        summary.by_kind[alloc_records[n].kind]++;
        const void* site = alloc_site(&alloc_records[n], &module);
        if (!site) {
            summary.unknown++;
            continue;
        }
        if (module.base == main_base)
            summary.ours++;
        else
            summary.driver++;
        bool merged = false;
        for (AllocSite& known : *sites) {
            if (known.address != site) continue;
            known.count++;
            merged = true;
            break;
        }
        if (!merged) sites->push_back({site, module.path, 1});
    }
    // Allocations past the record store are counted with the driver: none of ours is expected.
    summary.driver += alloc_count - kept;
    return summary;
}

void alloc_start() {
    alloc_count = 0;
    alloc_other_threads = 0;
    alloc_counting = true;
}

void alloc_stop() {
    alloc_counting = false;
}

// ---- GL call counting ---------------------------------------------------------------------------

constexpr int GL_LOG = 512; // calls kept per logged frame

// GL 1.x entry points are linked from libGL directly: defined here, they take the library's
// calls and forward to the next definition.
#define GL_INTERPOSE(name, params, args)                                                           \
    using name##_hook = GlStandInDirect<&::name>;                                                  \
    }                                                                                              \
    extern "C" void GLAPIENTRY name params {                                                       \
        name##_hook::call args;                                                                    \
    }                                                                                              \
    namespace {

GL_INTERPOSE(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
GL_INTERPOSE(glBindTexture, (GLenum target, GLuint name), (target, name))
GL_INTERPOSE(glFlush, (), ())
GL_INTERPOSE(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GL_INTERPOSE(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GL_INTERPOSE(glEnable, (GLenum cap), (cap))
GL_INTERPOSE(glDisable, (GLenum cap), (cap))
GL_INTERPOSE(glDepthMask, (GLboolean flag), (flag))
GL_INTERPOSE(glCullFace, (GLenum mode), (mode))
GL_INTERPOSE(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
GL_INTERPOSE(glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
GL_INTERPOSE(glClearDepth, (GLclampd depth), (depth))
GL_INTERPOSE(glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))
GL_INTERPOSE(glPixelStorei, (GLenum name, GLint value), (name, value))
GL_INTERPOSE(glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))
GL_INTERPOSE(glTexImage2D,
             (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
              GLenum format, GLenum type, const void* pixels),
             (target, level, internal, w, h, border, format, type, pixels))
GL_INTERPOSE(glGenTextures, (GLsizei n, GLuint* names), (n, names))
GL_INTERPOSE(glDeleteTextures, (GLsizei n, const GLuint* names), (n, names))
GL_INTERPOSE(glGetIntegerv, (GLenum name, GLint* values), (name, values))
GL_INTERPOSE(glReadPixels,
             (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),
             (x, y, w, h, format, type, pixels))

#undef GL_INTERPOSE

template <class Hook, class Fn> void gl_enter_direct(const char* name, Fn) {
    Hook::enter(name, reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)));
}

// The GL 1.x entry points the sources name, resolved before anything can call them.
void gl_hooks_install_direct() {
    gl_enter_direct<glDrawArrays_hook>("glDrawArrays", &::glDrawArrays);
    gl_enter_direct<glBindTexture_hook>("glBindTexture", &::glBindTexture);
    gl_enter_direct<glFlush_hook>("glFlush", &::glFlush);
    gl_enter_direct<glViewport_hook>("glViewport", &::glViewport);
    gl_enter_direct<glScissor_hook>("glScissor", &::glScissor);
    gl_enter_direct<glEnable_hook>("glEnable", &::glEnable);
    gl_enter_direct<glDisable_hook>("glDisable", &::glDisable);
    gl_enter_direct<glDepthMask_hook>("glDepthMask", &::glDepthMask);
    gl_enter_direct<glCullFace_hook>("glCullFace", &::glCullFace);
    gl_enter_direct<glColorMask_hook>("glColorMask", &::glColorMask);
    gl_enter_direct<glClearColor_hook>("glClearColor", &::glClearColor);
    gl_enter_direct<glClearDepth_hook>("glClearDepth", &::glClearDepth);
    gl_enter_direct<glPolygonOffset_hook>("glPolygonOffset", &::glPolygonOffset);
    gl_enter_direct<glPixelStorei_hook>("glPixelStorei", &::glPixelStorei);
    gl_enter_direct<glTexParameteri_hook>("glTexParameteri", &::glTexParameteri);
    gl_enter_direct<glTexImage2D_hook>("glTexImage2D", &::glTexImage2D);
    gl_enter_direct<glGenTextures_hook>("glGenTextures", &::glGenTextures);
    gl_enter_direct<glDeleteTextures_hook>("glDeleteTextures", &::glDeleteTextures);
    gl_enter_direct<glGetIntegerv_hook>("glGetIntegerv", &::glGetIntegerv);
    gl_enter_direct<glReadPixels_hook>("glReadPixels", &::glReadPixels);
}

const bool gl_direct_hooks_ready = (gl_hooks_install_direct(), true);

// The GLEW entry points the sources name. glewInit resets GLEW's pointers, so this runs after it.
void gl_hooks_install() {

    GL_STAND_IN_GLEW(ActiveTexture);
    GL_STAND_IN_GLEW(AttachShader);
    GL_STAND_IN_GLEW(BindAttribLocation);
    GL_STAND_IN_GLEW(BindBuffer);
    GL_STAND_IN_GLEW(BindBufferRange);
    GL_STAND_IN_GLEW(BindFramebuffer);
    GL_STAND_IN_GLEW(BindRenderbuffer);
    GL_STAND_IN_GLEW(BindVertexArray);
    GL_STAND_IN_GLEW(BlitFramebuffer);
    GL_STAND_IN_GLEW(BufferData);
    GL_STAND_IN_GLEW(BufferSubData);
    GL_STAND_IN_GLEW(CompileShader);
    GL_STAND_IN_GLEW(CopyBufferSubData);
    GL_STAND_IN_GLEW(CreateProgram);
    GL_STAND_IN_GLEW(CreateShader);
    GL_STAND_IN_GLEW(DeleteBuffers);
    GL_STAND_IN_GLEW(DeleteFramebuffers);
    GL_STAND_IN_GLEW(DeleteProgram);
    GL_STAND_IN_GLEW(DeleteRenderbuffers);
    GL_STAND_IN_GLEW(DeleteShader);
    GL_STAND_IN_GLEW(DeleteVertexArrays);
    GL_STAND_IN_GLEW(DetachShader);
    GL_STAND_IN_GLEW(EnableVertexAttribArray);
    GL_STAND_IN_GLEW(FramebufferRenderbuffer);
    GL_STAND_IN_GLEW(FramebufferTexture);
    GL_STAND_IN_GLEW(GenBuffers);
    GL_STAND_IN_GLEW(GenFramebuffers);
    GL_STAND_IN_GLEW(GenRenderbuffers);
    GL_STAND_IN_GLEW(GenVertexArrays);
    GL_STAND_IN_GLEW(GetProgramInfoLog);
    GL_STAND_IN_GLEW(GetProgramiv);
    GL_STAND_IN_GLEW(GetShaderInfoLog);
    GL_STAND_IN_GLEW(GetShaderiv);
    GL_STAND_IN_GLEW(GetUniformBlockIndex);
    GL_STAND_IN_GLEW(GetUniformLocation);
    GL_STAND_IN_GLEW(LinkProgram);
    GL_STAND_IN_GLEW(RenderbufferStorage);
    GL_STAND_IN_GLEW(ShaderSource);
    GL_STAND_IN_GLEW(Uniform1i);
    GL_STAND_IN_GLEW(UniformBlockBinding);
    GL_STAND_IN_GLEW(UseProgram);
    GL_STAND_IN_GLEW(VertexAttribPointer);
}

// ---- Set-ups ------------------------------------------------------------------------------------

const char* SHADER_HEAD = R"(#version 150
layout(std140) uniform GlimmerboxBlock {
    vec2 mouse; float mouseClick; float mouseDown; vec2 resolution; int frame; int framerate;
};
)";

const char* SHADER_VERTEX = R"(in vec3 in_Position;
out vec2 uv;
void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }
)";

// A pass shader: `declarations` before the stages, `colour` the fragment's vec3 result.
std::string bench_shader(const std::string& declarations, const std::string& colour) {
    return std::string(SHADER_HEAD) + declarations + SHADER_VERTEX +
           "void frag() { gl_FragColor = vec4(" + colour + ", 1.0); }\n";
}

struct SetupFile {
    const char* name;         // file name in the temporary folder
    const char* declarations; // samplers and blocks of the pass
    const char* colour;       // fragment colour expression
};

// One pass drawing straight into the window.
const SetupFile ONE_PASS[] = {
    {"single.glsl", "", "vec3(uv, float(frame % 256) / 255.0)"},
};

// Pass 0 feeds back on itself and reads a block option; pass 1 reads pass 0 of this frame, pass 3
// of the previous one and a texture option; pass 2 reads pass 1 and draws into the window; pass 3
// reads pass 1 and itself and is presented through the blit. Sampled: 0, 1, 3.
const SetupFile FOUR_PASSES[] = {
    {"feedback.glsl", "uniform sampler2D Buffer0;\nlayout(std140) uniform Params { vec4 tint; };\n",
     "texture(Buffer0, uv).rgb * 0.9 + tint.rgb * 0.1"},
    {"mix.glsl", "uniform sampler2D Buffer0;\nuniform sampler2D Buffer3;\nuniform sampler2D tex;\n",
     "mix(texture(Buffer0, uv).rgb, texture(Buffer3, uv).rgb, 0.5) * texture(tex, uv).rgb"},
    {"window.glsl", "uniform sampler2D Buffer1;\n", "texture(Buffer1, uv).bgr"},
    {"final.glsl", "uniform sampler2D Buffer1;\nuniform sampler2D Buffer3;\n",
     "max(texture(Buffer1, uv).rgb, texture(Buffer3, uv).rgb * 0.95)"},
};

// The app record the set-ups live in; gl_setup keeps pointers to its window size.
App bench_app;

void bench_write_texture(const std::string& path) {
    uint8_t pixels[4 * 4 * 4];
    for (uint32_t i = 0; i < sizeof pixels; i++)
        pixels[i] = static_cast<uint8_t>(i * 37);
    ImageInfo info{4, 4, 4};
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    write_png_image(file, pixels, &info, nullptr);
    fclose(file);
}

// Builds a set-up from shader files written into `folder`; false when a pass did not build.
bool setup_build(const TempDir& folder, const SetupFile* files, uint32_t count) {
    App* app = &bench_app;
    std::string paths;
    for (uint32_t i = 0; i < count; i++) {
        std::string path =
            folder.write(files[i].name, bench_shader(files[i].declarations, files[i].colour));
        paths += (i ? "," : "") + path;
    }
    std::string options;
    if (count == 4) {
        bench_write_texture(folder.file("tex.png"));
        options = ":{Params:[0.25,0.5,0.75,1.0]},:{tex:\"" + folder.file("tex.png") + "\"},:{},:{}";
    }
    split_at_commas(paths.data(), static_cast<uint32_t>(paths.size()), &app->shader_path_list);
    ArrayView options_text =
        dynarray_view(options.data(), static_cast<uint32_t>(options.size()), 1);
    app->options_document = json_parse(&options_text);

    std::string messages;
    print_set_capture(&messages);
    passes_build(app);
    frame_block_init(app);
    print_set_capture(nullptr);
    for (uint32_t i = 0; i < app->passes.count; i++) {
        if (dynarray_at<Pass>(&app->passes, i)->shader_program) continue;
        fprintf(stderr, "pass %u did not build:\n%s", i, messages.c_str());
        return false;
    }
    if (!messages.empty()) fprintf(stderr, "set-up messages:\n%s", messages.c_str());
    return true;
}

void setup_release() {
    App* app = &bench_app;
    passes_release(app);
    dynarray_destroy_strings(&app->shader_path_list);
    json_destroy_value(&app->options_document);
    uniform_pool_free(app->frame_range);
    glFinish();
}

// The context, gl_setup and the app record around the set-ups; false without a context.
bool bench_context() {
    static bool done = false;
    static bool ready = false;
    if (done) return ready;
    done = true;
    AppWindow* window = gl_test_window();
    if (!window) return false;
    App* app = &bench_app;
    app->settings = settings_defaults();
    app->window = *window;
    app->song = midi_song_none();
    app->midi_player = midi_player_make();
    gl_setup(&app->window.width, &app->window.height);
    gl_hooks_install();
    gl_stand_in.log_capacity = GL_LOG;
    ready = true;
    return true;
}

// Resizes the window with no targets alive; window_resize sets the viewport behind the target
// cache's back, so the cache starts afresh.
void bench_resize(uint32_t width, uint32_t height) {
    window_resize(&bench_app.window, width, height);
    render_target_reset_cache();
}

struct Setup {
    const char* title;      // for the reports
    const SetupFile* files; // pass shaders
    uint32_t count;         // passes
};

const Setup SETUPS[] = {
    {"one pass into the window", ONE_PASS, 1},
    {"four passes, three sampled", FOUR_PASSES, 4},
};

// ---- Reports ------------------------------------------------------------------------------------

constexpr int WARM_UP_FRAMES = 100;
constexpr int MEASURED_FRAMES = 1000;

void print_sites(const std::vector<AllocSite>& sites, int limit) {
    std::vector<AllocSite> sorted = sites;
    for (size_t i = 0; i < sorted.size(); i++)
        for (size_t j = i + 1; j < sorted.size(); j++)
            if (sorted[j].count > sorted[i].count) std::swap(sorted[i], sorted[j]);
    for (int i = 0; i < limit && i < static_cast<int>(sorted.size()); i++) {
        Module module = module_of(sorted[i].address);
        const char* slash = strrchr(sorted[i].module, '/');
        // The return address less one lies in the call instruction.
        fprintf(stdout, "      %8ld  %s 0x%lx\n", sorted[i].count,
                slash ? slash + 1 : sorted[i].module,
                static_cast<unsigned long>(static_cast<const char*>(sorted[i].address) -
                                           static_cast<const char*>(module.base) - 1));
    }
}

void report_allocations(const Setup& setup, const GlStandInCall* frames, const int* frame_calls) {
    App* app = &bench_app;
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        render_frame(app);
    glFinish();

    alloc_start();
    for (int i = 0; i < MEASURED_FRAMES; i++)
        render_frame(app);
    alloc_stop();
    std::vector<AllocSite> sites;
    AllocSummary ours = alloc_summarise(&sites);
    glFinish();

    // The same GL calls, replayed frame by frame (both parities) without any code of ours.
    alloc_start();
    for (int i = 0; i < MEASURED_FRAMES; i++) {
        const GlStandInCall* frame = frames + (i % 2) * GL_LOG;
        for (int k = 0; k < frame_calls[i % 2]; k++)
            gl_stand_in.entries[frame[k].entry].replay(frame[k].args);
    }
    alloc_stop();
    std::vector<AllocSite> replay_sites;
    AllocSummary replay = alloc_summarise(&replay_sites);
    glFinish();

    auto per_frame = [](long n) { return static_cast<double>(n) / MEASURED_FRAMES; };
    fprintf(stdout, "\nHeap allocations, %s, %d frames after %d warm-up frames:\n", setup.title,
            MEASURED_FRAMES, WARM_UP_FRAMES);
    fprintf(stdout, "  %-34s %10s %10s\n", "", "total", "per frame");
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "render_frame, main thread", ours.total,
            per_frame(ours.total));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "  caller in our code", ours.ours,
            per_frame(ours.ours));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "  caller in the driver", ours.driver,
            per_frame(ours.driver));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "  caller not found", ours.unknown,
            per_frame(ours.unknown));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "render_frame, other threads", ours.other_threads,
            per_frame(ours.other_threads));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "replayed GL calls, main thread", replay.total,
            per_frame(replay.total));
    fprintf(stdout, "  %-34s %10ld %10.3f\n", "replayed GL calls, other threads",
            replay.other_threads, per_frame(replay.other_threads));
    fprintf(stdout,
            "    by function, render_frame: malloc %ld, calloc %ld, realloc %ld, aligned %ld\n",
            ours.by_kind[ALLOC_MALLOC], ours.by_kind[ALLOC_CALLOC], ours.by_kind[ALLOC_REALLOC],
            ours.by_kind[ALLOC_MEMALIGN]);
    fprintf(stdout, "    by the GL entry point running, render_frame / replay, per frame:\n");
    for (int i = 0; i < gl_stand_in.entry_count; i++) {
        if (ours.by_gl_entry[i] == 0 && replay.by_gl_entry[i] == 0) continue;
        fprintf(stdout, "      %-24s %8.3f %8.3f\n", gl_stand_in.entries[i].name,
                per_frame(ours.by_gl_entry[i]), per_frame(replay.by_gl_entry[i]));
    }
    if (!sites.empty()) {
        fprintf(stdout, "    call sites in render_frame (addr2line -e <module> <offset>):\n");
        print_sites(sites, 8);
    }
}

// The counter must see allocations of ours as ours: a fresh array grown once (the library calls
// the allocator) and an operator new (malloc called from libstdc++).
void report_self_check() {
    alloc_start();
    DynArray array = dynarray_make(1);
    dynarray_append(&array, "x", 1);
    int* number = new int(1);
    benchmark::DoNotOptimize(number);
    alloc_stop();
    std::vector<AllocSite> sites;
    AllocSummary check = alloc_summarise(&sites);
    delete number;
    dynarray_destroy(&array);
    fprintf(stdout,
            "Self-check: dynarray_append on a fresh array and one new: %ld allocation(s), %ld of "
            "them attributed to our code.\n",
            check.total, check.ours);
}

void report_gl_calls(const Setup& setup, GlStandInCall* frames, int* frame_calls) {
    App* app = &bench_app;
    std::vector<long> first(gl_stand_in.entry_count);
    gl_stand_in_reset_counts();
    gl_stand_in.counting = true;
    render_frame(app);
    gl_stand_in.counting = false;
    for (int i = 0; i < gl_stand_in.entry_count; i++)
        first[i] = gl_stand_in.entries[i].calls;
    long first_total = gl_stand_in_total_calls();

    for (int i = 0; i < WARM_UP_FRAMES; i++)
        render_frame(app);

    // Two frames logged for the replay, one of each parity.
    for (int f = 0; f < 2; f++) {
        gl_stand_in.log = frames + f * GL_LOG;
        gl_stand_in.log_count = 0;
        gl_stand_in.counting = true;
        render_frame(app);
        gl_stand_in.counting = false;
        frame_calls[f] = gl_stand_in.log_count;
    }
    gl_stand_in.log = nullptr;

    gl_stand_in_reset_counts();
    gl_stand_in.counting = true;
    for (int i = 0; i < MEASURED_FRAMES; i++)
        render_frame(app);
    gl_stand_in.counting = false;

    fprintf(stdout, "\nGL calls, %s (window %ux%u):\n", setup.title, app->window.width,
            app->window.height);
    fprintf(stdout, "  %-24s %12s %18s\n", "entry point", "first frame", "per frame (steady)");
    for (int i = 0; i < gl_stand_in.entry_count; i++) {
        if (first[i] == 0 && gl_stand_in.entries[i].calls == 0) continue;
        fprintf(stdout, "  %-24s %12ld %18.3f\n", gl_stand_in.entries[i].name, first[i],
                static_cast<double>(gl_stand_in.entries[i].calls) / MEASURED_FRAMES);
    }
    fprintf(stdout, "  %-24s %12ld %18.3f\n", "total", first_total,
            static_cast<double>(gl_stand_in_total_calls()) / MEASURED_FRAMES);
}

void run_reports() {
    TempDir folder;
    static GlStandInCall frames[2 * GL_LOG];
    report_self_check();
    for (const Setup& setup : SETUPS) {
        if (!setup_build(folder, setup.files, setup.count)) continue;
        int frame_calls[2] = {0, 0};
        report_gl_calls(setup, frames, frame_calls);
        report_allocations(setup, frames, frame_calls);
        setup_release();
    }
    fprintf(stdout, "\n");
    fflush(stdout);
}

// ---- Timings ------------------------------------------------------------------------------------

// render_frame for set-up range(0) at range(1) x range(1) * 3 / 4 pixels. The CPU column is the
// main thread's time; the driver's rasterizer threads show only in the wall-clock column.
void BM_RenderFrame(benchmark::State& state) {
    if (!bench_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const Setup& setup = SETUPS[state.range(0)];
    uint32_t width = static_cast<uint32_t>(state.range(1));
    bench_resize(width, width * 3 / 4);
    TempDir folder;
    if (!setup_build(folder, setup.files, setup.count)) {
        state.SkipWithError("set-up did not build");
        return;
    }
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        render_frame(&bench_app);
    glFinish();
    for (auto _ : state)
        render_frame(&bench_app);
    glFinish();
    state.SetItemsProcessed(state.iterations()); // frames
    setup_release();
    bench_resize(800, 600);
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"setup", "width"})
    ->Args({0, 800})
    ->Args({1, 800})
    ->Args({0, 64})
    ->Args({1, 64})
    ->Unit(benchmark::kMicrosecond);

// The GL calls of two logged frames replayed straight to the driver: the frame without our code.
void BM_ReplayFrame(benchmark::State& state) {
    if (!bench_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const Setup& setup = SETUPS[state.range(0)];
    uint32_t width = static_cast<uint32_t>(state.range(1));
    bench_resize(width, width * 3 / 4);
    TempDir folder;
    if (!setup_build(folder, setup.files, setup.count)) {
        state.SkipWithError("set-up did not build");
        return;
    }
    static GlStandInCall frames[2 * GL_LOG];
    int frame_calls[2] = {0, 0};
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        render_frame(&bench_app);
    for (int f = 0; f < 2; f++) {
        gl_stand_in.log = frames + f * GL_LOG;
        gl_stand_in.log_count = 0;
        gl_stand_in.counting = true;
        render_frame(&bench_app);
        gl_stand_in.counting = false;
        frame_calls[f] = gl_stand_in.log_count;
    }
    gl_stand_in.log = nullptr;
    glFinish();
    int parity = 0;
    for (auto _ : state) {
        const GlStandInCall* frame = frames + parity * GL_LOG;
        for (int k = 0; k < frame_calls[parity]; k++)
            gl_stand_in.entries[frame[k].entry].replay(frame[k].args);
        parity ^= 1;
    }
    glFinish();
    state.SetItemsProcessed(state.iterations()); // frames
    setup_release();
    bench_resize(800, 600);
}
BENCHMARK(BM_ReplayFrame)
    ->ArgNames({"setup", "width"})
    ->Args({0, 800})
    ->Args({1, 800})
    ->Args({0, 64})
    ->Args({1, 64})
    ->Unit(benchmark::kMicrosecond);

// render_frame with every GL entry point returning at once: the CPU time of our own code per
// frame, apart from the driver's.
void BM_RenderFrameWithoutDriver(benchmark::State& state) {
    if (!bench_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const Setup& setup = SETUPS[state.range(0)];
    TempDir folder;
    if (!setup_build(folder, setup.files, setup.count)) {
        state.SkipWithError("set-up did not build");
        return;
    }
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        render_frame(&bench_app);
    glFinish();
    gl_stand_in.stubbed = true;
    for (auto _ : state)
        render_frame(&bench_app);
    gl_stand_in.stubbed = false;
    state.SetItemsProcessed(state.iterations()); // frames
    setup_release();
}
BENCHMARK(BM_RenderFrameWithoutDriver)->ArgName("setup")->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    alloc_setup();
    if (!bench_context()) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    run_reports();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
