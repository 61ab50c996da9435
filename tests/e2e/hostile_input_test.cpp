// Careless and hostile input through the real binary: one typo, one odd file or one killed save
// must never end the program, freeze it, or break its next start.
#include "support/session.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static const char limited[] = "Window size limited to ";

static std::string le32(int32_t v) {
    std::string bytes(4, '\0');
    memcpy(bytes.data(), &v, 4); // the test hosts are little-endian, like the file
    return bytes;
}

static std::string settings_file(int32_t width, int32_t height, const std::string& paths,
                                 const std::string& options) {
    return le32(width) + le32(height) + le32(50) + le32(0) + le32(int32_t(paths.size())) + le32(1) +
           paths + le32(int32_t(options.size())) + le32(1) + options;
}

// The number a "<prefix>%d" line printed last, or -1.
static long reported_number(const std::string& output, const std::string& prefix) {
    size_t at = output.rfind(prefix);
    return at == std::string::npos ? -1 : strtol(output.c_str() + at + prefix.size(), nullptr, 10);
}

TEST(HostileInput, WindowSizesAreLimitedInCommandsAndInStoredSettings) {
    Session s;
    // A pass whose output is sampled: its targets are textures of the window's size.
    s.dir().write("sampled.glsl", test_shader("uniform sampler2D Buffer0;\n",
                                              "gl_FragColor = vec4(texture(Buffer0, uv).rgb * "
                                              "0.5 + vec3(0.0, 0.5, 0.0), 1.0);"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 sampled.glsl", "Pass 0 is using shader 'sampled.glsl'.\n"));
    ASSERT_TRUE(s.command("windowHeight 64", "Window height is 64.\n"));
    // 65536 reaches the window system as 0; 2^31 - 1 made the driver overrun its stack.
    for (const char* width : {"65536", "2147483647"}) {
        std::string out = s.output_of(std::string("windowWidth ") + width);
        EXPECT_NE(out.find(limited), std::string::npos) << width << ": " << out;
        long reported = reported_number(out, "Window width is ");
        EXPECT_GE(reported, 1024) << out; // the least GL 3.2 drivers must hold
        EXPECT_LE(reported, 32767) << out;
        EXPECT_TRUE(s.command("render once", "Rendering: Once")) << width;
    }
    long limit = reported_number(s.output(), "Window width is ");
    // Narrow first: a window at the limit both ways would take gigabytes of targets.
    EXPECT_TRUE(s.command("windowWidth 64", "Window width is 64.\n"));
    EXPECT_TRUE(s.command("windowHeight 65536", "Window height is " + std::to_string(limit)));
    // Sizes within the limit are taken as they are, without the line.
    EXPECT_EQ(s.output_of("windowWidth 320"), "Window width is 320.\n");
    EXPECT_EQ(s.output_of("windowHeight 200"), "Window height is 200.\n");
    EXPECT_EQ(s.stop(), 0);

    // A stored size past the limit starts with the limit, says so once, and keeps it.
    s.dir().write("lastsettings", settings_file(65536, 64, "sampled.glsl", ":{}"));
    ASSERT_TRUE(s.start()) << s.output();
    EXPECT_NE(s.output().find(limited), std::string::npos) << s.output();
    EXPECT_TRUE(s.command("windowWidth", "Window width is " + std::to_string(limit) + ".\n"));
    EXPECT_TRUE(s.command("windowHeight", "Window height is 64.\n"));
    EXPECT_TRUE(s.command("render once", "Rendering: Once"));
    EXPECT_TRUE(s.command("help", "Commands:\n"));
    EXPECT_EQ(s.stop(), 0);

    // Width 0 keeps its meaning: the size comes from the display.
    s.dir().write("lastsettings", settings_file(0, 480, "", "{}"));
    ASSERT_TRUE(s.start()) << s.output();
    EXPECT_EQ(s.output().find(limited), std::string::npos) << s.output();
    EXPECT_TRUE(s.command("windowWidth", "Window width is 0.\n"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(HostileInput, PipesAndOtherNonRegularFilesAreRefusedWithoutWaiting) {
    Session s;
    ASSERT_EQ(mkfifo(s.dir().file("fifo").c_str(), 0600), 0);
    s.dir().write("tinted.glsl", test_shader("uniform sampler2D tex;\n"
                                             "layout(std140) uniform MaterialBlock { vec4 c; };",
                                             "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"));
    s.dir().write("includes.glsl", "#include \"fifo\"\n" + test_shader("", ""));
    ASSERT_TRUE(s.start());
    // Every path gets the message an unreadable file gets, and the program answers at once.
    EXPECT_TRUE(s.command("shader 1 fifo", "Could not find shader file 'fifo'.\n"));
    EXPECT_TRUE(s.command("shader 2 includes.glsl", "Failed to load shader include 'fifo'.\n"));
    EXPECT_TRUE(s.command("shader 0 tinted.glsl", "Pass 0 is using shader 'tinted.glsl'.\n"));
    EXPECT_TRUE(s.command("options 0 {tex:\"fifo\"}", "Failed to load texture 'fifo'.\n"));
    EXPECT_EQ(s.output_of("material 0 fifo"), "Options: :{tex:\"fifo\"},:{},:{}\n\n");
    EXPECT_EQ(s.output_of("shader 1 ."), "Could not find shader file '.'.\n"
                                         "Pass 1 is using shader '.'.\n")
        << "a folder too";
    EXPECT_TRUE(s.command("shader 1 fifo", "Pass 1 is using shader 'fifo'.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(10, 10).g, 255);
    EXPECT_EQ(s.stop(), 0);

    // The stored paths name the pipe; the next start still comes up and draws.
    ASSERT_TRUE(s.start()) << s.output();
    EXPECT_TRUE(s.wait_for("Could not find shader file 'fifo'.\n"));
    EXPECT_TRUE(s.command("shader 0", "Pass 0 is using shader 'tinted.glsl'.\n"));
    EXPECT_EQ(s.stop(), 0);

    // The MIDI file of the command line is refused the same way.
    Session midi;
    ASSERT_EQ(mkfifo(midi.dir().file("song.mid").c_str(), 0600), 0);
    ASSERT_TRUE(midi.start({"console", "song.mid"}, false));
    EXPECT_TRUE(midi.wait_for("Failed to load midi file.\n"));
    EXPECT_EQ(midi.process().wait_exit(), 1);
}

TEST(HostileInput, RemovedOrReplacedBlocksReadZerosOrTheirNewData) {
    Session s;
    // Left half: MaterialBlock; right half: ExtraBlock.
    s.dir().write("blocks.glsl",
                  test_shader("layout(std140) uniform MaterialBlock { vec4 m; };\n"
                              "layout(std140) uniform ExtraBlock { vec4 e; };",
                              "gl_FragColor = vec4(uv.x < 0.5 ? m.rgb : e.rgb, 1.0);"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 blocks.glsl", "Pass 0 is using shader 'blocks.glsl'.\n"));
    ASSERT_TRUE(s.command("options 0 {\"MaterialBlock\":[1.0,0.0,0.0,1.0],"
                          "\"ExtraBlock\":[0.0,0.0,1.0,1.0]}",
                          "Options: "));
    auto halves = [&s]() {
        std::pair<Rgba, Rgba> both{{-1, -1, -1, -1}, {-1, -1, -1, -1}};
        if (s.capture_still(nullptr, nullptr, nullptr))
            both = {s.pixel(100, 300), s.pixel(700, 300)};
        return both;
    };
    auto [left, right] = halves();
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(right.b, 255);

    struct Step {
        const char* options;
        int left_r, left_g; // MaterialBlock's red and green after the change
    } steps[] = {
        {"{\"MaterialBlock\":0}", 0, 0},                   // removed: zeros, not ExtraBlock's blue
        {"{\"MaterialBlock\":[0.0,1.0,0.0,1.0]}", 0, 255}, // given again
        {"{\"MaterialBlock\":\"missing.png\"}", 0, 0},     // replaced by what gives no block
        {"{\"MaterialBlock\":[1.0,1.0,0.0,1.0]}", 255, 255},
        {"{\"MaterialBlock\":[]}", 0, 0}, // replaced by a block without numbers
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(s.command(std::string("options 0 ") + step.options, "Options: "));
        auto [l, r] = halves();
        EXPECT_EQ(l.r, step.left_r) << step.options;
        EXPECT_EQ(l.g, step.left_g) << step.options;
        EXPECT_EQ(l.b, 0) << step.options;
        EXPECT_EQ(r.b, 255) << step.options << ": ExtraBlock is untouched";
    }
    EXPECT_EQ(s.stop(), 0);
}

TEST(HostileInput, ConsoleLinesAreTakenWholeUpToSixtyFourKibibytes) {
    Session s;
    // A block of 100 vec4: only the last one colours the window.
    s.dir().write("big.glsl", test_shader("layout(std140) uniform Big { vec4 v[100]; };",
                                          "gl_FragColor = v[99];"));
    ASSERT_TRUE(s.start());
    // The tail of a long help line is no command of its own.
    EXPECT_TRUE(s.command("help " + std::string(250, 'x') + "framerate 7", "Commands:\n"));
    EXPECT_TRUE(s.command("framerate", "Framerate is set to 50,"));
    EXPECT_FALSE(s.dir().exists("lastsettings"));

    ASSERT_TRUE(s.command("shader 0 big.glsl", "Pass 0 is using shader 'big.glsl'.\n"));
    std::string numbers;
    for (int i = 0; i < 99; i++)
        numbers += "0.5,0.5,0.5,0.5,";
    numbers += "0.0,1.0,0.0,1.0";
    EXPECT_TRUE(s.command("options 0 {Big:[" + numbers + "]}", "Options: :{Big:[0.500000,"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba p = s.pixel(400, 300);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 255);

    // Past 64 KiB the line is refused whole: the delay it names is not set.
    s.send("delay 5" + std::string(70000, ' '));
    EXPECT_TRUE(s.wait_for("Line longer than 65536 bytes refused; none of it was run.\n"));
    EXPECT_TRUE(s.command("help", "Commands:\n"));
    EXPECT_TRUE(s.command("delay", "Frame delay is set to 0.\n"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(HostileInput, OptionsWithZeroOrNothingRemoveAllOptionsOfThePass) {
    Session s;
    s.dir().write("tint.glsl", test_shader("layout(std140) uniform MaterialBlock { vec4 c; };",
                                           "gl_FragColor = vec4(c.rgb, 1.0);"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 tint.glsl", "Pass 0 is using shader 'tint.glsl'.\n"));
    ASSERT_TRUE(s.command("shader 1 tint.glsl", "Pass 1 is using shader 'tint.glsl'.\n"));
    const std::string two = "{MaterialBlock:[0.0,1.0,0.0,1.0],Other:[1.0]}";
    const std::string stored = ":{MaterialBlock:[0.000000,1.000000,0.000000,1.000000],"
                               "Other:[1.000000]}";
    for (const char* removal : {"options 1 0", "options 1", "options 1 ", "options 1  0 "}) {
        ASSERT_TRUE(s.command("options 1 " + two, "Options: :{}," + stored + "\n\n"));
        ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
        ASSERT_EQ(s.pixel(400, 300).g, 255);
        EXPECT_EQ(s.output_of(removal), "Options: :{},:{}\n\n") << removal;
        EXPECT_NE(s.dir().read("lastsettings").find(":{},:{}"), std::string::npos) << removal;
        ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
        EXPECT_EQ(s.pixel(400, 300).g, 0) << removal << ": the block reads zeros";
    }
    // Pass 0's options are not touched by pass 1's removal; an id past the passes changes nothing.
    ASSERT_TRUE(s.command("options 0 " + two, "Options: " + stored + ",:{}\n\n"));
    EXPECT_EQ(s.output_of("options 1 0"), "Options: " + stored + ",:{}\n\n");
    EXPECT_EQ(s.output_of("options 5 0"), "Options: " + stored + ",:{}\n\n");
    EXPECT_EQ(s.stop(), 0);
}

TEST(HostileInput, BlankArgumentsAreTheBareQuery) {
    Session s;
    ASSERT_TRUE(s.start());
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"windowWidth ", "Window width is 800.\n"},
        {"windowHeight  \t", "Window height is 600.\n"},
        {"framerate ", "Framerate is set to 50, time offset is "},
        {"delay ", "Frame delay is set to 0.\n"},
        {"render ", "Rendering: Off, Frame: 0.\n"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(s.command(c.line, c.answer)) << "'" << c.line << "'";
    EXPECT_TRUE(s.command("delay 3 ", "Frame delay is set to 3.\n")) << "a value still counts";
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(s.dir().read("lastsettings").substr(0, 16),
              le32(800) + le32(600) + le32(50) + le32(3));
}

TEST(HostileInput, AShaderPathWithACommaIsRefused) {
    Session s;
    s.dir().write("a,b.glsl", test_shader("", "gl_FragColor = vec4(1.0);"));
    ASSERT_TRUE(s.start());
    EXPECT_EQ(s.output_of("shader 0 a,b.glsl"),
              "Shader path 'a,b.glsl' contains a comma and cannot be stored; pass 0 is "
              "unchanged.\n");
    EXPECT_EQ(s.output_of("shader 0"), "");
    EXPECT_FALSE(s.dir().exists("lastsettings"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(HostileInput, StaleTemporaryFilesOfInterruptedSavesGoAtStart) {
    // A process that has ended: its pid names a save that will never finish.
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(getpid());

    Session s;
    const std::string stale[] = {"lastsettings." + dead + ".0.0a1b2c.tmp",
                                 "lastsettings." + dead + ".17.ffffff.tmp"};
    // Another running process may be saving right now; the rest only look alike.
    const std::string kept[] = {"lastsettings." + live + ".0.0a1b2c.tmp",
                                "lastsettings." + dead + ".0.0a1b2c.tmp.keep",
                                "lastsettings." + dead + ".0.0a1b2.tmp",
                                "lastsettings." + dead + ".0.0A1B2C.tmp",
                                "lastsettings.x.0.0a1b2c.tmp",
                                "lastsettings." + dead + "..0a1b2c.tmp",
                                "mysettings." + dead + ".0.0a1b2c.tmp",
                                "notes.txt"};
    for (const std::string& name : stale)
        s.dir().write(name, "half a save");
    for (const std::string& name : kept)
        s.dir().write(name, "keep me");
    s.dir().write("lastsettings", settings_file(640, 480, "", "{}"));
    ASSERT_TRUE(s.start());
    for (const std::string& name : stale)
        EXPECT_FALSE(s.dir().exists(name)) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(s.dir().read(name), "keep me") << name;
    EXPECT_TRUE(s.command("windowWidth", "Window width is 640.\n"));
    EXPECT_EQ(s.stop(), 0);
}
