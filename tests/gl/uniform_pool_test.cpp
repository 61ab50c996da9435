// The uniform buffer pool on a real context: the buffer, its binding and the growth copy.
#include "gl/render_test_support.h"

namespace {

// Reads the generic GL_UNIFORM_BUFFER binding rather than an indexed binding point. The tests
// compare it with the pool's buffer to show the pool leaves that buffer bound there.
GLint bound_uniform_buffer() {
    GLint name = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &name);
    return name;
}

// Asks for the size of whatever buffer is bound to the generic uniform target. The result
// describes the pool's store only while its buffer is bound, which is why the tests check the
// binding right beside it.
GLint store_size() {
    GLint bytes = 0;
    glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &bytes);
    return bytes;
}

} // namespace

using UniformPoolGl = RenderGl;

// The pool's alignment must equal the driver's offset alignment, its buffer must be bound, and its
// recorded size must match the real store. That size must be at least the initial size derived
// from the alignment.
TEST_F(UniformPoolGl, BufferMatchesTheDriversAlignment) {
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    EXPECT_EQ(uniform_pool_get()->alignment, uint32_t(alignment));
    EXPECT_EQ(GLuint(bound_uniform_buffer()), uniform_pool_get()->buffer);
    EXPECT_EQ(uint32_t(store_size()), uniform_pool_get()->size);
    EXPECT_GE(uniform_pool_get()->size, uniform_pool_initial_size(uniform_pool_get()->alignment));
}

// Data written before the buffer grows reads back unchanged after it, from the same buffer name,
// and a range bound to a binding point before the growth still feeds a shader after it.
TEST_F(UniformPoolGl, GrowthKeepsTheNameTheContentsAndTheBindings) {
    ShaderProgram program;
    // The std140 block holds one vec4 that the fragment stage writes straight out. A drawn pixel
    // therefore shows which bytes binding point 3 reads.
    ASSERT_TRUE(render_test_build(
        &program,
        std::string("#version 150\nlayout(std140) uniform DataBlock { vec4 colour; };\n") +
            render_test_vertex() + "void frag() { gl_FragColor = colour; }\n"));
    GLuint buffer = uniform_pool_get()->buffer;
    UniformRange first = uniform_pool_alloc(16);
    UniformRange second = uniform_pool_alloc(100);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    uint8_t pattern[100];
    for (int i = 0; i < 100; i++)
        pattern[i] = uint8_t(i * 7 + 1);
    // These writes go through the generic binding, so they reach the pool's store only because the
    // pool keeps its buffer bound there.
    glBufferSubData(GL_UNIFORM_BUFFER, first.offset, sizeof(colour), colour);
    glBufferSubData(GL_UNIFORM_BUFFER, second.offset, sizeof(pattern), pattern);
    glUniformBlockBinding(program.program, glGetUniformBlockIndex(program.program, "DataBlock"), 3);
    glBindBufferRange(GL_UNIFORM_BUFFER, 3, uniform_pool_get()->buffer, first.offset, first.size);

    uint32_t old_size = uniform_pool_get()->size;
    // Asking for one byte more than the whole store can fit no free gap or tail, so the pool must
    // grow. The new range starts where the old store ended: with an old size S, the offset is S.
    UniformRange big = uniform_pool_alloc(old_size + 1); // fits no gap and not the tail
    ASSERT_GT(uniform_pool_get()->size, old_size);
    EXPECT_EQ(big.offset, old_size);
    EXPECT_EQ(uniform_pool_get()->buffer, buffer);
    // Same name, still bound, and a store size equal to the new size: the store was grown under
    // the old name, not swapped for another buffer.
    EXPECT_EQ(GLuint(bound_uniform_buffer()), buffer);
    EXPECT_EQ(uint32_t(store_size()), uniform_pool_get()->size);
    GLint copy_read = -1, copy_write = -1;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &copy_read);
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &copy_write);
    // After the growth copy, both copy binding points are back at 0.
    EXPECT_EQ(copy_read, 0);
    EXPECT_EQ(copy_write, 0);

    float colour_back[4] = {};
    uint8_t pattern_back[100] = {};
    glGetBufferSubData(GL_UNIFORM_BUFFER, first.offset, sizeof(colour_back), colour_back);
    glGetBufferSubData(GL_UNIFORM_BUFFER, second.offset, sizeof(pattern_back), pattern_back);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(colour_back[i], colour[i]);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(pattern_back[i], pattern[i]) << i;

    RenderTarget target{};
    render_target_create(&target, 2, 2);
    render_test_draw(&target, program.program);
    // Binding point 3 was set before the growth. Getting the written colour back within 1e-6 shows
    // that it still addresses the first range afterwards.
    render_test_expect_pixel(render_test_read(&target, 1, 1), {0.25f, 0.5f, 0.75f, 1.0f}, 1e-6f);
    render_target_destroy(&target);

    // Writes into the new space land there.
    glBufferSubData(GL_UNIFORM_BUFFER, big.offset, sizeof(pattern), pattern);
    glGetBufferSubData(GL_UNIFORM_BUFFER, big.offset, sizeof(pattern_back), pattern_back);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(pattern_back[i], pattern[i]) << i;

    // Returns all three ranges to the pool and deletes the program.
    uniform_pool_free(big);
    uniform_pool_free(second);
    uniform_pool_free(first);
    shader_program_destroy(&program);
}
