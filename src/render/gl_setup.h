// GL set-up and shutdown, and the shared quad every pass draws.
//
// gl_setup puts a fresh context into the state every pass starts from, makes the full-screen quad
// that every pass draws, builds the blit program (defined with the programs in
// render/shader_program.h; it stays current whenever the current one is destroyed) and creates
// the uniform buffer pool. gl_shutdown releases all of it, after the passes' own resources and
// before the context is deleted.
#pragma once

#include "base/dynarray.h"
#include "render/shader_program.h"

#include <cstdint>

// The quad every pass draws: a GL_TRIANGLE_FAN of 4 vertices over all of clip space, positions
// at attribute 0.
struct QuadMesh {
    uint32_t vertex_array;  // GL vertex array; 0 outside gl_setup .. gl_shutdown
    uint32_t vertex_buffer; // GL buffer of 4 x 3 floats (48 bytes)
    uint32_t vertex_count;  // 4
};

// The quad made by gl_setup (all zeros outside gl_setup .. gl_shutdown).
const QuadMesh* gl_quad_mesh();

// Keeps the window's width and height for the window target (read each time it is bound), loads
// the GL entry points, sets the start state, makes the quad, builds and uses the blit program and
// creates the uniform pool. Call once the context is current.
void gl_setup(const uint32_t* window_width, const uint32_t* window_height);

// Deletes the quad, the pool's buffer, every listed program and the blit program (last).
void gl_shutdown();

// Makes the quad's vertex array current unless it is recorded as bound already (the vertex array
// bound last is remembered, so the pass drawing binds the quad only when another one is).
void gl_bind_quad();

// Sets the drawing state every pass shares (back faces culled, no depth writes); nothing changes
// it afterwards.
void gl_setup_pass_state();

// Draws the quad (bound with gl_bind_quad) with the current program and target.
void gl_draw_quad();
