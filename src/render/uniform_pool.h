// The uniform buffer pool: one GL uniform buffer that holds every uniform block of the program.
//
// Whoever needs a block takes an aligned range once, updates it with glBufferSubData on
// GL_UNIFORM_BUFFER at the range's offset, and binds it with glBindBufferRange. The pool's buffer
// stays bound to GL_UNIFORM_BUFFER and keeps its name for the whole run, also when it grows, so
// ranges handed out stay valid.
//
// Where a range goes, when the buffer grows and what freeing does are decided by
// uniform_pool_place and uniform_pool_remove, which touch no GL and work for any alignment; the
// GL calls only carry out the growth they decide.
#pragma once

#include "base/dynarray.h"

#include <cstdint>
#include <type_traits>

struct UniformRange {
    uint32_t offset; // bytes from the start of the buffer; a multiple of the alignment
    uint32_t size;   // bytes; the request rounded up to the alignment; may be 0
};
static_assert(std::is_trivially_copyable_v<UniformRange>);

struct UniformBufferPool {
    uint32_t buffer;     // GL buffer name; the same for the whole run
    uint32_t size;       // bytes in the buffer's data store
    uint32_t high_water; // end of the last range in `ranges`, or 0 when there is none
    uint32_t alignment;  // GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, bytes (never 0)
    DynArray ranges;     // UniformRange handed out and not freed; sorted by offset, disjoint
};

// ---- Range arithmetic (no GL) -------------------------------------------------------------------

// The smallest multiple of the alignment above 1023 bytes: the buffer's first size.
uint32_t uniform_pool_initial_size(uint32_t alignment);

// Empties the record for the alignment and gives it the first size; `buffer` is left as it is.
void uniform_pool_reset(UniformBufferPool* pool, uint32_t alignment);

// Takes a range of `bytes` (rounded up to the alignment): after the last range if it fits, else
// the first gap that fits, else at the old end of a buffer grown by factors of 8. Updates size,
// ranges and high_water. A request the 32-bit sizes cannot hold gives {0, 0} and changes nothing.
UniformRange uniform_pool_place(UniformBufferPool* pool, uint32_t bytes);

// Gives back a range exactly as uniform_pool_place returned it; anything else changes nothing.
void uniform_pool_remove(UniformBufferPool* pool, UniformRange range);

// ---- The program's pool (GL) --------------------------------------------------------------------

// The program's pool as it stands; changed only through the functions below.
const UniformBufferPool* uniform_pool_get();

// Queries the alignment and creates the buffer (and the zero block below); needs a current
// context with GL loaded.
void uniform_pool_init();

// Takes a range; when the buffer has to grow, its contents are copied into the larger store under
// the same name. Leaves the pool's buffer bound to GL_UNIFORM_BUFFER.
UniformRange uniform_pool_alloc(uint32_t bytes);

// Gives a range back. No GL call.
void uniform_pool_free(UniformRange range);

// Copies `bytes` bytes into the pool's buffer at `offset` (one glBufferSubData); the pool's buffer
// must be the one bound to GL_UNIFORM_BUFFER, as it stays from uniform_pool_init on.
void uniform_pool_upload(uint32_t offset, uint32_t bytes, const void* data);

// Points uniform block `block_index` of the GL program at binding point `point` and binds the
// pool's range [offset, offset + size) there.
void uniform_pool_bind_range(uint32_t program, uint32_t block_index, uint32_t point,
                             uint32_t offset, uint32_t size);

// Deletes the buffer and releases the range list.
void uniform_pool_shutdown();

// ---- The zero block (GL) ------------------------------------------------------------------------

// A zero-filled buffer of the largest block size is bound for the whole run at the last uniform
// binding point. A program's blocks start out pointing at it, so a block that nothing binds (an
// AudioBlock whose capture could not start, a MidiBlock without a song, a block no option gives)
// reads zeros instead of whatever range another block left at binding point 0.

// Points every uniform block of the GL program at the zero block.
void uniform_zero_block_attach(uint32_t program);

// Points one uniform block of the GL program back at the zero block: its option is gone, and the
// binding point it used last may serve another block from the next frame on.
void uniform_zero_block_attach_block(uint32_t program, uint32_t block_index);
