// Render targets and presentation.
//
// A RenderTarget is a framebuffer with an RGBA32F colour texture and a depth renderbuffer; every
// sampled pass owns a pair that it draws into on alternate frames. render_target_window() stands
// for the window's own framebuffer. Binding a target also sets the viewport and the scissor
// rectangle, through a cache that skips both when the rectangle is unchanged.
#pragma once

#include "base/dynarray.h"
#include "render/texture.h"

#include <cstdint>
#include <type_traits>

struct RenderTarget {
    Texture color;         // colour attachment; its width and height are the target's size
    uint32_t framebuffer;  // GL framebuffer; 0 for the window
    uint32_t depth_buffer; // GL renderbuffer of the depth attachment
    uint32_t depth_bits;   // 24 for a created target; 0 when it owns no renderbuffer
};
static_assert(std::is_trivially_copyable_v<RenderTarget>);

// The window's framebuffer; its size is copied from the window each time it is bound.
RenderTarget* render_target_window();

// The target bound last: the window's or a live target.
RenderTarget* render_target_current();

// Where the window target reads the window's size (set by gl_setup; the pointers outlive the run).
void render_target_window_size(const uint32_t* width, const uint32_t* height);

// Forgets the viewport cache and makes the window current, matching a context whose
// framebuffer 0 was just bound.
void render_target_reset_cache();

// Makes a w x h target: RGBA32F colour with nearest filtering, 24-bit depth. Where drawing goes
// does not change.
void render_target_create(RenderTarget* target, uint32_t width, uint32_t height);

// Makes a w x h target with 8-bit RGBA colour and 24-bit depth, as a window holds them: the picture
// the passes draw off screen when it is not the window's size. Where drawing goes does not change.
void render_target_create_picture(RenderTarget* target, uint32_t width, uint32_t height);

// Makes a cube map target of six size x size faces (RGBA16F colour, linearly filtered, no
// depth), every face transparent black; its colour's target is GL_TEXTURE_CUBE_MAP. Where drawing
// goes does not change.
void render_target_create_cube(RenderTarget* target, uint32_t size);

// Draws into face `face` (0 to 5: +X, -X, +Y, -Y, +Z, -Z) of a cube map target from now on, over
// the whole face.
void render_target_bind_face(RenderTarget* target, uint32_t face);

// Draws into the target from now on, with the viewport and scissor set to the given fractions of
// its size. Costs no GL call when the target and the rectangle are those of the last bind.
void render_target_bind(RenderTarget* target, float x, float y, float width, float height);

// Deletes the target's GL objects (the window becomes current first if it was) and clears the
// record, which can be created again.
void render_target_destroy(RenderTarget* target);

// Re-makes the pass targets for a new mask: destroys the pairs of the old mask, sizes the list to
// two entries per shader path, and creates a w x h pair for each pass below 32 in the new mask.
void pass_targets_setup(DynArray* targets, const DynArray* shader_paths, uint32_t old_mask,
                        uint32_t new_mask, uint32_t width, uint32_t height);

// Re-creates every pair of the mask at w x h.
void pass_targets_resize(DynArray* targets, uint32_t mask, uint32_t width, uint32_t height);

// Shows the frame: copies the current target (when it is not the window) into `rect` (x, y, width,
// height from the bottom left) of the window of window_width x window_height, scaled when the
// sizes differ and with black around it, then flushes. The read framebuffer stays on that target.
void render_target_present(const int32_t rect[4], uint32_t window_width, uint32_t window_height);

// Whether the picture a capture reads comes from a pass's float target (the last pass drew into
// one), not from an 8-bit framebuffer (the window's, or the picture's off screen).
bool render_target_reads_float();

// Reads width x height RGBA pixels of 16 bits each of the read framebuffer, rows bottom first,
// tightly packed: the precision of a float target kept for 16-bit PNG files.
void render_target_read_pixels16(uint32_t width, uint32_t height, uint16_t* pixels);

// Reads width x height RGBA pixels of the read framebuffer, rows bottom first, into `pixels`, rows
// `row_length` pixels apart (0: width).
void render_target_read_pixels(uint32_t width, uint32_t height, uint32_t row_length,
                               uint8_t* pixels);

// Reads width x height RGBA float pixels of the current target, rows bottom first, into `pixels`.
void render_target_read_floats(uint32_t width, uint32_t height, float* pixels);
