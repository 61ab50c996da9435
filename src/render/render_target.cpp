#include "render/render_target.h"

#include <GL/glew.h>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- Module state -------------------------------------------------------------------------------

// What binding targets needs to remember.
struct RenderTargetState {
    RenderTarget window;           // the window's framebuffer (GL name 0); owns nothing
    RenderTarget* current;         // bound last: &window or a live target
    const uint32_t* window_width;  // the window's width, read when it is bound; set by gl_setup
    const uint32_t* window_height; // the window's height
    int32_t viewport[4];           // last rectangle given to glViewport and glScissor; -1 unknown
};

static RenderTargetState render_targets = {
    {}, &render_targets.window, nullptr, nullptr, {-1, -1, -1, -1}};

static const uint32_t PASS_TARGET_LIMIT = 32; // bit i of a mask stands for pass i

void render_target_window_size(const uint32_t* width, const uint32_t* height) {
    render_targets.window_width = width;
    render_targets.window_height = height;
}

RenderTarget* render_target_window() {
    return &render_targets.window;
}

RenderTarget* render_target_current() {
    return render_targets.current;
}

void render_target_reset_cache() {
    for (int32_t& value : render_targets.viewport)
        value = -1;
    render_targets.current = &render_targets.window;
}

// ---- Render targets -----------------------------------------------------------------------------

// A w x h target with colour of `internal_format` and 24-bit depth, cleared.
static void render_target_create_as(RenderTarget* target, uint32_t width, uint32_t height,
                                    GLenum internal_format) {
    glGenFramebuffers(1, &target->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    texture_create(&target->color);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal_format), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target->color.name, 0);
    target->color.width = width;
    target->color.height = height;
    target->color.internal_format = internal_format;
    target->color.format = GL_RGBA;
    glGenRenderbuffers(1, &target->depth_buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, target->depth_buffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              target->depth_buffer);
    target->depth_bits = 24;
    // A new target starts transparent black, not with whatever memory it was given: a pass that
    // reads its own previous output would otherwise start from garbage (NaN stays NaN for good).
    // The scissor box follows the viewport of another target, so it is lifted for the clear.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    // Drawing keeps going where it went before.
    glBindFramebuffer(GL_FRAMEBUFFER, render_targets.current->framebuffer);
}

void render_target_create(RenderTarget* target, uint32_t width, uint32_t height) {
    render_target_create_as(target, width, height, GL_RGBA32F);
}

void render_target_create_picture(RenderTarget* target, uint32_t width, uint32_t height) {
    render_target_create_as(target, width, height, GL_RGBA8);
}

void render_target_create_cube(RenderTarget* target, uint32_t size) {
    glGenFramebuffers(1, &target->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    glGenTextures(1, &target->color.name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, target->color.name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (GLenum face = 0; face < 6; face++) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA16F, GLsizei(size),
                     GLsizei(size), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, target->color.name, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    target->color.target = GL_TEXTURE_CUBE_MAP;
    target->color.width = size;
    target->color.height = size;
    target->color.internal_format = GL_RGBA16F;
    target->color.format = GL_RGBA;
    target->depth_bits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, render_targets.current->framebuffer);
}

void render_target_bind_face(RenderTarget* target, uint32_t face) {
    render_target_bind(target, 0.0f, 0.0f, 1.0f, 1.0f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, target->color.name, 0);
}

// size x fraction, truncated to a whole pixel count; nonsense fractions give 0.
static uint32_t render_target_scale(uint32_t size, float fraction) {
    float value = static_cast<float>(size) * fraction;
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

void render_target_bind(RenderTarget* target, float x, float y, float width, float height) {
    if (target == &render_targets.window && render_targets.window_width &&
        render_targets.window_height) {
        target->color.width = *render_targets.window_width;
        target->color.height = *render_targets.window_height;
    }
    uint32_t w = target->color.width, h = target->color.height;
    int32_t rect[4] = {
        static_cast<int32_t>(render_target_scale(w, x)),
        static_cast<int32_t>(render_target_scale(h, y)),
        static_cast<int32_t>(render_target_scale(w, width)),
        static_cast<int32_t>(render_target_scale(h, height)),
    };
    if (memcmp(rect, render_targets.viewport, sizeof(rect)) != 0) {
        glViewport(rect[0], rect[1], rect[2], rect[3]);
        glScissor(rect[0], rect[1], rect[2], rect[3]);
        memcpy(render_targets.viewport, rect, sizeof(rect));
    }
    if (target == render_targets.current) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    render_targets.current = target;
}

void render_target_destroy(RenderTarget* target) {
    if (target == &render_targets.window) return; // owns nothing
    if (target == render_targets.current)
        render_target_bind(&render_targets.window, 0.0f, 0.0f, 1.0f, 1.0f);
    glDeleteFramebuffers(1, &target->framebuffer);
    if (target->depth_bits != 0) glDeleteRenderbuffers(1, &target->depth_buffer);
    glDeleteTextures(1, &target->color.name);
    free(target->color.data);
    // Cleared so that destroying it again deletes nothing: GL may have given the names to new
    // objects by then.
    *target = RenderTarget{};
}

// ---- Pass targets -------------------------------------------------------------------------------

static RenderTarget* pass_target(DynArray* targets, uint32_t index) {
    return dynarray_at<RenderTarget>(targets, index);
}

static uint32_t pass_targets_live_passes(const DynArray* targets) {
    uint32_t passes = targets->count / 2;
    return passes < PASS_TARGET_LIMIT ? passes : PASS_TARGET_LIMIT;
}

void pass_targets_setup(DynArray* targets, const DynArray* shader_paths, uint32_t old_mask,
                        uint32_t new_mask, uint32_t width, uint32_t height) {
    if (targets->element_size == 0) targets->element_size = sizeof(RenderTarget);
    uint32_t live = pass_targets_live_passes(targets);
    for (uint32_t i = 0; i < live; i++) {
        if (!(old_mask & (1u << i))) continue;
        render_target_destroy(pass_target(targets, 2 * i));
        render_target_destroy(pass_target(targets, 2 * i + 1));
    }
    uint32_t old_count = targets->count;
    uint32_t passes = shader_paths->count;
    targets->count = 2 * passes;
    dynarray_reserve(targets);
    // New entries own nothing, so a later destroy of one that was never created is harmless.
    if (targets->count > old_count) {
        memset(pass_target(targets, old_count), 0,
               static_cast<size_t>(targets->count - old_count) * sizeof(RenderTarget));
    }
    uint32_t limit = passes < PASS_TARGET_LIMIT ? passes : PASS_TARGET_LIMIT;
    for (uint32_t i = 0; i < limit; i++) {
        if (!(new_mask & (1u << i))) continue;
        render_target_create(pass_target(targets, 2 * i), width, height);
        render_target_create(pass_target(targets, 2 * i + 1), width, height);
    }
}

void pass_targets_resize(DynArray* targets, uint32_t mask, uint32_t width, uint32_t height) {
    uint32_t live = pass_targets_live_passes(targets);
    for (uint32_t i = 0; i < live; i++) {
        if (!(mask & (1u << i))) continue;
        for (uint32_t j = 2 * i; j < 2 * i + 2; j++) {
            render_target_destroy(pass_target(targets, j));
            render_target_create(pass_target(targets, j), width, height);
        }
    }
}

void render_target_present(const int32_t rect[4], uint32_t window_width, uint32_t window_height) {
    if (render_targets.current != &render_targets.window) {
        const Texture* picture = &render_targets.current->color;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, render_targets.current->framebuffer);
        bool whole = rect[0] == 0 && rect[1] == 0 && uint32_t(rect[2]) == window_width &&
                     uint32_t(rect[3]) == window_height;
        bool same_size =
            uint32_t(rect[2]) == picture->width && uint32_t(rect[3]) == picture->height;
        glDisable(GL_SCISSOR_TEST);
        if (!whole) glClear(GL_COLOR_BUFFER_BIT); // the bars beside a scaled picture
        glBlitFramebuffer(0, 0, GLint(picture->width), GLint(picture->height), rect[0], rect[1],
                          rect[0] + rect[2], rect[1] + rect[3], GL_COLOR_BUFFER_BIT,
                          same_size ? GL_NEAREST : GL_LINEAR);
        glEnable(GL_SCISSOR_TEST);
        // Flushed while the window is the draw framebuffer: a GL driver pushes a single-buffered
        // window's picture to the screen only when the window is being drawn at the flush.
        glFlush();
        // Keep drawing where the target cache believes it goes.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, render_targets.current->framebuffer);
        return;
    }
    glFlush();
}

// Swaps the first and third byte of each 4-byte pixel of `height` rows of `width` pixels,
// `stride` pixels apart: blue-first rows to red-first ones.
static void render_target_swap_red_blue(uint8_t* pixels, uint32_t width, uint32_t height,
                                        uint32_t stride) {
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * stride * 4;
        uint32_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time: a 1080p frame is read back for every frame of a video, and the
        // one-pixel loop below costs a capture more than reading the frame does.
        if constexpr (std::endian::native == std::endian::little) {
            const __m128i kept = _mm_set1_epi32(int(0xff00ff00u));
            const __m128i low = _mm_set1_epi32(0xff);
            for (; x + 4 <= width; x += 4) {
                __m128i* at = reinterpret_cast<__m128i*>(row + size_t(x) * 4);
                __m128i value = _mm_loadu_si128(at);
                __m128i swapped = _mm_or_si128(
                    _mm_and_si128(value, kept),
                    _mm_or_si128(_mm_slli_epi32(_mm_and_si128(value, low), 16),
                                 _mm_and_si128(_mm_srli_epi32(value, 16), low)));
                _mm_storeu_si128(at, swapped);
            }
        }
#endif
        for (; x < width; ++x) {
            uint32_t value;
            memcpy(&value, row + size_t(x) * 4, 4);
            // As a little-endian word the first byte is the lowest; on either byte order the
            // two that move are the first and the third, the other two stay.
            if constexpr (std::endian::native == std::endian::little)
                value = (value & 0xff00ff00u) | (value & 0xffu) << 16 | (value >> 16 & 0xffu);
            else
                value = (value & 0x00ff00ffu) | (value & 0xff00u) << 16 | (value >> 16 & 0xff00u);
            memcpy(row + size_t(x) * 4, &value, 4);
        }
    }
}

bool render_target_reads_float() {
    return render_targets.current != &render_targets.window &&
           render_targets.current->color.internal_format != GL_RGBA8;
}

void render_target_read_pixels16(uint32_t width, uint32_t height, uint16_t* pixels) {
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_SHORT, pixels);
}

void render_target_read_pixels(uint32_t width, uint32_t height, uint32_t row_length,
                               uint8_t* pixels) {
    // The usual drivers keep a window blue first. Read in that order the driver only copies;
    // asked for RGBA, a software driver converts every pixel, which costs a capture more than
    // swapping two bytes here. The targets hold floats, converted whichever order is asked for.
    bool blue_first = render_targets.current == &render_targets.window;
    if (row_length) glPixelStorei(GL_PACK_ROW_LENGTH, GLint(row_length));
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), blue_first ? GL_BGRA : GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    if (row_length) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (blue_first)
        render_target_swap_red_blue(pixels, width, height, row_length ? row_length : width);
}

void render_target_read_floats(uint32_t width, uint32_t height, float* pixels) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_targets.current->framebuffer);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_FLOAT, pixels);
}
