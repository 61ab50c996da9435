// Shadertoy exports loaded through the real binary: the passes drawn as the export wires them,
// restored after a restart, the user's edits kept, and bad exports changing nothing. The exports
// are the team's own, written here.
#include "formats/png.h"
#include "support/process.h"
#include "support/session.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// JSON string text of GLSL code.
std::string json_code(const std::string& code) {
    // Builds the body of a JSON string without its surrounding quotes. Only newlines and double
    // quotes are escaped, and none of the shader texts in this file holds a backslash or a tab. A
    // newline becomes the two characters backslash and n.
    std::string out;
    for (char c : code) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// One entry of the renderpass array. `inputs` is input objects already joined as JSON text, or
// empty. An empty `output` leaves the outputs array empty, as the Image, Common and Sound passes
// here use. A buffer or cube pass names the id that other passes' inputs refer to, always on
// channel 0.
std::string pass_json(const std::string& type, const std::string& name, const std::string& output,
                      const std::string& inputs, const std::string& code) {
    return "{\"inputs\":[" + inputs + "],\"outputs\":[" +
           (output.empty() ? "" : "{\"id\":\"" + output + "\",\"channel\":0}") +
           "],\"code\":\"" + json_code(code) + "\",\"name\":\"" + name + "\",\"type\":\"" + type +
           "\"}";
}

// One input object of a pass. `sampler` is the inner text of the sampler object, so an empty
// string gives "sampler":{} and several keys must already be comma-separated. `src` is empty for
// inputs that read no file, such as buffers and the keyboard.
std::string input_json(const std::string& type, const std::string& id, int channel,
                       const std::string& src, const std::string& sampler) {
    return "{\"id\":\"" + id + "\",\"src\":\"" + src + "\",\"ctype\":\"" + type +
           "\",\"channel\":" + std::to_string(channel) + ",\"sampler\":{" + sampler + "}}";
}

// The info id is fixed, so only the name tells exports apart. The name also sets the folder the
// loader writes, for example "Team layers" becomes 'Team_layers/'.
std::string export_json(const std::string& name, const std::vector<std::string>& passes) {
    std::string joined;
    // The comma goes before every pass but the first, so one pass leaves no stray comma and no
    // passes give an empty array.
    for (const std::string& pass : passes) joined += (joined.empty() ? "" : ",") + pass;
    return "{\"Shader\":{\"ver\":\"0.1\",\"info\":{\"id\":\"t1\",\"name\":\"" + name +
           "\"},\"renderpass\":[" + joined + "]}}";
}

// Writes RGBA pixels (bottom row first) as a PNG.
void write_png(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height) {
    // The 4 matches the four bytes (RGBA) of each pixel that callers pass.
    ImageInfo info = {width, height, 4};
    FILE* file = fopen(path.c_str(), "wb");
    // A failed fopen short-circuits the check, so write_png_image is never handed a null file. The
    // failure is reported with the path but the test goes on, and a later load or pixel check
    // fails instead.
    EXPECT_TRUE(file && write_png_image(file, pixels, &info, nullptr)) << path;
    if (file) fclose(file);
}

// A 1 x 2 PNG in the media folder: its top row blue, its bottom row red.
void two_row_png(Session& s) {
    // The export's src points elsewhere ("/media/a/rows.png"). The loader finds the file by its
    // name beside the export or in this media folder, as the missing-file message in the second
    // test spells out.
    std::filesystem::create_directories(s.dir().path() + "/media");
    // Bottom row first: bytes 0-3 are the bottom pixel (opaque red) and bytes 4-7 are the top
    // pixel (opaque blue).
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    write_png(s.dir().path() + "/media/rows.png", pixels, 1, 2);
}

// Buffer A writes its pixel's position; Buffer B (read by the Image through channel 1, linear)
// reads Buffer A back through channel 2 and adds the Common tab's constant; the Image shows
// Buffer B's red and green and, in blue, the texture read at the top of the picture.
std::string layered_export(const std::string& vflip) {
    // With filter nearest, the Image's read at height 0.75 lands wholly in the upper texel row of
    // the two. With vflip "true" that row holds the file's top row, blue, so b = 255. With "false"
    // it holds the file's bottom row, red, so b = 0.
    std::string sampler = "\"filter\":\"nearest\",\"wrap\":\"clamp\",\"vflip\":\"" + vflip + "\"";
    // The passes are listed out of dependency order, with Common among them. The first test
    // expects 3 passes numbered Buffer A, Buffer B, Image, so Common is shared code, not a pass.
    // The expected colours add exactly 0.25, so OFFSET * float(HW_PERFORMANCE) must come to 0.25,
    // which needs HW_PERFORMANCE to be 1.
    return export_json(
        "Team layers",
        {pass_json("image", "Image", "",
                   input_json("texture", "17", 0, "/media/a/rows.png", sampler) + "," +
                       input_json("buffer", "XsXGR8", 1, "", "\"filter\":\"nearest\""),
                   "void mainImage(out vec4 c, in vec2 p) {\n"
                   "  vec4 b = texture(iChannel1, p / iChannelResolution[1].xy);\n"
                   "  c = vec4(b.rg, texture(iChannel0, vec2(0.5, 0.75)).b, 1.0);\n}\n"),
         pass_json("buffer", "Buffer B", "XsXGR8",
                   input_json("buffer", "4dXGR8", 2, "", "\"filter\":\"nearest\""),
                   "void mainImage(out vec4 c, in vec2 p) {\n"
                   "  c = texelFetch(iChannel2, ivec2(p), 0) + vec4(OFFSET * float(HW_PERFORMANCE));\n}\n"),
         pass_json("common", "Common", "", "", "const float OFFSET = 0.25;\n"),
         pass_json("buffer", "Buffer A", "4dXGR8", "",
                   "void mainImage(out vec4 c, in vec2 p) {\n"
                   "  c = vec4(p / iResolution.xy * 0.5, 0.0, 1.0);\n}\n")});
}

// Every start in this file, the restart included, passes the GLIMMERBOX_SOURCE_DIR path after
// --include.
std::vector<std::string> include_arguments() {
    return {"--include", GLIMMERBOX_SOURCE_DIR};
}

} // namespace

TEST(ShadertoyExport, DrawsEveryPassAsWiredAndComesBackAfterARestart) {
    Session s;
    two_row_png(s);
    s.dir().write("layers.json", layered_export("true"));
    ASSERT_TRUE(s.start(include_arguments()));
    // The 64 x 32 size is what the expected colours below divide by, so it must be set before the
    // load and capture.
    ASSERT_TRUE(s.command("windowWidth 64", "Window width is 64.\n"));
    ASSERT_TRUE(s.command("windowHeight 32", "Window height is 32.\n"));
    ASSERT_TRUE(s.command("load layers.json",
                          "Loaded Shadertoy shader 'Team layers' from 'layers.json': 3 passes in "
                          "'Team_layers/'.\n"));
    // Pass 0 is Buffer A and pass 2 is the Image, although the export lists the Image first.
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'Team_layers/buffer_a.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 2", "Pass 2 is using shader 'Team_layers/image.glsl'.\n"));
    // Frame 0 would read Buffer B's output of the previous frame: render a few first.
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    // The lambda runs once per session. An ASSERT failing inside it returns from the lambda only,
    // so the test still reaches stop().
    auto check = [&](const char* when) {
        ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr)) << when;
        // Columns 0, 21 and 63 and rows 0, 17 and 31 take both edges and an inner point of the 64
        // x 32 window.
        for (int x : {0, 21, 63}) {
            for (int y : {0, 17, 31}) {
                // Each pass reads the pixel it draws. Buffer B fetches Buffer A at ivec2(p), and
                // the Image samples Buffer B at p over its resolution, so the colour at (x, y)
                // depends only on x and y.
                Rgba p = s.pixel(x, y);
                // Buffer A writes (x + 0.5) / 64 * 0.5 and Buffer B adds 0.25. So x = 0 gives
                // (0.0039 + 0.25) * 255 ≈ 64.7, and x = 63 gives (0.496 + 0.25) * 255 ≈ 190.3. The
                // 1.5 of slack covers rounding to 8 bits.
                double red = ((x + 0.5) / 64.0 * 0.5 + 0.25) * 255.0;
                // The same over the 32 rows: y = 31 gives (0.492 + 0.25) * 255 ≈ 189.3.
                double green = ((y + 0.5) / 32.0 * 0.5 + 0.25) * 255.0;
                EXPECT_NEAR(p.r, red, 1.5) << when << " at " << x << "," << y;
                EXPECT_NEAR(p.g, green, 1.5) << when << " at " << x << "," << y;
                EXPECT_EQ(p.b, 255) << when << ": vflip on shows the file's top row at the top";
            }
        }
    };
    check("after the load");
    // stop() returns the binary's exit status, and 0 is required before the restart.
    ASSERT_EQ(s.stop(), 0);

    // No load follows. The restart must bring back the three passes on its own, shown by pass 1
    // naming buffer_b.glsl and by the same colours.
    ASSERT_TRUE(s.start(include_arguments()));
    EXPECT_TRUE(s.command("shader 1", "Pass 1 is using shader 'Team_layers/buffer_b.glsl'.\n"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    check("after a restart");
    EXPECT_EQ(s.stop(), 0);
}

TEST(ShadertoyExport, VflipOffReadsTheFileTopRowFirstAndMissingMediaReadZeros) {
    Session s;
    two_row_png(s);
    s.dir().write("off.json", layered_export("false"));
    ASSERT_TRUE(s.start(include_arguments()));
    // Only the start of the reply is given here, so the pass count and folder are not checked.
    ASSERT_TRUE(s.command("load off.json", "Loaded Shadertoy shader"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // The texture is read at height 0.75 whatever the pixel, so any pixel shows the upper texel
    // row. With vflip off, that row is the file's red bottom row, so blue is 0.
    EXPECT_EQ(s.pixel(3, 3).b, 0) << "the file's bottom row (red) is at the top of the texture";

    // The same export without its picture: one line names it, the pass and the channel; the rest
    // draws.
    std::remove((s.dir().path() + "/media/rows.png").c_str());
    // Reloading with the picture gone must still succeed, with one warning naming channel 0, the
    // Image pass and the file's base name. Rendering is still on, so there is no second render
    // start.
    ASSERT_TRUE(s.command("load off.json",
                          "Channel 0 of 'Image': 'rows.png' is neither beside the export nor in "
                          "its media folder; the channel reads zeros.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(3, 3).b, 0);
    // Buffer B adds 0.25 everywhere, so green is at least 0.25 * 255 ≈ 63.75. A value above 60
    // shows both buffers and the Image still ran.
    EXPECT_GT(s.pixel(3, 3).g, 60) << "the buffers still draw";
    EXPECT_EQ(s.stop(), 0);
}

TEST(ShadertoyExport, KeepsTheUsersEditsAndReloadsThemOnSave) {
    Session s;
    s.dir().write("one.json",
                  export_json("Edited", {pass_json("image", "Image", "", "",
                                                   "void mainImage(out vec4 c, in vec2 p) { c = "
                                                   "vec4(1.0, 0.0, 0.0, 1.0); }\n")}));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("load one.json", "Loaded Shadertoy shader 'Edited'"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    // The load writes each pass's code to <name>/<pass>.glsl under the session folder. The test
    // edits that copy as a user would.
    std::string image = s.dir().read("Edited/image.glsl");
    size_t red = image.find("vec4(1.0, 0.0, 0.0, 1.0)");
    ASSERT_NE(red, std::string::npos);
    // 24 is the length of "vec4(1.0, 0.0, 0.0, 1.0)", so exactly the red constant is swapped for
    // green.
    image.replace(red, 24, "vec4(0.0, 1.0, 0.0, 1.0)");
    s.dir().write("Edited/image.glsl", image);
    // wait_for blocks until the binary reports it noticed the change and reloaded pass 0.
    // Capturing earlier could still show red.
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'Edited/image.glsl' changed.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(1, 1).g, 255);

    // Loading again keeps the edited file, says so, and still loads.
    ASSERT_TRUE(s.command("load one.json", "Kept 'Edited/image.glsl': it was changed since it was "
                                           "written; delete it to get the export's code again.\n"));
    // The file must be byte for byte the edited text, not the export's code written over it.
    EXPECT_EQ(s.dir().read("Edited/image.glsl"), image);
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // Green after the second load shows that the kept edit is what is drawn.
    EXPECT_EQ(s.pixel(1, 1).g, 255);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ShadertoyExport, BadExportsSayWhyAndChangeNothing) {
    Session s;
    // good.glsl paints opaque blue. It is the set-up that every refused load must leave in place.
    s.dir().write("good.glsl", test_shader("", "gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);"));
    const std::string image = pass_json("image", "Image", "", "", "void mainImage(out vec4 c, in vec2 p) {}");
    struct Case {
        const char* file;
        std::string text;
        const char* said;
    } cases[] = {
        {"text.json", "shader 0 good.glsl\n", "it is not JSON (line 1)"},
        {"cut.json", export_json("Cut", {image}).substr(0, 60), "it is not JSON (line 1)"},
        {"plain.json", "{\"a\": [1, 2]}", "it is not a Shadertoy export: it holds no render passes"},
        {"kind.json", export_json("K", {pass_json("geometry", "G", "", "", "x")}),
         "a render pass has the unknown type 'geometry'"},
        {"input.json",
         export_json("I", {pass_json("image", "Image", "",
                                     input_json("hologram", "1", 0, "", ""), "x")}),
         "an input has the unknown type 'hologram'"},
        {"buffer.json",
         export_json("B", {pass_json("image", "Image", "",
                                     input_json("buffer", "XdfGR8", 3, "", ""), "x")}),
         "channel 3 of 'Image' reads buffer 'XdfGR8', which the export does not have"},
        {"noimage.json", export_json("N", {pass_json("buffer", "Buffer A", "4dXGR8", "", "x")}),
         "it has no Image pass"},
    };
    ASSERT_TRUE(s.start(include_arguments()));
    // Pass 0 is set before any bad load so there is something to keep.
    ASSERT_TRUE(s.command("shader 0 good.glsl", "Pass 0 is using shader 'good.glsl'.\n"));
    // All cases run on one session. Only after the last one does the test check that pass 0 is
    // still good.glsl, so any case that changed the set-up fails that check.
    for (const Case& c : cases) {
        s.dir().write(c.file, c.text);
        // The whole reply must match, including the file name and the final period and newline.
        EXPECT_TRUE(s.command(std::string("load ") + c.file,
                              std::string("Cannot load '") + c.file + "': " + c.said + ".\n"))
            << c.file;
    }
    EXPECT_TRUE(s.command("load missing.json", "Cannot load 'missing.json': no such file.\n"));
    // A directory named folder.json gives a path that exists but is not a regular file.
    std::filesystem::create_directories(s.dir().path() + "/folder.json");
    EXPECT_TRUE(s.command("load folder.json", "Cannot load 'folder.json': not a regular file.\n"));
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'good.glsl'.\n"));
    // An empty reply to "shader 1" is taken to mean there is no pass 1, so no refused load added
    // one.
    EXPECT_EQ(s.output_of("shader 1"), "") << "no pass was added";
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // Blue 255 shows good.glsl is still drawn after every refused load.
    EXPECT_EQ(s.pixel(2, 2).b, 255);
    EXPECT_EQ(s.stop(), 0);
}

// The Cube A pass draws six faces; the Image reads them back through a samplerCube, one face in
// each sixth of the window, along directions that reach every face's corners and middle.
TEST(ShadertoyExport, CubeAPassDrawsEveryFaceThatAnImageReads) {
    Session s;
    // look() splits the width into six strips, one per face in the order +x, -x, +y, -y, +z, -z.
    // Within a strip, t runs from -0.8 to 0.8 on both axes, so each direction stays inside its
    // face, short of the edges.
    const std::string image =
        "vec3 look(vec2 p) {\n"
        "  float face = floor(p.x / iResolution.x * 6.0);\n"
        "  vec2 t = vec2(fract(p.x / iResolution.x * 6.0), p.y / iResolution.y) * 1.6 - 0.8;\n"
        "  if (face < 1.0) return vec3(1.0, t.y, t.x);\n"
        "  if (face < 2.0) return vec3(-1.0, t.y, t.x);\n"
        "  if (face < 3.0) return vec3(t.x, 1.0, t.y);\n"
        "  if (face < 4.0) return vec3(t.x, -1.0, t.y);\n"
        "  if (face < 5.0) return vec3(t.x, t.y, 1.0);\n"
        "  return vec3(t.x, t.y, -1.0);\n}\n"
        "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel3, look(p)).rgb, 1.0); }\n";
    // Cube A writes d * 0.5 + 0.5 for its direction d. The Image reads it on channel 3 with linear
    // filtering, and the expectations below assume d arrives normalised.
    s.dir().write("cube.json",
                  export_json("Cube", {pass_json("image", "Image", "",
                                                 input_json("cubemap", "4dX3Rr", 3, "",
                                                            "\"filter\":\"linear\""),
                                                 image),
                                       pass_json("cubemap", "Cube A", "4dX3Rr", "",
                                                 "void mainCubemap(out vec4 c, in vec2 p, in vec3 "
                                                 "o, in vec3 d) { c = vec4(d * 0.5 + 0.5, 1.0); }\n")}));
    ASSERT_TRUE(s.start(include_arguments()));
    // The 120 x 40 window gives each face a 20-pixel strip.
    ASSERT_TRUE(s.command("windowWidth 120", "Window width is 120.\n"));
    ASSERT_TRUE(s.command("windowHeight 40", "Window height is 40.\n"));
    // The reply is checked by its ending only: two passes, Cube A and Image, in 'Cube/'.
    ASSERT_TRUE(s.command("load cube.json", "2 passes in 'Cube/'.\n"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // x steps by 7 from 1 to 113, giving 17 columns, at least two in every 20-pixel strip, each at
    // three heights.
    for (int x = 1; x < 120; x += 7) {
        for (int y : {2, 20, 37}) {
            double px = x + 0.5, py = y + 0.5;
            // int() truncates like the shader's floor because px is never negative. For example x
            // = 113 gives 113.5 / 20 = 5.675, so face 5.
            int face = int(px / 120.0 * 6.0);
            // Worked example: x = 1, y = 2 gives face 0, tx = 0.075 * 1.6 - 0.8 = -0.68 and ty =
            // 0.0625 * 1.6 - 0.8 = -0.7.
            double tx = (px / 120.0 * 6.0 - face) * 1.6 - 0.8, ty = py / 40.0 * 1.6 - 0.8;
            double d[6][3] = {{1, ty, tx}, {-1, ty, tx}, {tx, 1, ty},
                              {tx, -1, ty}, {tx, ty, 1}, {tx, ty, -1}};
            double* v = d[face];
            // For that example, v = (1, -0.7, -0.68) has length ≈ 1.397, so red ≈ (0.716 * 0.5 +
            // 0.5) * 255 ≈ 218.8. The 3 of slack covers filtering between cube texels and 8-bit
            // rounding.
            double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            Rgba p = s.pixel(x, y);
            EXPECT_NEAR(p.r, (v[0] / length * 0.5 + 0.5) * 255.0, 3.0) << x << "," << y;
            EXPECT_NEAR(p.g, (v[1] / length * 0.5 + 0.5) * 255.0, 3.0) << x << "," << y;
            EXPECT_NEAR(p.b, (v[2] / length * 0.5 + 0.5) * 255.0, 3.0) << x << "," << y;
        }
    }
    EXPECT_EQ(s.stop(), 0);
}

// Real key events of the window reach the keyboard channel: held, pressed in this frame only,
// toggled until the next press.
TEST(ShadertoyExport, KeyboardChannelFollowsTheWindowsKeys) {
    // The test is skipped, not failed, when the key-sending tool is absent at that exact path.
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    Session s;
    s.dir().write("keys.json",
                  export_json("Keys", {pass_json("image", "Image", "",
                                                 input_json("keyboard", "33", 1, "", ""),
                                                 "void mainImage(out vec4 c, in vec2 p) {\n"
                                                 "  c = vec4(texelFetch(iChannel1, ivec2(65, 0), 0).x,\n"
                                                 "           texelFetch(iChannel1, ivec2(65, 2), 0).x,\n"
                                                 "           texelFetch(iChannel1, ivec2(66, 0), 0).x, 1.0);\n}\n")}));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("load keys.json", "Loaded Shadertoy shader 'Keys'"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    // search --sync waits until a window with that title exists. Only the first id of its output
    // is kept, as several lines may be printed.
    std::string window = run_tool({"/usr/bin/xdotool", "search", "--sync", "--name", "Glimmerbox"});
    ASSERT_FALSE(window.empty());
    window = window.substr(0, window.find('\n'));
    // Focus makes the key events reach the binary's window.
    run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", window});
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(5, 5).r, 0) << "nothing held yet";
    // After each key event, 300 ms leaves time for frames to render with the new key state before
    // the still is taken.
    run_tool({"/usr/bin/xdotool", "keydown", "a"});
    usleep(300000);
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(5, 5).r, 255) << "A (65) is held";
    // The toggled row at height 2 turns on at the first press.
    EXPECT_EQ(s.pixel(5, 5).g, 255) << "A toggled on";
    EXPECT_EQ(s.pixel(5, 5).b, 0) << "B (66) is not";
    run_tool({"/usr/bin/xdotool", "keyup", "a"});
    usleep(300000);
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // Release clears the held row at height 0, while the toggled row keeps 255 until A is pressed
    // again.
    EXPECT_EQ(s.pixel(5, 5).r, 0) << "A released";
    EXPECT_EQ(s.pixel(5, 5).g, 255) << "still toggled";
    EXPECT_EQ(s.stop(), 0);
}

namespace {
// A size x size PNG of one colour.
void solid_png(const std::string& path, uint32_t size, uint8_t r, uint8_t g, uint8_t b) {
    // size_t(size) widens before multiplying, so size * size * 4 is computed in size_t, not
    // uint32_t.
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    write_png(path, pixels.data(), size, size);
}
} // namespace

// A cube map from six files named as the site names them, a volume, and a JPEG decoded as sRGB:
// each read where the shader asks, and iChannelResolution giving a volume's depth.
TEST(ShadertoyExport, CubeMapVolumeAndJpegChannelsReadTheirFiles) {
    Session s;
    const std::string media = s.dir().path() + "/media";
    std::filesystem::create_directories(media);
    const uint8_t face_colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int face = 0; face < 6; face++) {
        // Face 0 is sky.png and faces 1 to 5 are sky_1.png to sky_5.png. The checks below expect
        // them in the shader's d[] order: +x, -x, +y, -y, +z, -z.
        std::string name = media + "/sky" + (face ? "_" + std::to_string(face) : "") + ".png";
        // Each face is a solid 4 x 4 colour, so nearest filtering gives the exact colour wherever
        // the axis direction lands.
        solid_png(name, 4, face_colours[face][0], face_colours[face][1], face_colours[face][2]);
    }
    // A 2 x 2 x 3 volume of one byte a texel: texel (x, y, z) holds 10 + x + 2y + 4z.
    std::string volume = std::string("BIN\0", 4);
    // The sizes 2, 2 and 3 are appended as 4-byte unsigned integers in the host's byte order.
    for (uint32_t v : {2u, 2u, 3u}) volume += std::string(reinterpret_cast<const char*>(&v), 4);
    volume += std::string("\x01\x00\x00\x00", 4);
    // Twelve bytes, 10 to 21, at index x + 2y + 4z, so texel (1, 0, 2) is byte 9, holding 19.
    for (int i = 0; i < 12; i++) volume += char(10 + i);
    // The file is in media/ while the export names it under /presets/, so only its file name has
    // to match.
    s.dir().write("media/cells.bin", volume);
    // A mid-grey JPEG: sRGB 188 decodes to about 0.5 linear.
    std::string jpeg = media + "/grey.jpg";
    // ffmpeg must be on the PATH. 0xbc is 188 in each channel, the value the sRGB check relies on.
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -f lavfi -i color=c=0xbcbcbc:s=16x16 -frames:v 1 " +
                      jpeg).c_str()),
              0);
    // The 80-wide window holds eight columns of 10 pixels. Columns 0-5 read the six faces along
    // the axes, column 6 the volume, and column 7 the JPEG. (vec3(1,0,2) + 0.5) /
    // iChannelResolution[1] is the centre of texel (1, 0, 2) only if that resolution is (2, 2, 3).
    const std::string image =
        "void mainImage(out vec4 c, in vec2 p) {\n"
        "  int column = int(p.x / iResolution.x * 8.0);\n"
        "  vec3 d[6] = vec3[6](vec3(1,0,0), vec3(-1,0,0), vec3(0,1,0), vec3(0,-1,0), vec3(0,0,1), vec3(0,0,-1));\n"
        "  if (column < 6) { c = vec4(texture(iChannel0, d[column]).rgb, 1.0); return; }\n"
        "  if (column == 6) {\n"
        "    float v = texture(iChannel1, (vec3(1, 0, 2) + 0.5) / iChannelResolution[1]).r;\n"
        "    c = vec4(v, iChannelResolution[1].z / 255.0, 0.0, 1.0); return; }\n"
        "  c = vec4(texture(iChannel2, vec2(0.5)).rgb, 1.0);\n}\n";
    s.dir().write("media.json",
                  export_json("Media", {pass_json("image", "Image", "",
                                                  input_json("cubemap", "9", 0, "/media/a/sky.png",
                                                             "\"filter\":\"nearest\"") + "," +
                                                      input_json("volume", "27", 1,
                                                                 "/presets/cells.bin",
                                                                 "\"filter\":\"nearest\"") + "," +
                                                      input_json("texture", "5", 2,
                                                                 "/media/a/grey.jpg",
                                                                 "\"filter\":\"nearest\",\"srgb\":\"true\""),
                                                  image)}));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("windowWidth 80", "Window width is 80.\n"));
    ASSERT_TRUE(s.command("windowHeight 10", "Window height is 10.\n"));
    ASSERT_TRUE(s.command("load media.json", "Loaded Shadertoy shader 'Media'"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    for (int face = 0; face < 6; face++) {
        // face * 10 + 5 is the middle of column face.
        Rgba p = s.pixel(face * 10 + 5, 5);
        EXPECT_EQ(p.r, face_colours[face][0]) << "face " << face;
        EXPECT_EQ(p.g, face_colours[face][1]) << "face " << face;
        EXPECT_EQ(p.b, face_colours[face][2]) << "face " << face;
    }
    Rgba cell = s.pixel(65, 5);
    // 10 + 1 + 2*0 + 4*2 = 19. Nearest filtering of a one-byte texel gives 19 / 255, which is
    // written back as 19.
    EXPECT_EQ(cell.r, 10 + 1 + 0 + 8) << "texel (1, 0, 2) of the volume";
    // A depth of 3 divided by 255 is written back as 3.
    EXPECT_EQ(cell.g, 3) << "iChannelResolution[1].z is the depth";
    // sRGB 188 is about 0.50 linear, so about 128 in 8 bits. The 3 of slack covers decoding and
    // JPEG loss.
    EXPECT_NEAR(s.pixel(75, 5).r, 128, 3) << "sRGB 188 read as linear 0.5";
    EXPECT_EQ(s.stop(), 0);
}

namespace {
// The amplitude of `frequency` in samples [from, to) of one channel of interleaved stereo.
double tone_amplitude(const std::vector<float>& stereo, int channel, double frequency, size_t from,
                      size_t to) {
    // Correlates the samples with a cosine and a sine at `frequency`, assuming 48000 samples a
    // second. For a sine of amplitude A over whole cycles, the magnitude of (re, im) is about A *
    // N / 2, and the factor 2 / N returns A.
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; i++) {
        // stereo[2 * i + channel] picks the left (0) or right (1) value of each interleaved pair.
        re += stereo[2 * i + channel] * std::cos(2.0 * M_PI * frequency * double(i) / 48000.0);
        im += stereo[2 * i + channel] * std::sin(2.0 * M_PI * frequency * double(i) / 48000.0);
    }
    // Example: 14400 samples of 0.5 * sin at 440 Hz give a magnitude of about 3600, and 2 * 3600 /
    // 14400 = 0.5.
    return 2.0 * std::hypot(re, im) / double(to - from);
}
} // namespace

// The Sound pass is rendered on the GPU, becomes the audio source and the captured video's
// soundtrack; one that does not build refuses the load and leaves the set-up alone.
TEST(ShadertoyExport, SoundPassBecomesTheSoundtrackOfACapture) {
    Session s;
    // A white Image pass shared by all three exports.
    const std::string image = pass_json("image", "Image", "", "",
                                        "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n");
    // Tone uses the two-argument mainSound: left is 440 Hz at 0.5, right is 880 Hz at 0.25.
    s.dir().write("tone.json",
                  export_json("Tone", {image, pass_json("sound", "Sound", "", "",
                                                        "vec2 mainSound(int samp, float time) {\n"
                                                        "  return vec2(0.5 * sin(6.2831853 * 440.0 * time),\n"
                                                        "              0.25 * sin(6.2831853 * 880.0 * time));\n}\n")}));
    // Old uses the one-argument mainSound, and its single vec2 puts the same 1000 Hz at 0.3 in
    // both channels.
    s.dir().write("old.json",
                  export_json("Old", {image, pass_json("sound", "Sound", "", "",
                                                       "vec2 mainSound(float time) { return "
                                                       "vec2(0.3 * sin(6.2831853 * 1000.0 * time)); }\n")}));
    // `nothing` is declared nowhere in this code, so the Sound pass fails to build.
    s.dir().write("broken.json",
                  export_json("Broken", {image, pass_json("sound", "Sound", "", "",
                                                          "vec2 mainSound(float time) { return nothing; }\n")}));
    s.dir().write("good.glsl", test_shader("", "gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);"));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("shader 0 good.glsl", "Pass 0 is using shader 'good.glsl'.\n"));
    // The refusal names the Sound pass. The next two checks show that both the shader and the
    // audio source are unchanged.
    ASSERT_TRUE(s.command("load broken.json", "Cannot load 'broken.json': its Sound pass does not "
                                              "build; the set-up in use stays.\n"));
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'good.glsl'.\n"));
    EXPECT_TRUE(s.command("audio", "Audio source is loopback.\n"));

    struct Case {
        const char* file;
        const char* wav;
        double left_hz, left, right_hz, right;
    } cases[] = {{"tone.json", "Tone/sound.wav", 440.0, 0.5, 880.0, 0.25},
                 {"old.json", "Old/sound.wav", 1000.0, 0.3, 1000.0, 0.3}};
    for (const Case& c : cases) {
        // Each good load reports the wav that the Sound pass was rendered to, in the export's
        // folder, and the audio source then switches to it.
        ASSERT_TRUE(s.command(std::string("load ") + c.file,
                              std::string("The Sound pass plays from '") + c.wav + "'.\n"));
        EXPECT_TRUE(s.command("audio", std::string("Audio source is '") + c.wav + "'.\n"));
        // The third argument raises the time allowed, as a 25-frame capture with sound outlasts a
        // plain command.
        ASSERT_TRUE(s.command("capture 25", "Done capturing!.\n", 60000)) << c.file;
        std::string raw = s.dir().path() + "/sound.raw";
        // Decodes the capture's soundtrack to raw 32-bit float stereo at 48 kHz, the rate
        // tone_amplitude assumes.
        ASSERT_EQ(system(("ffmpeg -loglevel error -y -i " + s.dir().path() +
                          "/video.mp4 -vn -f f32le -ac 2 -ar 48000 " + raw).c_str()),
                  0);
        std::string bytes = s.dir().read("sound.raw");
        std::vector<float> stereo(bytes.size() / sizeof(float));
        // memcpy is used instead of a cast because the string's bytes need not be aligned for
        // float.
        memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(float));
        // 25 frames at 50 fps are 0.5 s, which is 24000 stereo pairs at 48 kHz.
        ASSERT_GE(stereo.size() / 2, 24000u) << "half a second of sound for 25 frames at 50 fps";
        // Samples 4800 to 19200 span 0.1 s to 0.4 s, or 14400 samples. That is 132 whole cycles at
        // 440 Hz, 264 at 880 Hz and 300 at 1000 Hz, so little leaks between bins. The 0.02 of
        // slack covers encoding loss.
        EXPECT_NEAR(tone_amplitude(stereo, 0, c.left_hz, 4800, 19200), c.left, 0.02) << c.file;
        EXPECT_NEAR(tone_amplitude(stereo, 1, c.right_hz, 4800, 19200), c.right, 0.02) << c.file;
        // Only for the two-tone export: the left channel must hold almost none of the right's 880
        // Hz, showing the channels are not mixed.
        if (c.left_hz != c.right_hz) {
            EXPECT_LT(tone_amplitude(stereo, 0, c.right_hz, 4800, 19200), 0.01) << c.file;
        }
    }
    EXPECT_EQ(s.stop(), 0);
}

// A capture of a project whose buffer counts its own frames through feedback holds every frame
// once, in order; and the audio texture of its Sound pass's tone peaks in the tone's bin.
TEST(ShadertoyExport, CaptureOfABufferProjectIsFrameExactAndHearsItsTone) {
    Session s;
    // 3000 Hz: bin 3000 * 1024 / 48000 = 64 of the analyser's FFT.
    s.dir().write(
        "count.json",
        export_json("Count",
                    {pass_json("image", "Image", "",
                               input_json("buffer", "4dXGR8", 0, "", "\"filter\":\"nearest\"") +
                                   "," + input_json("musicstream", "m", 1, "", ""),
                               "void mainImage(out vec4 c, in vec2 p) {\n"
                               "  float count = texelFetch(iChannel0, ivec2(0), 0).r;\n"
                               "  c = vec4(count * 8.0 / 255.0, texelFetch(iChannel1, ivec2(64, 0), 0).x,\n"
                               "           texelFetch(iChannel1, ivec2(20, 0), 0).x, 1.0);\n}\n"),
                     pass_json("buffer", "Buffer A", "4dXGR8",
                               input_json("buffer", "4dXGR8", 0, "", "\"filter\":\"nearest\""),
                               "void mainImage(out vec4 c, in vec2 p) {\n"
                               "  c = vec4(iFrame == 0 ? 0.0 : texelFetch(iChannel0, ivec2(p), 0).r + 1.0);\n}\n"),
                     pass_json("sound", "Sound", "", "",
                               "vec2 mainSound(int samp, float time) { return vec2(0.5 * "
                               "sin(6.2831853 * 3000.0 * time)); }\n")}));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("windowWidth 32", "Window width is 32.\n"));
    ASSERT_TRUE(s.command("windowHeight 32", "Window height is 32.\n"));
    // For an export with a Sound pass, the load's reply is the line naming its wav.
    ASSERT_TRUE(s.command("load count.json", "The Sound pass plays from 'Count/sound.wav'.\n"));
    ASSERT_TRUE(s.command("capture 20", "Done capturing!.\n", 60000));
    std::string raw = s.dir().path() + "/frames.raw";
    // Decodes every video frame to packed 8-bit RGB, top row first.
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -i " + s.dir().path() +
                      "/video.mp4 -f rawvideo -pix_fmt rgb24 " + raw).c_str()),
              0);
    std::string frames = s.dir().read("frames.raw");
    const size_t frame_bytes = 32 * 32 * 3;
    // 20 frames of 32 * 32 * 3 bytes, so any dropped or repeated frame changes the size.
    ASSERT_EQ(frames.size(), 20 * frame_bytes) << "every frame asked for, once";
    for (size_t k = 0; k < 20; k++) {
        // The middle pixel of frame k (top row first in the decoded video).
        const uint8_t* pixel =
            reinterpret_cast<const uint8_t*>(frames.data()) + k * frame_bytes + (16 * 32 + 16) * 3;
        // Buffer A reads its own last frame: 0 at iFrame 0, then one more each frame, so frame k
        // holds k. The Image writes it as k * 8 / 255, so frame 19 should give 152, which needs
        // the buffer to keep values above 1.0. The 4 of slack covers video compression.
        EXPECT_NEAR(pixel[0], double(k) * 8.0, 4.0) << "frame " << k << " counts its frames";
        // The first five frames are not checked for the tone.
        if (k >= 5) {
            // Green reads bin 64, where the 3000 Hz tone falls. Blue reads bin 20, about 20 *
            // 48000 / 1024 ≈ 937.5 Hz, far from it.
            EXPECT_GT(pixel[1], 180) << "frame " << k << ": the tone's bin is loud";
            EXPECT_LT(pixel[2], 60) << "frame " << k << ": a bin far from it is quiet";
        }
    }
    EXPECT_EQ(s.stop(), 0);
}

// A video channel plays the clip found beside the export at the frame clock's time: a capture's
// frames show the clip's pictures in order, red before blue.
TEST(ShadertoyExport, VideoChannelShowsTheClipAtTheFrameClocksTime) {
    Session s;
    // Half a second of red, then half a second of blue, at 50 pictures a second.
    std::string clip = s.dir().path() + "/clip.mp4";
    // Clip pictures 0-24 are red and 25-49 are blue. The file sits beside the export, while src
    // names /media/a/clip.mp4.
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=32x32:r=50:d=0.5 -f lavfi "
                      "-i color=c=blue:s=32x32:r=50:d=0.5 -filter_complex concat=n=2:v=1 "
                      "-pix_fmt yuv420p " + clip).c_str()),
              0);
    s.dir().write("clip.json",
                  export_json("Clip", {pass_json("image", "Image", "",
                                                 input_json("video", "v", 0, "/media/a/clip.mp4",
                                                            "\"filter\":\"nearest\""),
                                                 "void mainImage(out vec4 c, in vec2 p) { c = "
                                                 "vec4(texture(iChannel0, vec2(0.5)).rgb, 1.0); }\n")}));
    ASSERT_TRUE(s.start(include_arguments()));
    ASSERT_TRUE(s.command("windowWidth 16", "Window width is 16.\n"));
    ASSERT_TRUE(s.command("windowHeight 16", "Window height is 16.\n"));
    ASSERT_TRUE(s.command("load clip.json", "Loaded Shadertoy shader 'Clip'"));
    // 50 captured frames at 50 fps cover the clip's one second, so capture frame k should show
    // clip picture k.
    ASSERT_TRUE(s.command("capture 50", "Done capturing!.\n", 60000));
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -i " + s.dir().path() +
                      "/video.mp4 -f rawvideo -pix_fmt rgb24 " + s.dir().path() + "/frames.raw")
                         .c_str()),
              0);
    std::string frames = s.dir().read("frames.raw");
    const size_t frame_bytes = 16 * 16 * 3;
    ASSERT_EQ(frames.size(), 50 * frame_bytes);
    // The checked frames stay at least five frames from the first blue picture, 25.
    for (size_t k : {2u, 10u, 20u, 30u, 40u, 47u}) {
        const uint8_t* pixel =
            reinterpret_cast<const uint8_t*>(frames.data()) + k * frame_bytes + (8 * 16 + 8) * 3;
        bool red = k < 25;
        // Red frames need r above 200 and b below 60, and blue frames the reverse. The loose
        // bounds allow for yuv420p and MP4 compression.
        EXPECT_GT(red ? pixel[0] : pixel[2], 200) << "frame " << k;
        EXPECT_LT(red ? pixel[2] : pixel[0], 60) << "frame " << k;
    }
    EXPECT_EQ(s.stop(), 0);
}
