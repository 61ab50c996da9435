// The set-up survives a restart, and bad input changes nothing.
#include "support/session.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

static std::string le32(int32_t v) {
    std::string bytes(4, '\0');
    memcpy(bytes.data(), &v, 4); // the test hosts are little-endian, like the file
    return bytes;
}

static std::string settings_file(int32_t width, int32_t height, int32_t rate, int32_t delay,
                                 const std::string& paths, const std::string& options) {
    return le32(width) + le32(height) + le32(rate) + le32(delay) + le32(int32_t(paths.size())) +
           le32(1) + paths + le32(int32_t(options.size())) + le32(1) + options;
}

TEST(Persistence, SetUpComesBackAfterARestart) {
    Session s;
    s.dir().write("a.glsl", test_shader("layout(std140) uniform Params { vec2 p; };",
                                        "gl_FragColor = vec4(p, 0.0, 1.0);"));
    s.dir().write("b.glsl", test_shader("", "gl_FragColor = vec4(1.0);"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 a.glsl", "Pass 0 is using shader 'a.glsl'.\n"));
    ASSERT_TRUE(s.command("shader 1 b.glsl", "Pass 1 is using shader 'b.glsl'.\n"));
    ASSERT_TRUE(s.command("options 0 {Params:[1.0,0.5]}",
                          "Options: :{Params:[1.000000,0.500000]},:{}\n\n"));
    ASSERT_TRUE(s.command("windowWidth 640", "Window width is 640.\n"));
    ASSERT_TRUE(s.command("windowHeight 480", "Window height is 480.\n"));
    ASSERT_TRUE(s.command("framerate 30", "Framerate is set to 30"));
    ASSERT_TRUE(s.command("delay 2", "Frame delay is set to 2.\n"));
    ASSERT_EQ(s.stop(), 0);
    EXPECT_EQ(s.dir().read("lastsettings"),
              settings_file(640, 480, 30, 2, "a.glsl,b.glsl", ":{Params:[1.000000,0.500000]},:{}"));

    // The next start in the same folder restores all of it and draws with the options.
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.command("windowWidth", "Window width is 640.\n"));
    EXPECT_TRUE(s.command("windowHeight", "Window height is 480.\n"));
    EXPECT_TRUE(s.command("framerate", "Framerate is set to 30"));
    EXPECT_TRUE(s.command("delay", "Frame delay is set to 2.\n"));
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'a.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 1", "Pass 1 is using shader 'b.glsl'.\n"));
    EXPECT_TRUE(s.command("options", "Options: :{Params:[1.000000,0.500000]},:{}\n\n"));
    EXPECT_EQ(s.output_of("shader 1 "), "") << "removes pass 1, the last";
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba p = s.pixel(10, 10);
    EXPECT_EQ(p.r, 255);
    EXPECT_NEAR(p.g, 128, 1);
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(s.dir().read("lastsettings"),
              settings_file(640, 480, 30, 2, "a.glsl", ":{Params:[1.000000,0.500000]}"));
}

TEST(Persistence, BadInputChangesNothingAndCrashesNothing) {
    Session s;
    s.dir().write("good.glsl", test_shader("", "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"));
    s.dir().write("broken.glsl", test_shader("", "gl_FragColor = vec4(undefined_name);"));
    s.dir().write("include.glsl", "#include \"nowhere.glsl\"\n" + test_shader("", ""));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 good.glsl", "Pass 0 is using shader 'good.glsl'.\n"));
    s.output_of("windowWidth"); // the shader command has saved by the time this answers
    std::string before = s.dir().read("lastsettings");
    EXPECT_TRUE(s.command("shader 99999999999 good.glsl", "is out of range"));
    EXPECT_EQ(s.output_of("shader -4 good.glsl"), "");
    // The options text is rewritten only by commands that change the options.
    EXPECT_EQ(s.output_of("options 7 {a:1}"), "Options: {}\n\n");
    EXPECT_EQ(s.output_of("options -1 {a:[1]}"), "Options: {}\n\n");
    EXPECT_EQ(s.output_of("material 0 no-such-material.json"), "Options: {}\n\n");
    EXPECT_EQ(s.dir().read("lastsettings"), before) << "nothing above changed the set-up";
    EXPECT_TRUE(s.command("options 0 }{[[::,,\"", "Options: "));
    EXPECT_TRUE(s.command("shader 1 missing.glsl", "Could not find shader file 'missing.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 2 broken.glsl", "Error compiling OpenGL fragment shader: "));
    EXPECT_TRUE(
        s.command("shader 3 include.glsl", "Failed to load shader include 'nowhere.glsl'.\n"));
    // Still drawing pass 0, and still answering.
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(400, 300).g, 255);
    EXPECT_TRUE(s.command("help", "Commands:\n"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(Persistence, ADamagedSettingsFileGivesTheDefaults) {
    Session s;
    s.dir().write("lastsettings", std::string("\x20\x03\0\0\x58\x02", 6));
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.command("windowWidth", "Window width is 800.\n"));
    EXPECT_TRUE(s.command("options", "Options: {}\n\n"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(Persistence, ALastLineWithoutLineFeedLosesItsLastCharacter) {
    Session s;
    ASSERT_TRUE(s.start());
    // 255 characters with no line feed after them, then the end of input: the reader takes them
    // as one line and the interpreter drops the last one, the digit, so the value read is 0
    // rather than 5.
    std::string line = "delay " + std::string(248, ' ') + "5";
    ASSERT_EQ(line.size(), 255u);
    s.process().send_raw(line);
    s.process().close_input();
    EXPECT_TRUE(s.wait_for("Frame delay is set to 0.\n"));
    EXPECT_EQ(s.stop(), 0);
}
