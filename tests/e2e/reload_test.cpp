// Reload on save through the real binary: every way an editor saves, includes, broken edits,
// captures, and a shader library of nested includes.
#include "formats/png.h"
#include "support/process.h"
#include "support/session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

enum class SaveStyle { in_place, rename_over, delete_and_create };

// Saves `text` as `name` in the folder the way one kind of editor does.
void save(const TempDir& dir, const std::string& name, const std::string& text, SaveStyle style) {
    std::string path = dir.file(name);
    switch (style) {
    case SaveStyle::in_place: {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out << text;
        out.close();
        std::filesystem::resize_file(path, text.size());
        break;
    }
    case SaveStyle::rename_over:
        dir.write(name + ".swp", text);
        std::filesystem::rename(path + ".swp", path);
        break;
    case SaveStyle::delete_and_create:
        std::filesystem::remove(path);
        dir.write(name, text);
        break;
    }
}

// A shader filling the window with one colour given as a GLSL vec3 expression.
std::string colour_shader(const std::string& colour, const std::string& declarations = "") {
    return test_shader(declarations, "gl_FragColor = vec4(" + colour + ", 1.0);");
}

// The frame counter as the `render` command reports it, or -1.
int frame_counter(Session* s) {
    std::string text = s->output_of("render");
    size_t at = text.find("Frame: ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 7);
}

bool near(int value, int expected) {
    return value >= expected - 1 && value <= expected + 1;
}

#define EXPECT_CENTRE(s, R, G, B)                                                                  \
    do {                                                                                           \
        uint32_t w_ = 0, h_ = 0;                                                                   \
        ASSERT_TRUE((s).capture_still(nullptr, &w_, &h_));                                         \
        Rgba p_ = (s).pixel(int(w_ / 2), int(h_ / 2));                                             \
        EXPECT_TRUE(near(p_.r, R) && near(p_.g, G) && near(p_.b, B))                               \
            << p_.r << "," << p_.g << "," << p_.b;                                                 \
    } while (0)

} // namespace

TEST(Reload, EverySaveStyleShowsTheNewShaderWithoutACommand) {
    Session s;
    s.dir().write("pass.glsl", colour_shader("vec3(1.0, 0.0, 0.0)"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    EXPECT_CENTRE(s, 255, 0, 0);
    int frame = frame_counter(&s);

    struct Case {
        const char* name;
        SaveStyle style;
        int r, g, b;
    } cases[] = {
        {"written in place", SaveStyle::in_place, 0, 255, 0},
        {"a temporary file renamed over it", SaveStyle::rename_over, 0, 0, 255},
        {"deleted and made again", SaveStyle::delete_and_create, 255, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char colour[64];
        snprintf(colour, sizeof colour, "vec3(%d.0, %d.0, %d.0) / 255.0", c.r, c.g, c.b);
        save(s.dir(), "pass.glsl", colour_shader(colour), c.style);
        ASSERT_TRUE(s.wait_for("Reloading pass 0: 'pass.glsl' changed.\n"));
        EXPECT_CENTRE(s, c.r, c.g, c.b);
        // Animation goes on where it was.
        int now = frame_counter(&s);
        EXPECT_GT(now, frame);
        frame = now;
    }
    // One reload per save: nothing was missing, nothing reloaded twice.
    std::string output = s.output();
    size_t reloads = 0;
    for (size_t at = output.find("Reloading pass"); at != std::string::npos;
         at = output.find("Reloading pass", at + 1))
        reloads++;
    EXPECT_EQ(reloads, 3u) << output;
    EXPECT_EQ(output.find("is gone"), std::string::npos) << output;
    EXPECT_EQ(s.stop(), 0);
}

// An edit of a file two includes down reloads the pass; a broken edit names its file and line
// and the window keeps the last good picture; the fix shows the new one.
TEST(Reload, IncludedFilesReloadAndBrokenEditsKeepTheLastGoodPicture) {
    Session s;
    std::filesystem::create_directories(s.dir().file("lib"));
    std::filesystem::create_directories(s.dir().file("common"));
    s.dir().write("pass.glsl", colour_shader("tint()", "#include \"lib/tint.glsl\"\n"));
    s.dir().write("lib/tint.glsl",
                  "#include \"../common/value.glsl\"\nvec3 tint() { return vec3(value); }\n");
    s.dir().write("common/value.glsl", "// the grey level\nconst float value = 1.0;\n");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    EXPECT_CENTRE(s, 255, 255, 255);

    save(s.dir(), "common/value.glsl", "// the grey level\nconst float value = 0.0;\n",
         SaveStyle::rename_over);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'common/value.glsl' changed.\n"));
    EXPECT_CENTRE(s, 0, 0, 0);

    save(s.dir(), "common/value.glsl", "// the grey level\nconst float value = 0.5 +;\n",
         SaveStyle::in_place);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'common/value.glsl' changed.\n"));
    ASSERT_TRUE(s.wait_for("Error compiling OpenGL vertex shader: 0:"));
    ASSERT_TRUE(s.wait_for("\ncommon/value.glsl:2("));
    ASSERT_TRUE(s.wait_for("Pass 0 keeps its last good shader.\n"));
    EXPECT_CENTRE(s, 0, 0, 0);

    save(s.dir(), "common/value.glsl", "// the grey level\nconst float value = 0.5;\n",
         SaveStyle::delete_and_create);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'common/value.glsl' changed.\n"));
    EXPECT_CENTRE(s, 128, 128, 128);
    EXPECT_EQ(s.stop(), 0);
}

// A file that goes away is reported once and reloads the pass when it is back; a texture of the
// pass's options reloads the same way.
TEST(Reload, GoneFilesAndTextures) {
    Session s;
    s.dir().write("pass.glsl", colour_shader("texture(tex, uv).rgb", "uniform sampler2D tex;\n"));
    auto write_texture = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::string temporary = s.dir().file("next.png");
        FILE* file = fopen(temporary.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        uint8_t pixel[4] = {r, g, b, 255};
        ImageInfo info = {1, 1, 4};
        write_png_image(file, pixel, &info, nullptr);
        fclose(file);
        std::filesystem::rename(temporary, s.dir().file("tex.png"));
    };
    write_texture(255, 0, 0);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n"));
    ASSERT_TRUE(s.command("options 0 {tex:\"tex.png\"}", "Options: "));
    EXPECT_CENTRE(s, 255, 0, 0);

    write_texture(0, 0, 255);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'tex.png' changed.\n"));
    EXPECT_CENTRE(s, 0, 0, 255);
    // A texture file that is not readable (yet) keeps the one loaded last.
    save(s.dir(), "tex.png", "not a picture", SaveStyle::rename_over);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'tex.png' changed.\n"));
    ASSERT_TRUE(s.wait_for("Failed to load texture 'tex.png'.\n"));
    EXPECT_CENTRE(s, 0, 0, 255);

    std::filesystem::remove(s.dir().file("pass.glsl"));
    ASSERT_TRUE(s.wait_for("'pass.glsl' is gone; it reloads when it is back.\n"));
    EXPECT_CENTRE(s, 0, 0, 255); // still drawing
    s.dir().write("pass.glsl", colour_shader("vec3(0.0, 1.0, 0.0)"));
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'pass.glsl' changed.\n"));
    EXPECT_CENTRE(s, 0, 255, 0);
    EXPECT_EQ(s.output().find("is gone", s.output().find("is gone") + 1), std::string::npos);
    EXPECT_EQ(s.stop(), 0);
}

// A material file loaded into a pass reloads when saved; watching writes nothing, so the settings
// file stays as the last command left it.
TEST(Reload, MaterialsReloadWithoutWritingTheSettings) {
    Session s;
    s.dir().write(
        "pass.glsl",
        colour_shader("colour.rgb", "layout(std140) uniform MaterialBlock { vec4 colour; };\n"));
    s.dir().write("look.mat", "{data:{colour:[1.0,0.0,0.0,1.0]}}");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n"));
    ASSERT_TRUE(s.command("material 0 look.mat", "Options: "));
    EXPECT_CENTRE(s, 255, 0, 0);
    std::string settings = s.dir().read("lastsettings");

    save(s.dir(), "look.mat", "{data:{colour:[0.0,1.0,0.0,1.0]}}", SaveStyle::in_place);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'look.mat' changed.\n"));
    EXPECT_CENTRE(s, 0, 255, 0);
    EXPECT_EQ(s.dir().read("lastsettings"), settings);
    // The options the next command saves are the reloaded ones.
    EXPECT_TRUE(s.command("options", "colour:[0.000000,1.000000,0.000000,1.000000]"));
    EXPECT_EQ(s.stop(), 0);
}

// A save during a video capture reloads only after the capture's end: the video holds one
// version only.
TEST(Reload, WaitsForTheEndOfAVideoCapture) {
    Session s;
    s.dir().write("pass.glsl", colour_shader("vec3(1.0, 0.0, 0.0)"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("windowWidth 320", "Window width is 320.\n"));
    ASSERT_TRUE(s.command("windowHeight 240", "Window height is 240.\n"));
    ASSERT_TRUE(s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n"));
    ASSERT_TRUE(s.command("capture 150", "Capturing 150 frames of video(mp4)"));
    save(s.dir(), "pass.glsl", colour_shader("vec3(0.0, 0.0, 1.0)"), SaveStyle::rename_over);
    bool saved_during_capture = s.output().find("Done capturing!.") == std::string::npos;
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 120000));
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'pass.glsl' changed.\n"));
    EXPECT_TRUE(saved_during_capture) << "the capture ended before the save; nothing was shown";
    EXPECT_CENTRE(s, 0, 0, 255);
    EXPECT_EQ(s.stop(), 0);

    // The video's last frame is still the old picture.
    ChildProcess ffmpeg("/usr/bin/ffmpeg",
                        {"-v", "error", "-sseof", "-0.1", "-i", s.dir().file("video.mp4"),
                         "-frames:v", "1", "-y", s.dir().file("last.png")},
                        "/");
    ASSERT_TRUE(ffmpeg.started());
    ffmpeg.close_input();
    ASSERT_EQ(ffmpeg.wait_exit(60000), 0);
    FILE* file = fopen(s.dir().file("last.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ImageInfo info = {};
    uint8_t* pixels = read_png_image(file, &info);
    fclose(file);
    ASSERT_NE(pixels, nullptr);
    size_t centre = (size_t(info.height / 2) * info.width + info.width / 2) * info.channels;
    EXPECT_GT(pixels[centre], 200);    // red
    EXPECT_LT(pixels[centre + 2], 60); // not blue
    free(pixels);
}

// A shader using a small library in the usual style: folders of files that include their
// neighbours through "../" paths behind #ifndef guards, one file reached through two routes.
TEST(Reload, AThreeLevelLibraryDrawsItsPicture) {
    Session s;
    std::filesystem::copy(GLIMMERBOX_FIXTURE_DIR "/shaderlib/lib", s.dir().file("lib"),
                          std::filesystem::copy_options::recursive);
    s.dir().write("bands.glsl", test_shader("#include \"lib/generative/bands.glsl\"\n",
                                            "gl_FragColor = vec4(bands(uv), 1.0);"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 bands.glsl", "Pass 0 is using shader 'bands.glsl'.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.output().find("Error"), std::string::npos) << s.output();
    // Four bands from red to blue, green added in the top half.
    for (int band = 0; band < 4; band++) {
        int x = 100 + 200 * band;
        int red = (255 * (3 - band) + 1) / 3, blue = (255 * band + 1) / 3;
        for (int y : {150, 450}) {
            Rgba p = s.pixel(x, y);
            EXPECT_TRUE(near(p.r, red) && near(p.g, y > 300 ? 255 : 0) && near(p.b, blue))
                << "band " << band << " y " << y << ": " << p.r << "," << p.g << "," << p.b;
        }
    }

    // An edit deep inside the library reloads the pass.
    std::string ramp = s.dir().read("lib/color/ramp.glsl");
    ramp.replace(ramp.find("vec3(1.0, 0.0, 0.0)"), 19, "vec3(0.0, 0.0, 0.0)");
    save(s.dir(), "lib/color/ramp.glsl", ramp, SaveStyle::rename_over);
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'lib/color/ramp.glsl' changed.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_TRUE(near(s.pixel(100, 150).r, 0)) << s.pixel(100, 150).r;
    EXPECT_EQ(s.stop(), 0);
}

// A watch follows the path, not the folder that once had it: a folder removed and made again, or
// moved away and replaced, is watched again, and its file reloads once. Edits to the folder that
// moved away reload nothing.
TEST(Reload, AFolderRemovedOrMovedAwayIsWatchedAgainWhenItIsBack) {
    Session s;
    namespace fs = std::filesystem;
    fs::create_directories(s.dir().file("sub"));
    s.dir().write("sub/f.glsl", colour_shader("vec3(1.0, 0.0, 0.0)"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 sub/f.glsl", "Pass 0 is using shader 'sub/f.glsl'.\n"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    EXPECT_CENTRE(s, 255, 0, 0);
    const std::string reloading = "Reloading pass 0: 'sub/f.glsl' changed.\n";
    auto reloads = [&s, &reloading]() {
        size_t count = 0;
        for (size_t at = s.output().find(reloading); at != std::string::npos;
             at = s.output().find(reloading, at + 1))
            count++;
        return count;
    };

    fs::remove_all(s.dir().file("sub"));
    ASSERT_TRUE(s.wait_for("'sub/f.glsl' is gone; it reloads when it is back.\n"));
    fs::create_directories(s.dir().file("sub"));
    s.dir().write("sub/f.glsl", colour_shader("vec3(0.0, 1.0, 0.0)"));
    ASSERT_TRUE(s.wait_for(reloading));
    EXPECT_CENTRE(s, 0, 255, 0);
    EXPECT_EQ(reloads(), 1u);

    fs::rename(s.dir().file("sub"), s.dir().file("sub_old"));
    fs::create_directories(s.dir().file("sub"));
    s.dir().write("sub/f.glsl", colour_shader("vec3(0.0, 0.0, 1.0)"));
    ASSERT_TRUE(s.wait_for(reloading));
    EXPECT_CENTRE(s, 0, 0, 255);
    EXPECT_EQ(reloads(), 2u);

    // The old folder is no longer the pass's: saving there changes nothing.
    save(s.dir(), "sub_old/f.glsl", colour_shader("vec3(1.0, 1.0, 0.0)"), SaveStyle::in_place);
    s.process().drain(500);
    EXPECT_CENTRE(s, 0, 0, 255);
    save(s.dir(), "sub/f.glsl", colour_shader("vec3(1.0, 1.0, 1.0)"), SaveStyle::in_place);
    ASSERT_TRUE(s.wait_for(reloading));
    EXPECT_CENTRE(s, 255, 255, 255);
    EXPECT_EQ(reloads(), 3u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}
