// Pass options and materials on passes with real programs: textures bound to samplers and blocks
// of numbers bound to uniform blocks, read back through a drawn frame and the pool's buffer.
#include "gl/pass_test_support.h"
#include "support/png_samples.h"

namespace {

// The window in four columns: the texture at u = 0.25, the texture at u = 1.25 (the same texel
// only under repeat wrapping), the Params block, and a quarter of the MaterialBlock block.
std::string options_shader() {
    return std::string("#version 150\n"
                       "uniform sampler2D tex;\n"
                       "layout(std140) uniform Params { vec4 p; };\n"
                       "layout(std140) uniform MaterialBlock { vec3 m; };\n") +
           render_test_vertex() +
           "void frag() {\n"
           "    if (uv.x < 0.25) gl_FragColor = texture(tex, vec2(0.25, 0.5));\n"
           "    else if (uv.x < 0.5) gl_FragColor = texture(tex, vec2(1.25, 0.5));\n"
           "    else if (uv.x < 0.75) gl_FragColor = p;\n"
           "    else gl_FragColor = vec4(m * 0.25, 1.0);\n"
           "}\n";
}

const Rgba8 red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
            yellow = {255, 255, 0, 255};

const int row = 300, tex_x = 100, wrap_x = 300, params_x = 500, material_x = 700;

} // namespace

class OptionsGl : public PassGl {
  protected:
    void SetUp() override {
        PassGl::SetUp();
        if (HasFatalFailure()) return;
        dir.write("shader.glsl", options_shader());
        // Two texels across, so that clamping and repeating sample different colours at 1.25.
        write_png("red.png", 2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
        write_png("blue.png", 2, 1, {0, 0, 255, 255, 255, 255, 0, 255});
        before = pool_ranges();
    }

    void load_shader() {
        ASSERT_EQ(load("shader.glsl", 0), 0u);
        ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
        program = pass(0)->shader_program->program;
    }

    GLint wrap(GLuint texture, GLenum which) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        return value;
    }

    std::vector<UniformRange> before; // the pool's ranges when the test began
    GLuint program = 0;
};

// A texture option binds to its sampler with repeat wrapping and a data block to its uniform
// block; sending the texture again replaces it in place and deletes the old one.
TEST_F(OptionsGl, TextureAndBlockReachTheShaderAndReplaceKeepsThePlace) {
    load_shader();
    merge("{tex:\"red.png\",Params:[0.25,0.5,0.75,1.0]}", 0);
    ASSERT_EQ(pass(0)->bindings.count, 2u);
    PassBinding texture = slot(0, 0), block = slot(0, 1);
    ASSERT_NE(texture.texture, nullptr);
    EXPECT_EQ(texture.location, glGetUniformLocation(program, "tex"));
    EXPECT_NE(texture.location, -1);
    EXPECT_EQ(texture.texture->data, nullptr); // no copy of the pixels is kept
    EXPECT_EQ(wrap(texture.texture->name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(wrap(texture.texture->name, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(block.texture, nullptr);
    EXPECT_EQ(uint32_t(block.location), glGetUniformBlockIndex(program, "Params"));
    EXPECT_NE(uint32_t(block.location), GL_INVALID_INDEX);
    EXPECT_GE(block.size, 16u);

    EXPECT_EQ(draw_and_read(tex_x, row), red);
    EXPECT_EQ(draw_and_read(wrap_x, row), red);
    Rgba8 params = draw_and_read(params_x, row);
    EXPECT_NEAR(params.r, 64, 1);
    EXPECT_NEAR(params.g, 128, 1);
    EXPECT_NEAR(params.b, 191, 1);
    EXPECT_EQ(params.a, 255);

    GLuint old_name = texture.texture->name;
    pass_test_deleted_textures.clear();
    pass_test_count_textures = true;
    merge("{tex:\"blue.png\"}", 0);
    pass_test_count_textures = false;
    EXPECT_EQ(pass_test_deleted_textures, std::vector<GLuint>{old_name});
    ASSERT_EQ(pass(0)->bindings.count, 2u);
    ASSERT_NE(slot(0, 0).texture, nullptr);
    ASSERT_NE(slot(0, 0).texture->name, old_name);
    EXPECT_FALSE(glIsTexture(old_name));
    EXPECT_EQ(slot(0, 1).offset, block.offset); // the block is untouched
    EXPECT_EQ(document_text(), ":{tex:\"blue.png\",Params:[0.250000,0.500000,0.750000,1.000000]}");
    EXPECT_EQ(draw_and_read(tex_x, row), blue);
    EXPECT_EQ(draw_and_read(wrap_x, row), blue);

    // Replacing the block frees its old range and the shader reads the new numbers.
    merge("{Params:[1.0,1.0,0.0,1.0]}", 0);
    EXPECT_EQ(draw_and_read(params_x, row), yellow);
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 1);
    EXPECT_EQ(messages, "");
}

// Removing an option moves the later options and their resources down by one place; removing the
// rest gives the pool back exactly the ranges it had.
TEST_F(OptionsGl, RemovalMovesLaterOptionsDownAndThePoolComesBackExactly) {
    load_shader();
    merge("{First:[1.0,2.0,3.0,4.0,5.0],Params:[0.0,1.0,0.0,1.0],tex:\"red.png\"}", 0);
    ASSERT_EQ(pass(0)->bindings.count, 3u);
    PassBinding params = slot(0, 1), texture = slot(0, 2);
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 2);

    merge("{First:0}", 0);
    ASSERT_EQ(pass(0)->bindings.count, 2u);
    EXPECT_EQ(slot(0, 0).offset, params.offset);
    EXPECT_EQ(slot(0, 0).size, params.size);
    EXPECT_EQ(slot(0, 0).location, params.location);
    EXPECT_EQ(slot(0, 1).texture, texture.texture);
    EXPECT_EQ(slot(0, 1).location, texture.location);
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 1);
    EXPECT_EQ(document_text(), ":{Params:[0.000000,1.000000,0.000000,1.000000],tex:\"red.png\"}");
    // The moved resources still reach the shader.
    EXPECT_EQ(draw_and_read(params_x, row), green);
    EXPECT_EQ(draw_and_read(tex_x, row), red);

    GLuint texture_name = texture.texture->name;
    merge("{tex:0,Params:0}", 0);
    EXPECT_EQ(pass(0)->bindings.count, 0u);
    EXPECT_FALSE(glIsTexture(texture_name));
    EXPECT_EQ(pool_ranges(), before);
    EXPECT_EQ(document_text(), ":{}");
}

// A material's textures come first and its data becomes one "MaterialBlock" of all its numbers.
TEST_F(OptionsGl, MaterialGivesATextureOptionThenMaterialBlock) {
    load_shader();
    std::string material = "{textures:{tex:\"red.png\"},other:[7.0],data:{a:1.0,b:[2.0,3.0]}}";
    ArrayView text = render_test_text(material);
    load_material(document(), &app.passes, 0, &text);

    ASSERT_EQ(pass(0)->bindings.count, 2u);
    EXPECT_NE(slot(0, 0).texture, nullptr);
    PassBinding block = slot(0, 1);
    EXPECT_EQ(uint32_t(block.location), glGetUniformBlockIndex(program, "MaterialBlock"));
    EXPECT_NE(uint32_t(block.location), GL_INVALID_INDEX);
    EXPECT_EQ(pool_words(block, 3),
              (std::vector<uint32_t>{float_bits(1.0f), float_bits(2.0f), float_bits(3.0f)}));
    EXPECT_EQ(document_text(),
              ":{tex:\"red.png\",MaterialBlock:{a:1.000000,b:[2.000000,3.000000]}}");
    // The block's object now lives in the pass's options, and says so.
    JsonObject* options = options_for_pass(document(), 0);
    EXPECT_EQ(dynarray_at<JsonValue>(&options->values, 1)->object->parent, options);
    EXPECT_EQ(draw_and_read(tex_x, row), red);
    Rgba8 shown = draw_and_read(material_x, row);
    EXPECT_NEAR(shown.r, 64, 1);
    EXPECT_NEAR(shown.g, 128, 1);
    EXPECT_NEAR(shown.b, 191, 1);

    // A second material replaces the block in its place; a data member that is not an object
    // contributes nothing.
    material = "{d:{x:[0.0,4.0,0.0]}}";
    text = render_test_text(material);
    load_material(document(), &app.passes, 0, &text);
    material = "{data:[9.0],t:5}";
    text = render_test_text(material);
    load_material(document(), &app.passes, 0, &text);
    EXPECT_EQ(document_text(), ":{tex:\"red.png\",MaterialBlock:{x:[0.000000,4.000000,0.000000]}}");
    EXPECT_EQ(draw_and_read(material_x, row), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 1);
    EXPECT_EQ(messages, "");
}

// Options given to a pass whose shader is missing are stored with empty slots and take no
// resource; once the file exists, the next load makes them.
TEST_F(OptionsGl, OptionsOfAPassWithoutProgramGetResourcesAtTheNextBuild) {
    ASSERT_EQ(load("later.glsl", 0), 0u);
    EXPECT_EQ(messages, "Could not find shader file 'later.glsl'.\n");
    merge("{tex:\"red.png\",Params:{a:[1.0,1.0],b:[0.0,1.0]}}", 0);
    ASSERT_EQ(pass(0)->bindings.count, 2u);
    EXPECT_TRUE(is_empty(slot(0, 0)));
    EXPECT_TRUE(is_empty(slot(0, 1)));
    EXPECT_EQ(pool_ranges(), before);
    JsonObject* options = options_for_pass(document(), 0);
    EXPECT_EQ(dynarray_at<JsonValue>(&options->values, 1)->object->parent, options);
    EXPECT_EQ(document_text(), ":{tex:\"red.png\",Params:{a:[1.000000,1.000000],b:[0.000000,"
                               "1.000000]}}");

    dir.write("later.glsl", options_shader());
    messages.clear();
    load("later.glsl", 0);
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    ASSERT_EQ(pass(0)->bindings.count, 2u);
    EXPECT_NE(slot(0, 0).texture, nullptr);
    EXPECT_GE(slot(0, 1).size, 16u);
    EXPECT_EQ(draw_and_read(tex_x, row), red);
    EXPECT_EQ(draw_and_read(params_x, row), yellow);
    EXPECT_EQ(messages, "");
}

// A plain number is not an option, and removing a name the pass does not have changes nothing.
TEST_F(OptionsGl, PlainNumbersAndRemovingAnAbsentNameChangeNothing) {
    load_shader();
    merge("{tex:\"red.png\",Params:[0.0,0.0,1.0,1.0]}", 0);
    std::string text = document_text();
    std::vector<UniformRange> ranges = pool_ranges();
    PassBinding first = slot(0, 0), second = slot(0, 1);
    for (const char* options : {"{speed:2.5}", "{nothere:0}", "{tex:3}", "{Params:0.0}"}) {
        SCOPED_TRACE(options);
        merge(options, 0);
        EXPECT_EQ(document_text(), text);
        EXPECT_EQ(pool_ranges(), ranges);
        ASSERT_EQ(pass(0)->bindings.count, 2u);
        PassBinding now_first = slot(0, 0), now_second = slot(0, 1);
        EXPECT_EQ(memcmp(&first, &now_first, sizeof first), 0);
        EXPECT_EQ(memcmp(&second, &now_second, sizeof second), 0);
    }
    EXPECT_EQ(draw_and_read(params_x, row), blue);
}

// Block data is one word per number in document order: reals as float bits, integers as
// integer bits, strings skipped, no padding.
TEST_F(OptionsGl, BlockWordsFollowTheNumbersAsWritten) {
    load_shader();
    struct Case {
        const char* options;
        std::vector<uint32_t> words;
    } cases[] = {
        {"{Params:[1.0,2.0,3.0,4.0]}",
         {float_bits(1.0f), float_bits(2.0f), float_bits(3.0f), float_bits(4.0f)}},
        {"{Params:[1,2,3,4]}", {1, 2, 3, 4}},
        {"{Params:{a:-1,b:[0.5,\"skip\",7],c:{d:2.0}}}",
         {0xFFFFFFFFu, float_bits(0.5f), 7, float_bits(2.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        merge(c.options, 0);
        ASSERT_EQ(pass(0)->bindings.count, 1u);
        PassBinding block = slot(0, 0);
        EXPECT_EQ(block.size % uniform_pool_get()->alignment, 0u);
        EXPECT_GE(block.size, 16u);
        EXPECT_LT(block.size, 16u + uniform_pool_get()->alignment);
        EXPECT_EQ(pool_words(block, 4), c.words);
    }
    // Integer bits read as floats: the block holds 1 as 0x00000001, a denormal, not 1.0.
    merge("{Params:[0,255,0,1065353216]}", 0);
    Rgba8 shown = draw_and_read(params_x, row);
    EXPECT_EQ(shown, (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 1);
}

// A texture that cannot be loaded leaves an empty slot and a message; the block after it still
// works, and removing the block later gives back exactly its range.
TEST_F(OptionsGl, MissingTextureLeavesAnEmptySlotAndTheLaterBlockWorks) {
    load_shader();
    dir.write("bad.png", "not a png at all");
    merge("{tex:\"nothere.png\",other:\"bad.png\",Params:[1.0,0.0,1.0,1.0],empty:[\"x\"]}", 0);
    EXPECT_EQ(messages,
              "Failed to load texture 'nothere.png'.\nFailed to load texture 'bad.png'.\n");
    ASSERT_EQ(pass(0)->bindings.count, 4u);
    EXPECT_TRUE(is_empty(slot(0, 0)));
    EXPECT_TRUE(is_empty(slot(0, 1)));
    EXPECT_GE(slot(0, 2).size, 16u);
    EXPECT_TRUE(is_empty(slot(0, 3))); // a block without numbers
    EXPECT_EQ(uniform_pool_get()->ranges.count, before.size() + 1);
    EXPECT_EQ(draw_and_read(params_x, row), (Rgba8{255, 0, 255, 255}));

    merge("{Params:0}", 0);
    EXPECT_EQ(pool_ranges(), before);
    ASSERT_EQ(pass(0)->bindings.count, 3u);
    EXPECT_TRUE(is_empty(slot(0, 2)));
    EXPECT_EQ(document_text(), ":{tex:\"nothere.png\",other:\"bad.png\",empty:[\"x\"]}");

    // The texture is tried again at the next build and found once it exists.
    write_png("nothere.png", 2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    messages.clear();
    load_shader();
    EXPECT_EQ(messages, "Failed to load texture 'bad.png'.\n");
    EXPECT_NE(slot(0, 0).texture, nullptr);
    EXPECT_EQ(draw_and_read(tex_x, row), red);
}

// A PNG wider or taller than the driver can hold is refused from its header with the specified
// line and the reason; a texture at the limit still loads.
TEST_F(OptionsGl, TexturesLargerThanTheDriverHoldsAreRefused) {
    load_shader();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    uint32_t side = uint32_t(max_size);
    write_png("wide.png", side + 1, 1, std::vector<uint8_t>(size_t(side + 1) * 4, 255));
    write_png("tall.png", 1, side + 1, std::vector<uint8_t>(size_t(side + 1) * 4, 255));
    write_png("widest.png", side, 1, std::vector<uint8_t>(size_t(side) * 4, 255));
    merge("{tex:\"wide.png\",other:\"tall.png\",third:\"widest.png\"}", 0);
    // Each refusal says why, with the largest size that fits.
    std::string limit = std::to_string(side) + " x " + std::to_string(side);
    EXPECT_EQ(messages, "Failed to load texture 'wide.png'.\nTexture 'wide.png' is " +
                            std::to_string(side + 1) +
                            " x 1 pixels; the largest this driver holds is " + limit +
                            ".\nFailed to load texture 'tall.png'.\nTexture 'tall.png' is 1 x " +
                            std::to_string(side + 1) +
                            " pixels; the largest this driver holds is " + limit + ".\n");
    ASSERT_EQ(pass(0)->bindings.count, 3u);
    EXPECT_TRUE(is_empty(slot(0, 0)));
    EXPECT_TRUE(is_empty(slot(0, 1)));
    ASSERT_NE(slot(0, 2).texture, nullptr);
    EXPECT_EQ(slot(0, 2).texture->width, side);
}

// Members of the options document that are not objects (a hand-edited settings file) are taken
// as passes without options: loading, merging, materials and writing go on without a crash.
TEST_F(OptionsGl, DocumentMembersThatAreNotObjectsDoNotCrash) {
    json_destroy_object(document());
    free(document());
    std::string saved = ":7,:\"tex.png\",:[1.0,2.0],:2.5";
    ArrayView view = render_test_text(saved);
    app.options_document = json_parse(&view);
    ASSERT_EQ(document()->values.count, 4u);

    for (uint32_t i = 0; i < 3; i++) {
        load("shader.glsl", i);
        ASSERT_NE(pass(i)->shader_program, nullptr) << messages;
        EXPECT_EQ(pass(i)->bindings.count, 0u);
    }
    merge("{tex:\"red.png\"}", 1);
    std::string material = "{data:{a:[1.0,2.0,3.0]}}";
    ArrayView text = render_test_text(material);
    load_material(document(), &app.passes, 2, &text);
    EXPECT_NE(slot(1, 0).texture, nullptr);
    EXPECT_GE(slot(2, 0).size, 12u);
    // Pass 3 exists only in the document.
    merge("{Params:[1.0]}", 3);
    EXPECT_EQ(document_text(), ":{},:{tex:\"red.png\"},:{MaterialBlock:{a:[1.000000,2.000000,"
                               "3.000000]}},:{Params:[1.000000]}");
    EXPECT_EQ(messages, "");
}

// Every kind of PNG given as a texture option reaches the shader as an independent decoder shows
// it: texelFetch reads each texel's colour into the window's left columns and its alpha, as grey,
// 16 columns further on.
TEST_F(OptionsGl, EveryKindOfPngReachesTheShaderAsItLooks) {
    dir.write("fetch.glsl",
              std::string("#version 150\n"
                          "uniform sampler2D tex;\n") +
                  render_test_vertex() +
                  "void frag() {\n"
                  "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                  "    vec4 t = texelFetch(tex, ivec2(p.x % 16, p.y), 0);\n"
                  "    gl_FragColor = p.x < 16 ? vec4(t.rgb, 1.0) : vec4(t.aaa, 1.0);\n"
                  "}\n");
    ASSERT_EQ(load("fetch.glsl", 0), 0u);
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    const uint32_t width = 13, height = 9;
    int file = 0;
    for (const PngSampleKind& kind : png_sample_kinds()) {
        SCOPED_TRACE(kind.name);
        std::string bytes = png_sample_encode(kind, width, height);
        std::vector<uint8_t> expected = png_sample_expected_rgba(kind, bytes, dir.file("f.png"));
        ASSERT_EQ(expected.size(), size_t(width) * height * 4) << "ffmpeg could not decode it";
        std::string name = "kind" + std::to_string(file++) + ".png";
        dir.write(name, bytes);
        merge("{tex:\"" + name + "\"}", 0);
        EXPECT_EQ(messages, "");
        render_frame(&app);
        std::vector<Rgba8> window(32 * height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, 32, GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, window.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
        int wrong = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint8_t* e = &expected[(size_t(height - 1 - y) * width + x) * 4];
                Rgba8 colour = window[y * 32 + x], alpha = window[y * 32 + 16 + x];
                if (colour == Rgba8{e[0], e[1], e[2], 255} && alpha == Rgba8{e[3], e[3], e[3], 255})
                    continue;
                if (wrong++ < 3)
                    ADD_FAILURE() << "texel " << x << "," << y << ": " << colour << " alpha "
                                  << alpha << ", expected (" << int(e[0]) << "," << int(e[1]) << ","
                                  << int(e[2]) << ") alpha " << int(e[3]);
            }
        }
        EXPECT_EQ(wrong, 0);
        messages.clear();
    }
}
