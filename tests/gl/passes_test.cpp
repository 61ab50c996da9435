// The frame's pass drawing on a real context: which of its two targets a sampled pass draws into
// and which ones the passes read, frame after frame.
#include "gl/pass_test_support.h"

namespace {

const char* frame_block_text =
    "layout(std140) uniform GlimmerboxBlock { vec2 mouse; float click; float down; "
    "vec2 resolution; int frame; int framerate; };\n";

// Pass 0 writes the frame number and what pass 1 drew (a later pass: its previous frame); pass 1
// writes what pass 0 drew this frame, what it drew itself the frame before, and the value pass 0
// read from it.
std::string first_pass() {
    return std::string("#version 150\nuniform sampler2D Buffer1;\n") + frame_block_text +
           render_test_vertex() +
           "void frag() {\n"
           "    float later = texelFetch(Buffer1, ivec2(0), 0).r;\n"
           "    gl_FragColor = vec4(float(frame) / 255.0, later, 0.0, 1.0);\n"
           "}\n";
}

std::string second_pass() {
    return std::string("#version 150\nuniform sampler2D Buffer0;\nuniform sampler2D Buffer1;\n") +
           render_test_vertex() +
           "void frag() {\n"
           "    vec4 earlier = texelFetch(Buffer0, ivec2(0), 0);\n"
           "    vec4 self = texelFetch(Buffer1, ivec2(0), 0);\n"
           "    gl_FragColor = vec4(earlier.r, self.r, earlier.g, 1.0);\n"
           "}\n";
}

} // namespace

class PassesGl : public PassGl {
  protected:
    void TearDown() override {
        for (uint32_t i = 0; i < app.render_targets.count; i++)
            render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, i));
        for (uint32_t i = 0; i < app.shader_path_list.count; i++)
            dynarray_destroy(dynarray_at<DynArray>(&app.shader_path_list, i));
        dynarray_destroy(&app.shader_path_list);
        PassGl::TearDown();
    }

    // Builds the passes from the files, as start-up does.
    void build(const std::vector<std::string>& paths) {
        app.shader_path_list = dynarray_make(sizeof(DynArray));
        for (const std::string& path : paths) {
            DynArray text = dynarray_make(1);
            dynarray_append(&text, path.data(), uint32_t(path.size()));
            dynarray_append(&app.shader_path_list, &text, 1);
        }
        dynarray_destroy(&app.passes);
        passes_build(&app);
    }
};

// Each frame a sampled pass draws into the other target of its pair; a pass reads this frame's
// output of the passes before it and the previous frame's output of itself and the passes after
// it. With the parity wrong on either side, a value would lag or lead by one frame.
TEST_F(PassesGl, SampledPassesAlternateTargetsAndReadTheRightFrame) {
    dir.write("first.glsl", first_pass());
    dir.write("second.glsl", second_pass());
    build({"first.glsl", "second.glsl"});
    ASSERT_EQ(app.sampled_mask, 3u) << messages;
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    ASSERT_NE(pass(1)->shader_program, nullptr) << messages;
    ASSERT_EQ(app.frame_block.frame, 0);

    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        // What the window shows is pass 1's output, copied from its target.
        Rgba8 shown = draw_and_read(0, 0);
        int previous = frame == 0 ? 0 : frame - 1;
        EXPECT_EQ(shown, (Rgba8{uint8_t(frame), uint8_t(previous), uint8_t(previous), 255}));
        // This frame went into target 2i + parity of the advanced counter.
        uint32_t drawn = 2 * 1 + frame_parity(app.frame_block.frame);
        EXPECT_EQ(render_target_current(), dynarray_at<RenderTarget>(&app.render_targets, drawn));
    }
    EXPECT_EQ(app.frame_block.frame, 4);
}

// A sampler at location 0 is as present as any other: with "Buffer0" the only uniform of the
// second pass (the driver puts it at 0), the first pass still draws into its targets and the
// second shows what it drew.
TEST_F(PassesGl, ABufferSamplerAtLocationZeroMakesItsPassSampled) {
    dir.write("colour.glsl", std::string("#version 150\n") + render_test_vertex() +
                                 "void frag() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n");
    dir.write("show.glsl",
              std::string("#version 150\nuniform sampler2D Buffer0;\n") + render_test_vertex() +
                  "void frag() { gl_FragColor = texelFetch(Buffer0, ivec2(0), 0); }\n");
    build({"colour.glsl", "show.glsl"});
    ASSERT_NE(pass(1)->shader_program, nullptr) << messages;
    ASSERT_EQ(glGetUniformLocation(pass(1)->shader_program->program, "Buffer0"), 0);
    EXPECT_EQ(pass(1)->buffer_locations[0], 0);
    EXPECT_EQ(app.sampled_mask, 1u);
    EXPECT_EQ(draw_and_read(0, 0), (Rgba8{51, 102, 153, 255}));
}
