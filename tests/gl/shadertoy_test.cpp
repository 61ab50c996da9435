// The Shadertoy bridge in examples/common: a mainImage shader after one #version and one #include
// line is drawn through the loader and the pass drawing, and what reaches it is read back by
// pixel: iFrame, iTime, fragCoord, iResolution, iMouse over a drag, parameter qualifiers and names
// ending in "in" or "out" that pasted code writes, and iChannel<n> claiming pass buffers.
#include "gl/pass_test_support.h"

#include <filesystem>

namespace {

// Four columns of 200 pixels, values chosen to land on whole bytes:
//   0: iFrame, iTime * 10, floor(fragCoord.y)
//   1: iResolution.xy / 10, iResolution.z
//   2: iMouse.xy / 10, then 128 when z > 0 plus 64 when w > 0
//   3: |iMouse.zw| / 10, then a sum made through helpers with in, out, inout and const in
//      parameters and names ending in "in" and "out" before a blank
const char user_shader[] = R"(#version 150
#include "examples/common/shadertoy.glsl"

// out, in, inout and const in, as pasted code writes them.
void split(in vec2 p, out float a, inout float b) { a = p.x; b += p.y; }
float twice(const in float x) { return x * 2.0; }

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 origin = vec2(7.0, 5.0);
    float fadeout = 3.0;
    float a;
    split(origin, a, fadeout);
    float helpers = a + fadeout + twice(1.0) + min (0.0, 1.0);
    int column = int(fragCoord.x) / 200;
    vec3 c;
    if (column == 0) c = vec3(float(iFrame), iTime * 10.0, floor(fragCoord.y));
    else if (column == 1) c = vec3(iResolution.xy / 10.0, iResolution.z * 255.0);
    else if (column == 2) c = vec3(iMouse.xy / 10.0, (iMouse.z > 0.0 ? 128.0 : 0.0) + (iMouse.w > 0.0 ? 64.0 : 0.0));
    else c = vec3(abs(iMouse.zw) / 10.0, helpers);
    fragColor = vec4(c / 255.0, 0.0);
}
)";

} // namespace

class ShadertoyGl : public PassGl {
  protected:
    void SetUp() override {
        PassGl::SetUp();
        if (HasFatalFailure()) return;
        // The shader includes the bridge by its path under the working folder, as users do.
        std::filesystem::create_directories("examples/common");
        std::filesystem::copy_file(GLIMMERBOX_SOURCE_DIR "/examples/common/shadertoy.glsl",
                                   "examples/common/shadertoy.glsl");
    }

    // Sets the mouse in clip space and the button state, draws a frame and reads pixel (x, y).
    Rgba8 draw_with_mouse(float x, float y, float down, float click, int px, int py) {
        set_mouse(x, y, down, click);
        return draw_and_read(px, py);
    }

    void set_mouse(float x, float y, float down, float click) {
        app.frame_block.mouse[0] = x;
        app.frame_block.mouse[1] = y;
        app.frame_block.mouse_down = down;
        app.frame_block.mouse_click = click;
        app.frame_block.frame = 51;
        app.frame_block.framerate = 17; // iTime = 3
    }

    static Rgba8 read_window(int x, int y) {
        Rgba8 pixel{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
        return pixel;
    }
};

TEST_F(ShadertoyGl, AMainImageShaderSeesTheFrameThroughTheBridge) {
    dir.write("toy.glsl", user_shader);
    EXPECT_EQ(load("toy.glsl", 0), 0u) << "no channel used, so no pass buffer is claimed";
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    EXPECT_EQ(messages, "");

    // Frame 51 at 17 frames per second; the opaque alpha replaces the 0 mainImage wrote.
    EXPECT_EQ(draw_with_mouse(0, 0, 0, 0, 10, 37), (Rgba8{51, 30, 37, 255}));
    EXPECT_EQ(draw_with_mouse(0, 0, 0, 0, 300, 10), (Rgba8{80, 60, 255, 255}));
    // helpers = a (7) + fadeout (3 + 5) + twice(1) (2) + min (0) = 17
    EXPECT_EQ(draw_with_mouse(0, 0, 0, 0, 700, 10), (Rgba8{0, 0, 17, 255}));

    // Shadertoy's iMouse over a drag, frame by frame: clip (0.5, -0.5) is pixel (600, 150) of
    // 800 x 600, (0, 0) is (400, 300), (-0.5, 0.5) is (200, 450).
    struct Step {
        const char* state;
        float x, y, down, click;
        Rgba8 position, click_point; // columns 2 and 3
    };
    const Step steps[] = {
        {"before any click: all zero", 0.5f, -0.5f, 0, 0, {0, 0, 0, 255}, {0, 0, 17, 255}},
        {"the frame the button went down",
         0.5f,
         -0.5f,
         1,
         1,
         {60, 15, 192, 255},
         {60, 15, 17, 255}},
        {"held and moved: xy follows, w turns negative",
         0,
         0,
         1,
         0,
         {40, 30, 128, 255},
         {60, 15, 17, 255}},
        {"released elsewhere: xy and the click kept, z negative",
         -0.5f,
         0.5f,
         0,
         0,
         {40, 30, 0, 255},
         {60, 15, 17, 255}},
        {"pressed and released within one frame",
         -0.5f,
         0.5f,
         0,
         1,
         {20, 45, 64, 255},
         {20, 45, 17, 255}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        set_mouse(step.x, step.y, step.down, step.click);
        render_frame(&app);
        EXPECT_EQ(read_window(500, 300), step.position);
        EXPECT_EQ(read_window(700, 300), step.click_point);
    }
}

TEST_F(ShadertoyGl, ChannelsArePassBuffersAndAlphaCanBeKept) {
    // iChannel0 is Buffer0: pass 0 reads its own previous frame, so the load claims its pair of
    // buffers. With SHADERTOY_KEEP_ALPHA defined above the include, the alpha mainImage writes
    // reaches the buffer (the window itself may have no alpha to show it).
    dir.write("channel.glsl", "#version 150\n#define SHADERTOY_KEEP_ALPHA\n"
                              "#include \"examples/common/shadertoy.glsl\"\n"
                              "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                              "    vec4 before = texture(iChannel0, fragCoord / iResolution.xy);\n"
                              "    fragColor = vec4(before.rgb + 0.25, 0.4);\n"
                              "}\n");
    EXPECT_EQ(load("channel.glsl", 0), 1u) << messages;
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    DynArray one_pass = dynarray_make(sizeof(DynArray));
    DynArray no_path = dynarray_make(1);
    dynarray_append(&one_pass, &no_path, 1);
    app.sampled_mask = 1;
    pass_targets_setup(&app.render_targets, &one_pass, 0, 1, 800, 600);
    dynarray_destroy(&one_pass);

    app.frame_block.frame = 0;
    render_frame(&app);
    render_frame(&app);
    // The second frame read the first one's 0.25 through iChannel0 and added its own.
    render_test_expect_pixel(render_test_read(render_target_current(), 5, 5),
                             {0.5f, 0.5f, 0.5f, 0.4f});
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 0));
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 1));
}

// A channel bound to a PNG by the options: read as the sampler object chooses, its size in
// iChannelResolution, and no pass buffer claimed for it once the options are there at load.
TEST_F(ShadertoyGl, ChannelsReadFilesFromTheOptions) {
    // 4 x 2 texels: red, green, blue, white along each row.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 2; y++)
        for (uint8_t texel : {0, 1, 2, 3})
            rgba.insert(rgba.end(), {uint8_t(texel == 0 || texel == 3 ? 255 : 0),
                                     uint8_t(texel == 1 || texel == 3 ? 255 : 0),
                                     uint8_t(texel >= 2 ? 255 : 0), 255});
    write_png("rose.png", 4, 2, rgba);
    dir.write("files.glsl",
              "#version 150\n"
              "#include \"examples/common/shadertoy.glsl\"\n"
              "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
              "    int column = int(fragCoord.x) / 200;\n"
              "    if (column == 0) fragColor = texture(iChannel1, vec2(0.125, 0.5));\n"
              "    else if (column == 1) fragColor = vec4(iChannelResolution[1].xy * "
              "10.0, iChannelResolution[1].z * 255.0, 0.0) / 255.0;\n"
              "    else if (column == 2) fragColor = vec4(iChannelResolution[2], "
              "0.0);\n"
              "    else fragColor = texture(iChannel1, vec2(-0.125, 0.5));\n"
              "}\n");
    EXPECT_EQ(load("files.glsl", 0), 2u) << "without options, iChannel1 reads pass 1";
    struct Case {
        const char* options;
        Rgba8 mirrored; // column 3: what x = -0.125 reads
    } cases[] = {
        {"{iChannel1:{file:\"rose.png\",filter:\"nearest\",wrap:\"mirror\"}}", {255, 0, 0, 255}},
        {"{iChannel1:{file:\"rose.png\",filter:\"nearest\",wrap:\"repeat\"}}",
         {255, 255, 255, 255}},
        // A plain string is linear and repeating; the one Shadertoy option keeps repeating.
        {"{iChannel1:{file:\"rose.png\",filter:\"nearest\"},Samplers:{like:\"shadertoy\"}}",
         {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        merge("{iChannel1:0,Samplers:0}", 0);
        merge(c.options, 0);
        EXPECT_EQ(load("files.glsl", 0), 0u) << "a channel with a file claims no pass";
        ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
        EXPECT_EQ(messages, "");
        set_mouse(0, 0, 0, 0);
        render_frame(&app);
        EXPECT_EQ(read_window(100, 300), (Rgba8{255, 0, 0, 255}));
        EXPECT_EQ(read_window(300, 300), (Rgba8{40, 20, 255, 255})) << "4 x 2, z = 1";
        EXPECT_EQ(read_window(500, 300), (Rgba8{0, 0, 0, 255})) << "nothing bound to channel 2";
        EXPECT_EQ(read_window(700, 300), c.mirrored);
    }

    // Shadertoy's defaults: the texture mipmapped, a pass buffer linear; an unknown word is
    // named and leaves its choice open.
    merge("{iChannel1:0,Samplers:0}", 0);
    merge("{iChannel1:\"rose.png\",Samplers:{like:\"shadertoy\"},Buffer0:{wrap:\"sideways\"}}", 0);
    EXPECT_EQ(messages, "Unknown sampler wrap 'sideways' (clamp, repeat, mirror).\n");
    render_frame(&app);
    GLint filter = 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, slot(0, 0).texture->name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A channel reading a pass: iChannelResolution is the buffer's size, and the options choose how
// the buffer is read (nearest and clamped unless they say otherwise).
TEST_F(ShadertoyGl, ChannelsReadingPassesTellTheirSizeAndSampling) {
    dir.write("sizes.glsl", "#version 150\n#include \"examples/common/shadertoy.glsl\"\n"
                            "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                            "    fragColor = texture(iChannel0, vec2(0.5)) * 1e-6 +\n"
                            "                vec4(iChannelResolution[0] / 1000.0, 1.0);\n"
                            "}\n");
    EXPECT_EQ(load("sizes.glsl", 0), 1u) << messages;
    DynArray one_pass = dynarray_make(sizeof(DynArray));
    DynArray no_path = dynarray_make(1);
    dynarray_append(&one_pass, &no_path, 1);
    app.sampled_mask = 1;
    pass_targets_setup(&app.render_targets, &one_pass, 0, 1, 800, 600);
    dynarray_destroy(&one_pass);

    auto read_filter_and_wrap = [&](GLint* filter, GLint* wrap) {
        render_frame(&app);
        // The buffer read this frame is the one not drawn into.
        RenderTarget* read = dynarray_at<RenderTarget>(
            &app.render_targets,
            render_target_current() == dynarray_at<RenderTarget>(&app.render_targets, 0) ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, read->color.name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    struct Case {
        const char* options;
        GLint filter, wrap;
    } cases[] = {
        {"{}", GL_NEAREST, GL_CLAMP_TO_EDGE},
        {"{Samplers:{like:\"shadertoy\"}}", GL_LINEAR, GL_CLAMP_TO_EDGE},
        {"{iChannel0:{filter:\"nearest\",wrap:\"mirror\"}}", GL_NEAREST, GL_MIRRORED_REPEAT},
        {"{iChannel0:0,Samplers:{filter:\"mipmap\",wrap:\"repeat\"}}", GL_LINEAR_MIPMAP_LINEAR,
         GL_REPEAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        merge(c.options, 0);
        GLint filter = 0, wrap = 0;
        read_filter_and_wrap(&filter, &wrap);
        EXPECT_EQ(filter, c.filter);
        EXPECT_EQ(wrap, c.wrap);
    }
    EXPECT_EQ(messages, "");
    render_test_expect_pixel(render_test_read(render_target_current(), 5, 5),
                             {0.8f, 0.6f, 0.001f, 1.0f});
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 0));
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 1));
}

// A channel made to read another pass by a #define above the include.
TEST_F(ShadertoyGl, AChannelCanBeMadeToReadAnyPass) {
    dir.write("writer.glsl", "#version 150\n#include \"examples/common/shadertoy.glsl\"\n"
                             "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                             "    fragColor = vec4(0.25, 0.5, 0.625, 1.0);\n}\n");
    dir.write("reader.glsl",
              "#version 150\n#define iChannel2 Buffer0\n"
              "#include \"examples/common/shadertoy.glsl\"\n"
              "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
              "    fragColor = texture(iChannel2, fragCoord / iResolution.xy) + 0.125;\n}\n");
    EXPECT_EQ(load("writer.glsl", 0), 0u) << messages;
    EXPECT_EQ(load("reader.glsl", 1), 1u) << messages;
    DynArray two_passes = dynarray_make(sizeof(DynArray));
    for (int i = 0; i < 2; i++) {
        DynArray no_path = dynarray_make(1);
        dynarray_append(&two_passes, &no_path, 1);
    }
    app.sampled_mask = 1;
    pass_targets_setup(&app.render_targets, &two_passes, 0, 1, 800, 600);
    dynarray_destroy(&two_passes);
    EXPECT_EQ(draw_and_read(400, 300), (Rgba8{96, 159, 191, 255})); // 0.375, 0.625, 0.75
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 0));
    render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, 1));
}
