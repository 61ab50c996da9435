// What only the tests reach in the GL set-up.
#pragma once

#include <cstdint>

// Records `vertex_array` as the one bound last, as if it had been bound through gl_bind_quad; a
// test binds another vertex array behind the cache's back and says so here.
void gl_note_bound_vertex_array(uint32_t vertex_array);
