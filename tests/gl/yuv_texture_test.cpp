// Planar YUV pictures converted to RGBA on the GPU: colours of known YCbCr values under each
// matrix and range, chroma planes of every subsampling and of odd sizes (which round up), the
// rows the right way up; and a real ffmpeg stream against ffmpeg's own conversion.
#include "formats/video_stream.h"
#include "gl/render_test_support.h"
#include "render/gl_setup.h"
#include "render/yuv_texture.h"

#include <cstdlib>
#include <vector>

#ifndef _WIN32
#include "pass/video_texture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <thread>
#endif

namespace {

struct Rgb {
    int r, g, b;
};

// A colour given as YCbCr by the broadcast tables, with the RGB it stands for.
struct KnownColour {
    uint8_t y, cb, cr;
    Rgb rgb;
};

// The texels of `texture`, bottom row first.
std::vector<uint8_t> read_texels(const Texture* texture) {
    std::vector<uint8_t> bytes(size_t(texture->width) * texture->height * 4);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

class YuvTextureGl : public RenderGl {
  protected:
    void SetUp() override {
        RenderGl::SetUp();
        if (HasFatalFailure()) return;
        texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
        texture_create(texture);
    }
    void TearDown() override {
        yuv_texture_release(&yuv);
        texture_release(texture);
    }

    Texture* texture = nullptr;
    YuvTexture yuv = {};
};

} // namespace

TEST_F(YuvTextureGl, KnownColoursLandOnTheirChromaBlocksTheRightWayUp) {
    // 100 % colour bars in BT.601 and BT.709, limited and full range.
    const std::vector<KnownColour> bt601 = {{235, 128, 128, {255, 255, 255}},
                                            {16, 128, 128, {0, 0, 0}},
                                            {81, 90, 240, {255, 0, 0}},
                                            {145, 54, 34, {0, 255, 0}},
                                            {41, 240, 110, {0, 0, 255}}};
    const std::vector<KnownColour> bt709 = {{63, 102, 240, {255, 0, 0}},
                                            {173, 42, 26, {0, 255, 0}},
                                            {32, 240, 118, {0, 0, 255}},
                                            {126, 128, 128, {128, 128, 128}}};
    const std::vector<KnownColour> bt601_full = {{76, 85, 255, {255, 0, 0}},
                                                 {150, 44, 21, {0, 255, 0}},
                                                 {0, 128, 128, {0, 0, 0}},
                                                 {255, 128, 128, {255, 255, 255}}};
    struct Case {
        uint32_t width, height;
        uint8_t shift_x, shift_y;
        uint8_t matrix;
        bool full_range;
        const std::vector<KnownColour>* colours;
    } cases[] = {
        {321, 241, 1, 1, VIDEO_MATRIX_BT601, false, &bt601}, // odd sizes: chroma rounds up
        {320, 240, 1, 1, VIDEO_MATRIX_BT709, false, &bt709},
        {7, 5, 1, 0, VIDEO_MATRIX_BT601, true, &bt601_full}, // 4:2:2
        {5, 3, 0, 0, VIDEO_MATRIX_BT601, false, &bt601},     // 4:4:4
        {1, 1, 1, 1, VIDEO_MATRIX_BT709, false, &bt709},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " matrix " << int(c.matrix)
                                        << (c.full_range ? " full" : " limited"));
        VideoStreamInfo info = {c.width,   c.height,  25,       1,           VIDEO_LAYOUT_YUV,
                                c.shift_x, c.shift_y, c.matrix, c.full_range};
        uint32_t cw = 0, ch = 0;
        video_stream_chroma_size(&info, &cw, &ch);
        // Each chroma sample (counted from the picture's top) gets a colour of the table, and
        // the luma it covers takes that colour's luma.
        auto colour_at = [&](uint32_t cx, uint32_t cy) {
            return (*c.colours)[(cx * 3 + cy * 2) % c.colours->size()];
        };
        std::vector<uint8_t> luma(size_t(c.width) * c.height), cb(size_t(cw) * ch),
            cr(size_t(cw) * ch);
        // Planes are given bottom row first, as the decoder flips them.
        for (uint32_t top_y = 0; top_y < c.height; top_y++)
            for (uint32_t x = 0; x < c.width; x++)
                luma[size_t(c.height - 1 - top_y) * c.width + x] =
                    colour_at(x >> c.shift_x, top_y >> c.shift_y).y;
        for (uint32_t top_y = 0; top_y < ch; top_y++) {
            for (uint32_t x = 0; x < cw; x++) {
                size_t at = size_t(ch - 1 - top_y) * cw + x;
                cb[at] = colour_at(x, top_y).cb;
                cr[at] = colour_at(x, top_y).cr;
            }
        }
        YuvPlanes planes = {luma.data(), cb.data(), cr.data(), c.width, c.height, cw, ch, {}};
        video_stream_yuv_matrix(&info, planes.matrix);
        ASSERT_TRUE(yuv_texture_draw(&yuv, texture, &planes));
        ASSERT_EQ(texture->width, c.width);
        ASSERT_EQ(texture->height, c.height);
        std::vector<uint8_t> texels = read_texels(texture);
        int worst = 0;
        for (uint32_t y = 0; y < c.height; y++) {
            uint32_t top_y = c.height - 1 - y;
            for (uint32_t x = 0; x < c.width; x++) {
                Rgb want = colour_at(x >> c.shift_x, top_y >> c.shift_y).rgb;
                const uint8_t* got = &texels[(size_t(y) * c.width + x) * 4];
                int off = std::max({std::abs(got[0] - want.r), std::abs(got[1] - want.g),
                                    std::abs(got[2] - want.b)});
                worst = std::max(worst, off);
                ASSERT_LE(off, 2) << "x " << x << " y " << y << ": " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]);
                ASSERT_EQ(got[3], 255);
            }
        }
    }
}

TEST_F(YuvTextureGl, TheDrawLeavesTheBindingsAsItFoundThem) {
    // The passes keep caches of what is bound; a conversion between them must not change it.
    GLuint other = 0;
    glGenTextures(1, &other);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, other);
    glActiveTexture(GL_TEXTURE2);
    glViewport(3, 4, 50, 60);
    glScissor(5, 6, 70, 80);
    glBindVertexArray(gl_quad_mesh()->vertex_array);
    GLint program_before = 0, framebuffer_before = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_before);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_before);
    const uint8_t luma[4] = {235, 235, 235, 235}, chroma[1] = {128};
    YuvPlanes planes = {luma, chroma, chroma, 2, 2, 1, 1, {}};
    VideoStreamInfo info = {2, 2, 25, 1, VIDEO_LAYOUT_YUV, 1, 1, VIDEO_MATRIX_BT601, false};
    video_stream_yuv_matrix(&info, planes.matrix);
    ASSERT_TRUE(yuv_texture_draw(&yuv, texture, &planes));
    GLint unit = 0, bound = 0, program = 0, framebuffer = 0, vertex_array = 0, viewport[4],
          scissor[4];
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(unit, GLint(GL_TEXTURE2));
    EXPECT_EQ(bound, GLint(other));
    EXPECT_EQ(program, program_before);
    EXPECT_EQ(framebuffer, framebuffer_before);
    EXPECT_EQ(vertex_array, GLint(gl_quad_mesh()->vertex_array));
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 50, 60}));
    EXPECT_EQ(std::vector<GLint>(scissor, scissor + 4), (std::vector<GLint>{5, 6, 70, 80}));
    EXPECT_EQ(read_texels(texture), std::vector<uint8_t>(16, 255));
    glDeleteTextures(1, &other);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, 800, 600);
    glScissor(0, 0, 800, 600);
}

#ifndef _WIN32
// Streams of each layout through the real ffmpeg and a video texture, against ffmpeg's own
// conversion of the same picture to RGBA (flipped here to bottom row first). At even sizes
// ffmpeg's conversion takes chroma from the sample covering each pixel, as the draw does, so
// every pixel compares (within 3: see below); at odd sizes it interpolates chroma, so that case is
// a picture of flat 8 x 8 blocks compared away from their edges.
TEST_F(YuvTextureGl, AVideoTextureMatchesFfmpegsOwnConversion) {
    TempDir dir;
    const std::string bars = "testsrc2=s=320x240:r=10:d=0.3";
    const std::string blocks = "testsrc2=s=40x30:r=10:d=0.3,scale=320:240:flags=neighbor,"
                               "pad=322:242,crop=321:241:0:0:exact=1";
    struct Case {
        const char* name;
        const std::string* source;
        int width, height;
        const char* encode; // ffmpeg words after the source
    } cases[] = {
        {"bars.mkv", &bars, 320, 240, "-pix_fmt yuv420p -c:v ffv1"},
        {"bt709.mkv", &bars, 320, 240,
         "-pix_fmt yuv420p -colorspace bt709 -color_range tv -c:v ffv1"},
        {"full422.mkv", &bars, 320, 240, "-pix_fmt yuvj422p -c:v ffv1"},
        {"444.mkv", &bars, 320, 240, "-pix_fmt yuv444p -c:v ffv1"},
        {"alpha.mkv", &bars, 320, 240, "-pix_fmt yuva420p -c:v ffv1"}, // as RGBA
        {"odd.mkv", &blocks, 321, 241, "-pix_fmt yuv420p -c:v ffv1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string clip = dir.file(c.name), reference = dir.file("reference.rgba");
        std::string make = "ffmpeg -v error -y -f lavfi -i " + *c.source + " " + c.encode + " " +
                           clip + " && ffmpeg -v error -y -i " + clip +
                           " -frames:v 1 -pix_fmt rgba -f rawvideo " + reference;
        ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0) << make;
        size_t w = size_t(c.width), h = size_t(c.height);
        std::vector<uint8_t> expected(w * h * 4);
        FILE* file = fopen(reference.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fread(expected.data(), 1, expected.size(), file), expected.size());
        fclose(file);
        video_texture_set_planar(VIDEO_PLANAR_ALWAYS);
        VideoTexture* video = video_texture_open(clip.c_str(), false, texture);
        video_texture_set_planar(VIDEO_PLANAR_WHERE_WORTHWHILE);
        ASSERT_NE(video, nullptr);
        video_texture_frame(video, 0.0, true);
        EXPECT_EQ(video_texture_shown(video), 0);
        video_texture_release(video);
        ASSERT_EQ(texture->width, w);
        ASSERT_EQ(texture->height, h);
        std::vector<uint8_t> texels = read_texels(texture);
        bool odd = c.width % 2 != 0;
        int worst = 0, worst_x = 0, worst_y = 0;
        for (size_t y = 0; y < h; y++) {
            size_t top_y = h - 1 - y;
            for (size_t x = 0; x < w; x++) {
                // The encoder's chroma filter and ffmpeg's interpolation blur three pixels
                // either side of an edge: the middle of each block compares.
                if (odd && ((x + 3) % 8 < 6 || (top_y + 3) % 8 < 6)) continue;
                for (size_t k = 0; k < 4; k++) {
                    int off =
                        std::abs(texels[(y * w + x) * 4 + k] - expected[(top_y * w + x) * 4 + k]);
                    if (off <= worst) continue;
                    worst = off;
                    worst_x = int(x);
                    worst_y = int(y);
                }
            }
        }
        // ffmpeg's fast integer conversion is itself up to 2.6 off the exact value at a few
        // pixels (Y 142, Cb 146, Cr 101: green 161.6 exactly, 159 from ffmpeg, 162 here).
        EXPECT_LE(worst, 3) << "at x " << worst_x << " y " << worst_y;
    }
}
#endif
