#include "render/uniform_pool.h"

#include "base/print.h"

#include <GL/glew.h>
#include <cstdlib>

// ---- Module state -------------------------------------------------------------------------------

// The zero block: a zero-filled buffer of the largest block size at the last binding point.
struct UniformZeroBlock {
    uint32_t buffer;        // GL buffer name; 0 outside uniform_pool_init .. uniform_pool_shutdown
    uint32_t binding_point; // GL_MAX_UNIFORM_BUFFER_BINDINGS - 1
};

// The program's pool and its zero block.
struct UniformPoolState {
    UniformBufferPool pool;      // the one buffer every block lives in
    UniformZeroBlock zero_block; // what a block reads before anything binds it
};

static UniformPoolState uniform_state = {{0, 0, 0, 1, {nullptr, 0, sizeof(UniformRange), 0}}, {}};

// ---- Range arithmetic ---------------------------------------------------------------------------

uint32_t uniform_pool_initial_size(uint32_t alignment) {
    if (alignment == 0) alignment = 1;
    return alignment * (1023 / alignment + 1);
}

void uniform_pool_reset(UniformBufferPool* pool, uint32_t alignment) {
    pool->ranges = dynarray_make(sizeof(UniformRange));
    pool->high_water = 0;
    pool->alignment = alignment == 0 ? 1 : alignment; // a driver answering 0 means no constraint
    pool->size = uniform_pool_initial_size(pool->alignment);
}

static UniformRange uniform_pool_entry(const UniformBufferPool* pool, uint32_t i) {
    return *dynarray_at<UniformRange>(&pool->ranges, i);
}

// The first gap between ranges (from offset 0) that holds `need` bytes; false when none does.
static bool uniform_pool_find_gap(const UniformBufferPool* pool, uint32_t need, uint32_t* index,
                                  uint32_t* offset) {
    uint32_t previous_end = 0;
    for (uint32_t i = 0; i < pool->ranges.count; i++) {
        UniformRange entry = uniform_pool_entry(pool, i);
        if (entry.offset - previous_end >= need) {
            *index = i;
            *offset = previous_end;
            return true;
        }
        previous_end = entry.offset + entry.size;
    }
    return false;
}

UniformRange uniform_pool_place(UniformBufferPool* pool, uint32_t bytes) {
    uint64_t alignment = pool->alignment;
    uint64_t need =
        bytes == 0 ? 0 : ((static_cast<uint64_t>(bytes) - 1) / alignment + 1) * alignment;
    uint64_t old_size = pool->size;
    if (need > UINT32_MAX || old_size + need > UINT32_MAX) {
        print_message("Uniform data of %u bytes does not fit the uniform buffer.\n", bytes);
        return UniformRange{0, 0};
    }
    UniformRange range{0, static_cast<uint32_t>(need)};
    uint32_t index = 0;
    if (old_size - pool->high_water >= need) {
        range.offset = pool->high_water;
        dynarray_append(&pool->ranges, &range, 1);
    } else if (uniform_pool_find_gap(pool, range.size, &index, &range.offset)) {
        dynarray_insert(&pool->ranges, &range, index, 1);
    } else {
        uint64_t new_size = old_size;
        while (new_size < old_size + need)
            new_size *= 8;
        // Past 4 GiB the factor of 8 cannot be kept; take exactly what is needed.
        if (new_size > UINT32_MAX) new_size = old_size + need;
        pool->size = static_cast<uint32_t>(new_size);
        range.offset = static_cast<uint32_t>(old_size);
        dynarray_append(&pool->ranges, &range, 1);
    }
    uint32_t end = range.offset + range.size;
    if (end > pool->high_water) pool->high_water = end;
    return range;
}

void uniform_pool_remove(UniformBufferPool* pool, UniformRange range) {
    for (uint32_t i = 0; i < pool->ranges.count; i++) {
        UniformRange entry = uniform_pool_entry(pool, i);
        if (entry.offset != range.offset || entry.size != range.size) continue;
        dynarray_remove(&pool->ranges, i, 1);
        // The end of whatever is now last: the end of the entry before a freed last one, and
        // unchanged otherwise (also when empty ranges share the freed range's end).
        uint32_t count = pool->ranges.count;
        if (count == 0) {
            pool->high_water = 0;
        } else {
            UniformRange last = uniform_pool_entry(pool, count - 1);
            pool->high_water = last.offset + last.size;
        }
        return;
    }
}

// ---- GL -----------------------------------------------------------------------------------------

static void uniform_zero_block_init() {
    GLint bindings = 0, block_size = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindings);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block_size);
    if (bindings < 1 || block_size < 1) return;
    void* zeros = calloc(1, static_cast<size_t>(block_size));
    if (!zeros) return;
    uniform_state.zero_block.binding_point = static_cast<uint32_t>(bindings - 1);
    glGenBuffers(1, &uniform_state.zero_block.buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, uniform_state.zero_block.binding_point,
                     uniform_state.zero_block.buffer);
    glBufferData(GL_UNIFORM_BUFFER, block_size, zeros, GL_STATIC_DRAW);
    free(zeros);
}

void uniform_zero_block_attach(uint32_t program) {
    if (!uniform_state.zero_block.buffer) return;
    GLint blocks = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; i++)
        glUniformBlockBinding(program, static_cast<GLuint>(i),
                              uniform_state.zero_block.binding_point);
}

void uniform_zero_block_attach_block(uint32_t program, uint32_t block_index) {
    if (!uniform_state.zero_block.buffer || block_index == GL_INVALID_INDEX) return;
    glUniformBlockBinding(program, block_index, uniform_state.zero_block.binding_point);
}

const UniformBufferPool* uniform_pool_get() {
    return &uniform_state.pool;
}

void uniform_pool_init() {
    // Made first: binding it takes over the generic target, which the pool's buffer then keeps.
    uniform_zero_block_init();
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    uniform_pool_reset(&uniform_state.pool, alignment > 0 ? static_cast<uint32_t>(alignment) : 1);
    glGenBuffers(1, &uniform_state.pool.buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, uniform_state.pool.buffer);
    glBufferData(GL_UNIFORM_BUFFER, uniform_state.pool.size, nullptr, GL_DYNAMIC_DRAW);
}

// Gives the buffer a larger store under the same name: out to a temporary buffer and back, GPU
// to GPU, so ranges already bound elsewhere keep their offsets and contents.
static void uniform_pool_grow(uint32_t old_size, uint32_t new_size) {
    GLuint temporary = 0;
    glGenBuffers(1, &temporary);
    glBindBuffer(GL_UNIFORM_BUFFER, temporary);
    glBufferData(GL_UNIFORM_BUFFER, old_size, nullptr, GL_STREAM_COPY);
    glBindBuffer(GL_COPY_WRITE_BUFFER, temporary);
    glBindBuffer(GL_COPY_READ_BUFFER, uniform_state.pool.buffer);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, old_size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);

    glBindBuffer(GL_UNIFORM_BUFFER, uniform_state.pool.buffer);
    glBufferData(GL_UNIFORM_BUFFER, new_size, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, uniform_state.pool.buffer);
    glBindBuffer(GL_COPY_READ_BUFFER, temporary);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, old_size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);

    glBindBuffer(GL_UNIFORM_BUFFER, uniform_state.pool.buffer);
    glDeleteBuffers(1, &temporary);
}

UniformRange uniform_pool_alloc(uint32_t bytes) {
    uint32_t old_size = uniform_state.pool.size;
    UniformRange range = uniform_pool_place(&uniform_state.pool, bytes);
    if (uniform_state.pool.size != old_size) uniform_pool_grow(old_size, uniform_state.pool.size);
    return range;
}

void uniform_pool_free(UniformRange range) {
    uniform_pool_remove(&uniform_state.pool, range);
}

void uniform_pool_upload(uint32_t offset, uint32_t bytes, const void* data) {
    glBufferSubData(GL_UNIFORM_BUFFER, offset, bytes, data);
}

void uniform_pool_bind_range(uint32_t program, uint32_t block_index, uint32_t point,
                             uint32_t offset, uint32_t size) {
    glUniformBlockBinding(program, block_index, point);
    glBindBufferRange(GL_UNIFORM_BUFFER, point, uniform_state.pool.buffer, offset, size);
}

void uniform_pool_shutdown() {
    glDeleteBuffers(1, &uniform_state.pool.buffer);
    if (uniform_state.zero_block.buffer) glDeleteBuffers(1, &uniform_state.zero_block.buffer);
    uniform_state.zero_block = UniformZeroBlock{};
    dynarray_destroy(&uniform_state.pool.ranges);
    uniform_state.pool = UniformBufferPool{0, 0, 0, 1, dynarray_make(sizeof(UniformRange))};
}
