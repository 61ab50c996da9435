// Through the real binary: samplers that nothing binds, refusals that say why, and a quit during
// a shader build of many options.
#include "formats/png.h"
#include "support/process.h"
#include "support/session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <string>
#include <thread>

namespace {

// A 1 x 1 opaque PNG of one colour.
void write_colour_png(Session& s, const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    FILE* file = fopen(s.dir().file(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    uint8_t pixel[4] = {r, g, b, 255};
    ImageInfo info = {1, 1, 4};
    EXPECT_TRUE(write_png_image(file, pixel, &info, nullptr));
    fclose(file);
}

// A valid grey PNG of the given size, all black: one-bit rows of zeros compress to little.
void write_huge_png(const std::string& path, uint32_t side) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((side + 7) / 8, 0);
    for (uint32_t y = 0; y < side; y++)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

// A shader of `count` options, each one changing the picture, so that none is optimised away.
std::string many_options_shader(int count) {
    std::string options, body = "vec3 c = vec3(0.0);\n";
    for (int k = 0; k < count; k++) {
        options += "#option O" + std::to_string(k) + "\n";
        body += "#ifdef O" + std::to_string(k) + "\nc += vec3(" + std::to_string(k + 1) +
                ".0 / 256.0, sin(uv.x * " + std::to_string(k + 2) + ".0), 0.0);\n#endif\n";
    }
    std::string text = test_shader("", body + "gl_FragColor = vec4(c, 1.0);");
    return text.insert(text.find('\n') + 1, options); // after the #version line
}

// What a sampler shows at a pixel: its colour below the middle of its area, its alpha above it.
struct Shown {
    Rgba colour;
    Rgba alpha;
};

// Samples `sampler` in the half of the window `half` ("<" left, ">" right): colour in the lower
// part, alpha as grey in the upper part; the other half is left to other passes.
std::string half_shader(const std::string& sampler, const std::string& half,
                        const std::string& extra_declarations = "",
                        const std::string& extra_code = "") {
    return test_shader("uniform sampler2D " + sampler + ";\n" + extra_declarations,
                       "if (!(uv.x " + half +
                           " 0.5)) discard;\n"
                           "vec4 t = texture(" +
                           sampler +
                           ", uv);\n"
                           "gl_FragColor = vec4(uv.y < 0.5 ? t.rgb : vec3(t.a), 1.0);\n" +
                           extra_code);
}

Shown shown_at(Session* s, int x) {
    Shown shown{{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    if (s->capture_still(nullptr, nullptr, nullptr)) shown = {s->pixel(x, 150), s->pixel(x, 420)};
    return shown;
}

#define EXPECT_TRANSPARENT_BLACK(shown, what)                                                      \
    do {                                                                                           \
        EXPECT_EQ((shown).colour.r + (shown).colour.g + (shown).colour.b, 0)                       \
            << what << ": " << (shown).colour.r << "," << (shown).colour.g << ","                  \
            << (shown).colour.b;                                                                   \
        EXPECT_EQ((shown).alpha.r, 0) << what << ": alpha " << (shown).alpha.r;                    \
    } while (0)

} // namespace

// Pass 0 binds PNGs to its samplers `a` and `b`; pass 1's `tex` shows red while its option is
// there and transparent black once it is removed, not what pass 0 left on the units.
TEST(UnboundSamplers, TwoPassesARemovedOptionReadsTransparentBlack) {
    Session s;
    write_colour_png(s, "red.png", 255, 0, 0);
    write_colour_png(s, "blue.png", 0, 0, 255);
    write_colour_png(s, "green.png", 0, 255, 0);
    s.dir().write("ab.glsl", test_shader("uniform sampler2D a;\nuniform sampler2D b;\n",
                                         "gl_FragColor = texture(a, uv) + texture(b, uv);"));
    s.dir().write("tex.glsl", half_shader("tex", "<"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 ab.glsl", "Pass 0 is using shader 'ab.glsl'.\n"));
    ASSERT_TRUE(s.command("options 0 {a:\"blue.png\",b:\"green.png\"}", "Options: "));
    ASSERT_TRUE(s.command("shader 1 tex.glsl", "Pass 1 is using shader 'tex.glsl'.\n"));
    // Never given an option.
    EXPECT_TRANSPARENT_BLACK(shown_at(&s, 200), "never bound");
    ASSERT_TRUE(s.command("options 1 {tex:\"red.png\"}", "Options: "));
    Shown red = shown_at(&s, 200);
    EXPECT_EQ(red.colour.r, 255);
    EXPECT_EQ(red.alpha.r, 255);
    ASSERT_TRUE(s.command("options 1 0", "Options: "));
    EXPECT_TRANSPARENT_BLACK(shown_at(&s, 200), "option removed");
    // Pass 0 still draws its own textures where pass 1 does not draw.
    Rgba right = shown_at(&s, 600).colour;
    EXPECT_EQ(right.g, 255);
    EXPECT_EQ(right.b, 255);
    EXPECT_EQ(s.stop(), 0);
}

// Three passes, pass 0 sampled as Buffer0 by pass 2: pass 1's `tex` whose option was removed and
// pass 2's `other` that never had one read transparent black after an update, while Buffer0
// still reads pass 0.
TEST(UnboundSamplers, ThreePassesWithABufferReadTransparentBlackAfterAnUpdate) {
    Session s;
    write_colour_png(s, "red.png", 255, 0, 0);
    s.dir().write("green.glsl", test_shader("", "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"));
    s.dir().write("tex.glsl", half_shader("tex", "<"));
    s.dir().write("other.glsl",
                  half_shader("other", ">", "uniform sampler2D Buffer0;\n",
                              "if (uv.y > 0.9) gl_FragColor = texture(Buffer0, uv);\n"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 green.glsl", "Pass 0 is using shader 'green.glsl'.\n"));
    ASSERT_TRUE(s.command("shader 1 tex.glsl", "Pass 1 is using shader 'tex.glsl'.\n"));
    ASSERT_TRUE(s.command("shader 2 other.glsl", "Pass 2 is using shader 'other.glsl'.\n"));
    ASSERT_TRUE(s.command("options 1 {tex:\"red.png\"}", "Options: "));
    EXPECT_EQ(shown_at(&s, 200).colour.r, 255);
    ASSERT_TRUE(s.command("options 1 0", "Options: "));

    for (const char* step : {"after the removal", "after an update"}) {
        if (std::string(step) == "after an update") {
            ASSERT_TRUE(s.command("update", "Re-loading shader 'other.glsl' of pass 2."));
        }
        EXPECT_TRANSPARENT_BLACK(shown_at(&s, 200), std::string("tex, ") + step);
        EXPECT_TRANSPARENT_BLACK(shown_at(&s, 600), std::string("other, ") + step);
        Rgba buffer = s.pixel(600, 580);
        EXPECT_EQ(buffer.g, 255) << step << ": Buffer0 reads pass 0";
    }
    EXPECT_EQ(s.stop(), 0);
}

// A PNG larger than the driver holds says so, with the largest size that fits; a broken one keeps
// the one line it always had. A shader with too many options says the pass draws nothing.
TEST(Refusals, SayWhyAndWhatIsLeft) {
    Session s;
    write_huge_png(s.dir().file("huge.png"), 20000);
    s.dir().write("broken.png", "\x89PNG\r\n\x1a\n not really");
    s.dir().write("tex.glsl", half_shader("tex", "<"));
    s.dir().write("many.glsl", many_options_shader(17));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 tex.glsl", "Pass 0 is using shader 'tex.glsl'.\n"));

    std::string huge = s.output_of("options 0 {tex:\"huge.png\"}");
    const std::string reason = "Texture 'huge.png' is 20000 x 20000 pixels; the largest this "
                               "driver holds is ";
    EXPECT_EQ(huge.rfind("Failed to load texture 'huge.png'.\n" + reason, 0), 0u) << huge;
    size_t at = huge.find(reason);
    if (at != std::string::npos) {
        unsigned side = 0, other = 0;
        EXPECT_EQ(sscanf(huge.c_str() + at + reason.size(), "%u x %u.\n", &side, &other), 2)
            << huge;
        EXPECT_GE(side, 1024u);
        EXPECT_LT(side, 20000u);
        EXPECT_EQ(side, other);
    }
    std::string broken = s.output_of("options 0 {tex:\"broken.png\"}");
    EXPECT_EQ(broken.rfind("Failed to load texture 'broken.png'.\nOptions: ", 0), 0u) << broken;

    EXPECT_EQ(s.output_of("shader 1 many.glsl"),
              "Error preprocessing shader, more than 16 '#option' lines: the pass draws "
              "nothing.\nPass 1 is using shader 'many.glsl'.\n");
    EXPECT_EQ(s.stop(), 0);
}

// A quit request while a shader of 16 options builds (65,536 programs, minutes of work) ends the
// program at once with its usual exit, and the half-built set-up is not saved.
TEST(LongBuilds, AQuitDuringTheBuildEndsTheProgramAtOnceAndSavesNothing) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        Session s;
        s.dir().write("many.glsl", many_options_shader(16));
        ASSERT_TRUE(s.start());
        s.send("shader 0 many.glsl");
        // Well into the build: the first permutations take a fraction of this.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(s.process().pid(), signal_number), 0);
        int status = s.process().wait_exit(30000);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - asked)
                          .count();
        EXPECT_EQ(status, 0);
        // A generous bound for a loaded machine; the whole build takes minutes.
        EXPECT_LT(waited, 5000);
        EXPECT_EQ(s.dir().read("lastsettings").find("many.glsl"), std::string::npos);
        EXPECT_EQ(s.output().find("Pass 0 is using shader 'many.glsl'"), std::string::npos)
            << s.output();
        // On a pipe the specified output stays as it is: no progress line.
        EXPECT_EQ(s.output().find("Building pass"), std::string::npos) << s.output();
    }
}

// On a terminal a build longer than a second shows one line that updates, ended before the next
// message. `script` gives the program a terminal.
TEST(LongBuilds, ATerminalShowsHowFarALongBuildIs) {
    TempDir dir;
    // A text the driver's shader cache has never seen, so that the build takes its full time.
    dir.write("many.glsl",
              many_options_shader(12) + "// " + std::to_string(std::random_device{}()) + "\n");
    ChildProcess child("/usr/bin/script", {"-qfec", GLIMMERBOX_BINARY, "/dev/null"}, dir.path());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for("Running OpenGL 3.2 compatibility profile."));
    child.send("shader 0 many.glsl");
    ASSERT_TRUE(child.wait_for("Building pass 0: ", 60000)) << child.output();
    EXPECT_TRUE(child.wait_for(" of 4096 permutations\rBuilding pass 0: ", 10000))
        << child.output();
    // The line is blanked before the next message, which starts at the line's beginning.
    EXPECT_TRUE(child.wait_for("permutations", 60000)) << child.output();
    EXPECT_TRUE(child.wait_for("\rPass 0 compiled 'many.glsl'", 120000)) << child.output();
    EXPECT_TRUE(child.wait_for("Pass 0 is using shader 'many.glsl'.", 10000)) << child.output();
    child.terminate();
}
