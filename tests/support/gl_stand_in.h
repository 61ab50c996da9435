// Stand-ins for the GL driver, shared by the tests, the fuzz targets and the benchmarks.
//
// Two kinds:
// - hooks that take the place of GL entry points and forward each call to the driver or, while
//   `stubbed`, return at once; while `counting` they also count every call, log it and show it
//   to an observer. Entry points past GL 1.1 are GLEW's function pointers, which
//   GL_STAND_IN_GLEW(Name) replaces (again after every glewInit, which resets them). GL 1.1 entry
//   points are linked from libGL directly: a program that wants to see them defines them itself
//   and forwards to their hook (GlStandInDirect);
// - a fake shader driver that builds programs without a context: it records the sources handed
//   over, numbers shaders and programs, and lets a source decide whether it compiles and links.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// ---- Hooks --------------------------------------------------------------------------------------

inline constexpr int GL_STAND_IN_ENTRIES = 96; // entry points that can be hooked
inline constexpr int GL_STAND_IN_ARGS = 10;    // glBlitFramebuffer has the most

struct GlStandInEntry {
    const char* name;                     // GL entry point, "glBindBuffer"
    long calls;                           // calls while counting
    void (*replay)(const uint64_t* args); // calls the driver's entry with logged arguments
};

struct GlStandInCall {
    int entry;                       // index into GlStandIn::entries
    uint64_t args[GL_STAND_IN_ARGS]; // the arguments' bits, one slot each
    uint64_t result;                 // the bits of what the driver returned; 0 for none
};

// What the hooks share. A plain record with constant initial values, so that code running
// before main (an allocation hook, say) may read it.
struct GlStandIn {
    GlStandInEntry entries[GL_STAND_IN_ENTRIES]; // in the order the hooks were first entered
    int entry_count;                             // entries in use
    bool counting;                               // calls are counted, logged and observed while set
    bool stubbed;       // hooks return at once (zero results) instead of calling the driver
    GlStandInCall* log; // where calls are logged while counting, or null; owned by the caller
    int log_capacity;   // entries of `log`; calls past it are counted, not logged
    int log_count;      // entries of `log` filled
    int running;        // entry being forwarded to the driver, or -1
    void (*observer)(const GlStandInCall* call); // told of every counted call, or null
};

extern GlStandIn gl_stand_in;

// Sets every entry's call count to 0.
void gl_stand_in_reset_counts();

// Calls counted over all entries.
long gl_stand_in_total_calls();

// Logs a counted call (when the log has room) and tells the observer; the hooks call it.
void gl_stand_in_seen(const GlStandInCall* call);

template <class T> uint64_t gl_stand_in_pack(T value) {
    static_assert(sizeof(T) <= sizeof(uint64_t));
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof value);
    return bits;
}

template <class T> T gl_stand_in_unpack(uint64_t bits) {
    T value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Marks the entry point being forwarded while it lives, so that what the driver does meanwhile
// (allocate, say) can be told apart.
struct GlStandInRunning {
    int outer; // the mark before this call
    explicit GlStandInRunning(int entry) : outer(gl_stand_in.running) {
        gl_stand_in.running = entry;
    }
    ~GlStandInRunning() { gl_stand_in.running = outer; }
};

// The hook of one entry point; `Key` names it (the address of GLEW's pointer or of the libGL
// function), so every program part that hooks the same entry shares one hook.
template <auto Key, class Fn> struct GlStandInHook;
template <auto Key, class R, class... A> struct GlStandInHook<Key, R(GLAPIENTRY*)(A...)> {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static inline int entry = -1;

    static R GLAPIENTRY call(A... args) {
        if (!gl_stand_in.counting) {
            if (gl_stand_in.stubbed) return R();
            GlStandInRunning running(entry);
            return real(args...);
        }
        gl_stand_in.entries[entry].calls++;
        GlStandInCall seen{entry, {gl_stand_in_pack(args)...}, 0};
        if constexpr (std::is_void_v<R>) {
            if (!gl_stand_in.stubbed) {
                GlStandInRunning running(entry);
                real(args...);
            }
            gl_stand_in_seen(&seen);
        } else {
            R result{};
            if (!gl_stand_in.stubbed) {
                GlStandInRunning running(entry);
                result = real(args...);
            }
            seen.result = gl_stand_in_pack(result);
            gl_stand_in_seen(&seen);
            return result;
        }
    }
    template <size_t... I>
    static void replay_with(const uint64_t* args, std::index_sequence<I...>) {
        GlStandInRunning running(entry);
        real(gl_stand_in_unpack<A>(args[I])...);
    }
    static void replay(const uint64_t* args) { replay_with(args, std::index_sequence_for<A...>{}); }
    // Gives the hook its name and the driver's entry; false when every entry is taken.
    static bool enter(const char* name, R(GLAPIENTRY* driver)(A...)) {
        if (entry < 0) {
            if (gl_stand_in.entry_count == GL_STAND_IN_ENTRIES) return false;
            entry = gl_stand_in.entry_count++;
            gl_stand_in.entries[entry] = {name, 0, replay};
        }
        real = driver;
        return true;
    }
};

// Puts the hook in place of GLEW's pointer `Slot` (once; again after a glewInit).
template <auto* Slot> void gl_stand_in_hook_glew(const char* name) {
    using Hook = GlStandInHook<Slot, std::remove_reference_t<decltype(*Slot)>>;
    if (*Slot == &Hook::call) return;
    if (Hook::enter(name, *Slot)) *Slot = &Hook::call;
}

#define GL_STAND_IN_GLEW(name) gl_stand_in_hook_glew<&__glew##name>("gl" #name)

// The entry index of the hook in place of GLEW's pointer `Slot`, or -1 before it is first put
// there.
template <auto* Slot> int gl_stand_in_glew_entry() {
    return GlStandInHook<Slot, std::remove_reference_t<decltype(*Slot)>>::entry;
}

// The hook of the libGL function `Function`, which the program defines itself; its enter() takes
// the library's own definition (found with dlsym(RTLD_NEXT, ...)).
template <auto Function> using GlStandInDirect = GlStandInHook<Function, decltype(Function)>;

// ---- Fake shader driver -------------------------------------------------------------------------

// What the fake shader driver saw and holds.
struct GlFakeShaders {
    std::vector<std::string> stages;      // sources handed over, in order
    std::vector<GLenum> stage_types;      // their shader types
    std::vector<GLenum> shader_types;     // by shader name - 1
    std::vector<bool> shader_compiles;    // by shader name - 1
    bool link_fails;                      // a source handed over asked the link to fail
    GLuint live_objects;                  // shaders and programs created and not deleted
    bool (*compiles)(const std::string&); // whether a source compiles; null: every one does
    bool (*links)(const std::string&);    // false: a program with this source fails to link
};

extern GlFakeShaders gl_fake_shaders;

// Empties the record (the verdict functions stay) and points GLEW's shader and program entry
// points (create, source, compile, query, attach, bind attribute, link, detach, delete, use) at
// the fakes. Nothing restores the driver's: a program that uses the fakes has no context.
void gl_fake_shaders_install();
