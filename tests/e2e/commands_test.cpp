// Every console command through the real binary: printed texts, prefix rules, saving.
#include "support/session.h"

#include <gtest/gtest.h>
#include <string>

static const char unknown[] = "Unknown command, try 'help' for a list of commands.\n";

TEST(Commands, HelpAndPrefixRules) {
    Session s;
    ASSERT_TRUE(s.start());
    const std::string help_start = "Glimmerbox is a simple application to help you quickly view";
    const std::string help_end = "update - Re-load all shaders and restart from frame 0.\n";
    for (const char* word : {"help", "h", "hello", "HELP"}) {
        EXPECT_TRUE(s.command(word, help_start)) << word;
        EXPECT_TRUE(s.wait_for(help_end)) << word;
    }
    // The command word is lower-cased; its argument keeps its case.
    EXPECT_TRUE(s.command("WindowWidth 640", "Window width is 640.\n"));
    EXPECT_TRUE(s.command("windowh 480", "Window height is 480.\n"));
    for (const char* line : {"w", "window", "", "xyz", "  help"}) {
        EXPECT_TRUE(s.command(line, unknown)) << "'" << line << "'";
    }
    EXPECT_EQ(s.stop(), 0);
    // The help text is printed whole: 987 characters.
    size_t at = s.output().find(help_start);
    size_t end = s.output().find(help_end, at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end + std::string(help_end).size() - at, 987u);
}

TEST(Commands, ValuesAreClampedReportedAndSavedOnlyWhenGiven) {
    Session s;
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.command("windowWidth", "Window width is 800.\n"));
    EXPECT_TRUE(s.command("windowHeight", "Window height is 600.\n"));
    EXPECT_TRUE(s.command("framerate", "Framerate is set to 50, time offset is "));
    EXPECT_TRUE(s.command("delay", "Frame delay is set to 0.\n"));
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 0.\n"));
    EXPECT_FALSE(s.dir().exists("lastsettings")) << "queries must not save";

    EXPECT_TRUE(s.command("windowWidth 0", "Window width is 1.\n"));
    EXPECT_TRUE(s.command("windowWidth -5", "Window width is 1.\n"));
    EXPECT_TRUE(s.command("windowWidth 99999999999", "Window size limited to "))
        << "a number past the 32-bit range is clamped, then limited to what the window can be";
    EXPECT_TRUE(s.command("windowWidth 640", "Window width is 640.\n"));
    EXPECT_TRUE(s.command("framerate 0", "Framerate is set to 1, time offset is "));
    EXPECT_TRUE(s.command("f 30", "Framerate is set to 30, time offset is "));
    EXPECT_TRUE(s.command("delay -2", "Frame delay is set to -2.\n"));
    EXPECT_TRUE(s.command("delay 12abc", "Frame delay is set to 12.\n"));
    EXPECT_TRUE(s.dir().exists("lastsettings"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(Commands, RenderStates) {
    Session s;
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.command("render start", "Rendering: On, Frame: "));
    EXPECT_TRUE(s.command("render pause", "Rendering: Off, Frame: "));
    // Frames were drawn while rendering was on, and pause keeps the count.
    std::string rest = s.process().drain(200);
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: "));
    EXPECT_TRUE(s.command("render stop", "Rendering: Off, Frame: 0.\n"));
    EXPECT_TRUE(s.command("render once", "Rendering: Once, Frame: 0.\n"));
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 1.\n")) << "once draws one frame";
    // Arguments are case-sensitive: "Start" is an unknown word and pauses.
    EXPECT_TRUE(s.command("render start", "Rendering: On, Frame: "));
    EXPECT_TRUE(s.command("render Start", "Rendering: Off, Frame: "));
    EXPECT_TRUE(s.command("render start", "Rendering: On, Frame: "));
    EXPECT_TRUE(s.command("render once", "Rendering: Once, Frame: "));
    EXPECT_TRUE(s.command("render stop", "Rendering: Off, Frame: 0.\n"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(Commands, ShaderSetReportRemove) {
    Session s;
    s.dir().write("a.glsl", test_shader("", "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);"));
    s.dir().write("b.glsl", test_shader("", "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"));
    ASSERT_TRUE(s.start());
    EXPECT_EQ(s.output_of("shader"), "");
    EXPECT_EQ(s.output_of("shader 0"), "") << "no passes yet";
    EXPECT_TRUE(s.command("shader 0 a.glsl", "Pass 0 is using shader 'a.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 3 b.glsl", "Pass 3 is using shader 'b.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'a.glsl'.\n"));
    EXPECT_EQ(s.dir().read("lastsettings").substr(16, 4), std::string("\x0f\0\0\0", 4))
        << "paths 'a.glsl,,,b.glsl' are 15 bytes";
    // A trailing space removes the pass; the later passes move down.
    EXPECT_TRUE(s.command("shader 1 ", "Pass 1 is using shader ''.\n"));
    EXPECT_TRUE(s.command("shader 2", "Pass 2 is using shader 'b.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 3 missing.glsl", "Could not find shader file 'missing.glsl'.\n"));
    EXPECT_TRUE(s.wait_for("Pass 3 is using shader 'missing.glsl'.\n"));
    EXPECT_TRUE(s.command("shader 1000 a.glsl", "Pass id 1000 is out of range"));
    EXPECT_EQ(s.output_of("shader -1 a.glsl"), "");
    EXPECT_EQ(s.output_of("shader 7"), "") << "beyond the paths";
    EXPECT_EQ(s.stop(), 0);
    std::string settings = s.dir().read("lastsettings");
    EXPECT_NE(settings.find("a.glsl,,b.glsl,missing.glsl"), std::string::npos);
}

TEST(Commands, UpdateReloadsEveryPassAndMaterialsSetOptions) {
    Session s;
    s.dir().write("a.glsl", test_shader("layout(std140) uniform MaterialBlock { vec4 tint; };",
                                        "gl_FragColor = tint;"));
    s.dir().write("m.json", "{textures:{},data:{tint:[0.0,1.0,0.0,1.0]}}");
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 a.glsl", "Pass 0 is using shader 'a.glsl'.\n"));
    ASSERT_TRUE(s.command("shader 1 missing.glsl", "Pass 1 is using shader 'missing.glsl'.\n"));
    EXPECT_EQ(s.output_of("material 0 m.json"),
              "Options: :{MaterialBlock:{tint:[0.000000,1.000000,0.000000,1.000000]}},:{}\n\n");
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(400, 300).g, 255);

    // The shader changes on disk (and is reloaded by itself); update rebuilds every pass from its
    // path and restarts at 0.
    s.dir().write("a.glsl", test_shader("layout(std140) uniform MaterialBlock { vec4 tint; };",
                                        "gl_FragColor = tint.grba;"));
    ASSERT_TRUE(s.wait_for("Reloading pass 0: 'a.glsl' changed.\n"));
    ASSERT_TRUE(s.command("render once", "Rendering: Once"));
    EXPECT_EQ(s.output_of("update"), "Re-loading shader 'a.glsl' of pass 0.\n"
                                     "Re-loading shader 'missing.glsl' of pass 1.\n"
                                     "Could not find shader file 'missing.glsl'.\n");
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 0.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba p = s.pixel(400, 300);
    EXPECT_EQ(p.r, 255) << "the reloaded shader, with its material kept";
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(s.stop(), 0);
}
