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
