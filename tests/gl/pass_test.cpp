// The pass record on a real context: what releasing a pass gives back, and how the pass list and
// the options document grow when a pass beyond their end is loaded.
#include "gl/pass_test_support.h"

#include "support/portable.h"

// glDeleteTextures is a plain libGL entry point, not a GLEW pointer: this definition takes its
// place in the test binary and forwards to the driver, so a test can see which textures go.
bool pass_test_count_textures;
std::vector<GLuint> pass_test_deleted_textures;

extern "C" void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    using Fn = void(GLAPIENTRY*)(GLsizei, const GLuint*);
    static Fn real = reinterpret_cast<Fn>(portable_real_gl_function("glDeleteTextures"));
    if (pass_test_count_textures)
        pass_test_deleted_textures.insert(pass_test_deleted_textures.end(), textures, textures + n);
    real(n, textures);
}

namespace {

std::string pass_shader(const char* body) {
    return std::string("#version 150\n"
                       "uniform sampler2D tex;\n"
                       "layout(std140) uniform Params { vec4 p; };\n") +
           render_test_vertex() + "void frag() { gl_FragColor = " + body + "; }\n";
}

} // namespace

class PassRecordGl : public PassGl {
  protected:
    void SetUp() override {
        PassGl::SetUp();
        if (HasFatalFailure()) return;
        dir.write("shader.glsl", pass_shader("texture(tex, uv) + p"));
        write_png("red.png", 1, 1, {255, 0, 0, 255});
        pass_test_deleted_textures.clear();
    }
};

// A texture option, a data option and an empty slot: one texture deleted, one range given back,
// nothing done for the empty slot, and the program deleted.
TEST_F(PassRecordGl, ReleaseGivesBackOneTextureOneRangeAndTheProgram) {
    std::vector<UniformRange> before = pool_ranges();
    options_document_ensure(document(), 0);
    merge("{tex:\"red.png\",Params:[1.0,0.0,0.0,1.0],gone:\"missing.png\"}", 0);
    load("shader.glsl", 0);
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    EXPECT_EQ(messages, "Failed to load texture 'missing.png'.\n");
    ASSERT_EQ(pass(0)->bindings.count, 3u);
    ASSERT_NE(slot(0, 0).texture, nullptr);
    EXPECT_GE(slot(0, 1).size, 16u);
    EXPECT_TRUE(is_empty(slot(0, 2)));
    EXPECT_EQ(pool_ranges().size(), before.size() + 1);

    GLuint texture = slot(0, 0).texture->name;
    ShaderProgram* program = pass(0)->shader_program;
    GLuint gl_program = program->program;
    uint32_t listed = shader_program_list()->count;
    GlCallSpy spy;
    pass_test_count_textures = true;
    pass_shader_release(pass(0));
    pass_test_count_textures = false;

    EXPECT_EQ(pass_test_deleted_textures, std::vector<GLuint>{texture});
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(pool_ranges(), before);
    EXPECT_EQ(GlCallSpy::deleted_programs, std::vector<GLuint>{gl_program});
    EXPECT_EQ(shader_program_list()->count, listed - 1);
    EXPECT_EQ(pass(0)->shader_program, nullptr);
    EXPECT_EQ(pass(0)->bindings.count, 0u);
    // The options stay in the document for the next build.
    EXPECT_EQ(
        document_text(),
        ":{tex:\"red.png\",Params:[1.000000,0.000000,0.000000,1.000000],gone:\"missing.png\"}");

    // Releasing again finds nothing left to give back.
    pass_shader_release(pass(0));
    EXPECT_EQ(pool_ranges(), before);
    EXPECT_EQ(GlCallSpy::deleted_programs.size(), 1u);
}

// A pass whose shader never built holds only empty slots: releasing it leaves the pool, the
// programs and the textures (including those of other passes) alone.
TEST_F(PassRecordGl, ReleasingAPassThatNeverBuiltTouchesNothing) {
    options_document_ensure(document(), 1);
    merge("{tex:\"red.png\",Params:[1.0,0.0,0.0,1.0]}", 0);
    load("shader.glsl", 0); // a live pass beside it
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    dir.write("broken.glsl", pass_shader("undeclared_name"));
    merge("{tex:\"red.png\",Params:[1.0,0.0,0.0,1.0]}", 1);
    messages.clear();
    EXPECT_EQ(load("broken.glsl", 1), 0u);
    EXPECT_NE(messages.find("Error compiling OpenGL fragment shader: "), std::string::npos)
        << messages;
    ASSERT_EQ(pass(1)->shader_program, nullptr);
    ASSERT_EQ(pass(1)->bindings.count, 0u); // slots are made only when the program is built

    // Options merged into it now get empty slots.
    merge("{more:[2.0]}", 1);
    ASSERT_EQ(pass(1)->bindings.count, 3u);
    for (uint32_t j = 0; j < 3; j++)
        EXPECT_TRUE(is_empty(slot(1, j))) << j;

    std::vector<UniformRange> ranges = pool_ranges();
    uint32_t listed = shader_program_list()->count;
    GLuint live_texture = slot(0, 0).texture->name;
    GlCallSpy spy;
    pass_test_count_textures = true;
    pass_shader_release(pass(1));
    pass_test_count_textures = false;
    EXPECT_TRUE(pass_test_deleted_textures.empty());
    EXPECT_TRUE(GlCallSpy::deleted_programs.empty());
    EXPECT_EQ(pool_ranges(), ranges);
    EXPECT_EQ(shader_program_list()->count, listed);
    EXPECT_TRUE(glIsTexture(live_texture));
    EXPECT_EQ(pass(1)->bindings.count, 0u);
}

// Loading pass 5 while the list holds 2 grows the list to 6 and the options document to 6
// members; the passes in between have no program and the members in between are empty objects
// under the document with empty keys.
TEST_F(PassRecordGl, LoadingPastTheEndGrowsTheListAndTheDocument) {
    load("shader.glsl", 0);
    load("shader.glsl", 1);
    ASSERT_EQ(app.passes.count, 2u);
    ASSERT_EQ(document()->values.count, 2u);
    merge("{tex:\"red.png\"}", 1);

    EXPECT_EQ(load("shader.glsl", 5), 0u);
    ASSERT_EQ(app.passes.count, 6u);
    EXPECT_NE(pass(0)->shader_program, nullptr);
    EXPECT_NE(pass(1)->shader_program, nullptr);
    for (uint32_t i = 2; i < 5; i++)
        EXPECT_TRUE(is_zero_pass(*pass(i))) << i;
    EXPECT_NE(pass(5)->shader_program, nullptr);

    ASSERT_EQ(document()->values.count, 6u);
    ASSERT_EQ(document()->keys.count, 6u);
    for (uint32_t i = 2; i < 6; i++) {
        const JsonValue* member = dynarray_at<JsonValue>(&document()->values, i);
        ASSERT_EQ(member->kind, JSON_OBJECT) << i;
        EXPECT_EQ(member->object->values.count, 0u) << i;
        EXPECT_EQ(member->object->parent, document()) << i;
        EXPECT_EQ(dynarray_at<DynArray>(&document()->keys, i)->count, 0u) << i;
    }
    EXPECT_EQ(document_text(), ":{},:{tex:\"red.png\"},:{},:{},:{},:{}");

    // A zero-filled pass takes options like any pass without a program, and draws nothing.
    merge("{Params:[1.0]}", 3);
    ASSERT_EQ(pass(3)->bindings.count, 1u);
    EXPECT_TRUE(is_empty(slot(3, 0)));
    draw_and_read(0, 0);
    EXPECT_EQ(messages, "");
}
