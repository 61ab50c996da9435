// Installing this build: cmake --install into a temporary prefix, and the .deb that CPack makes,
// unpacked into a scratch root. The installed program runs from an empty folder and finds its
// own examples/common/ files for a shader kept anywhere.
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// The files under `root`, as paths relative to it.
static std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// Runs a shell command line in `directory`; returns its exit status and its standard output.
static int shell(const std::string& command, std::string* output = nullptr,
                 const std::string& directory = "/", int timeout_ms = 600000) {
    ChildProcess child("/bin/sh", {"-c", command}, directory);
    if (!child.started()) return -1;
    child.close_input();
    int status = child.wait_exit(timeout_ms);
    if (output) *output = child.output();
    return status;
}

static std::string sh_quoted(const std::string& text) {
    return "'" + text + "'";
}

TEST(Install, PutsTheProgramExamplesAndDocsUnderThePrefix) {
    TempDir prefix;
    ChildProcess install("/usr/bin/env",
                         {"cmake", "--install", GLIMMERBOX_BUILD_DIR, "--prefix", prefix.path()},
                         "/");
    ASSERT_TRUE(install.started());
    install.close_input();
    ASSERT_EQ(install.wait_exit(120000), 0) << install.output();

    ChildProcess version(prefix.file("bin/glimmerbox"), {"--version"}, prefix.path());
    ASSERT_TRUE(version.started());
    version.close_input();
    EXPECT_EQ(version.wait_exit(), 0);
    EXPECT_EQ(version.output(), "Glimmerbox " GLIMMERBOX_VERSION "\n");

    const fs::path source = GLIMMERBOX_SOURCE_DIR;
    const fs::path share = fs::path(prefix.path()) / "share";
    std::set<std::string> examples = files_under(source / "examples");
    EXPECT_TRUE(examples.count("common/shadertoy.glsl"));
    EXPECT_EQ(files_under(share / "glimmerbox/examples"), examples);
    EXPECT_EQ(files_under(share / "doc/glimmerbox/docs"), files_under(source / "docs"));
    EXPECT_TRUE(fs::is_regular_file(share / "doc/glimmerbox/README.md"));
    EXPECT_TRUE(fs::is_regular_file(share / "man/man1/glimmerbox.1.gz"));
}

// The words of a text, lower-cased, without the punctuation around them.
static std::set<std::string> words_of(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        while (!word.empty() && strchr(".,:;()'\"", word.back()))
            word.pop_back();
        while (!word.empty() && strchr(".,:;()'\"", word.front()))
            word.erase(0, 1);
        for (char& c : word)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (!word.empty()) words.insert(word);
    }
    return words;
}

// The manual page as a reader sees its words: roff escapes and requests taken out.
static std::string manual_text(const std::string& roff) {
    std::string text;
    std::istringstream in(roff);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(".TH", 0) == 0) continue;
        if (!line.empty() && line[0] == '.') {
            // Requests that carry text (".B term", ".SH NAME") keep it; the others go.
            size_t blank = line.find(' ');
            bool carries_text = line.rfind(".B ", 0) == 0 || line.rfind(".SH ", 0) == 0;
            if (!carries_text) continue;
            line = line.substr(blank + 1);
        }
        for (size_t at; (at = line.find("\\&")) != std::string::npos;)
            line.erase(at, 2);
        for (size_t at; (at = line.find("\\-")) != std::string::npos;)
            line.erase(at, 1);
        for (size_t at; (at = line.find("\\e")) != std::string::npos;)
            line.replace(at, 2, "\\");
        text += line + "\n";
    }
    return text;
}

// The package names of a Depends field ("libc6 (>= 2.34), libgl1, ...").
static std::set<std::string> package_names(const std::string& field) {
    std::set<std::string> names;
    std::istringstream in(field);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        size_t start = entry.find_first_not_of(" \n");
        if (start == std::string::npos) continue;
        size_t end = entry.find_first_of(" (\n", start);
        names.insert(entry.substr(start, end == std::string::npos ? end : end - start));
    }
    return names;
}

// A person installs the package, writes a shader in a folder of their own that includes the
// Shadertoy bridge by the README's line, and starts Glimmerbox in an empty folder.
TEST(Install, DebianPackageRunsAShaderThatIncludesTheBridgeFromAnyFolder) {
    TempDir packages, root, mine, included, listed;
    std::string log;
    ASSERT_EQ(shell("cpack -G DEB -B " + sh_quoted(packages.path()), &log, GLIMMERBOX_BUILD_DIR), 0)
        << log;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(packages.path()))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << log;
    ASSERT_EQ(shell("dpkg-deb -x " + sh_quoted(deb) + " " + sh_quoted(root.path()), &log), 0)
        << log;

    // Every shared library the program links comes with a dependency on its package.
    const std::string binary = root.file("usr/bin/glimmerbox");
    std::string depends, recommends, needed, multiarch;
    ASSERT_EQ(shell("dpkg-deb -f " + sh_quoted(deb) + " Depends", &depends), 0);
    ASSERT_EQ(shell("dpkg-deb -f " + sh_quoted(deb) + " Recommends", &recommends), 0);
    EXPECT_EQ(recommends, "ffmpeg, pulseaudio-utils\n");
    ASSERT_EQ(shell("objdump -p " + sh_quoted(binary) + " | awk '/NEEDED/ { print $2 }'", &needed),
              0);
    ASSERT_EQ(shell("gcc -print-multiarch", &multiarch), 0);
    multiarch = multiarch.substr(0, multiarch.find('\n'));
    std::istringstream libraries(needed);
    std::string library;
    int checked = 0;
    while (libraries >> library) {
        std::string owner;
        ASSERT_EQ(shell("dpkg -S " + sh_quoted("*/" + multiarch + "/" + library) +
                            " | head -n 1 | cut -d: -f1",
                        &owner),
                  0)
            << library;
        owner = owner.substr(0, owner.find('\n'));
        EXPECT_TRUE(package_names(depends).count(owner))
            << library << " of " << owner << " missing from: " << depends;
        checked++;
    }
    EXPECT_GE(checked, 4) << needed; // SDL2, GLEW, GL, libpng at least

    // The manual page says everything --help says.
    std::string help, manual;
    ASSERT_EQ(shell(sh_quoted(binary) + " --help", &help), 0);
    ASSERT_EQ(
        shell("gzip -dc " + sh_quoted(root.file("usr/share/man/man1/glimmerbox.1.gz")), &manual),
        0);
    std::set<std::string> manual_words = words_of(manual_text(manual));
    help.erase(0, help.rfind("Usage: ", 0) == 0 ? 7 : 0); // the page's SYNOPSIS
    for (const std::string& word : words_of(help))
        EXPECT_TRUE(manual_words.count(word)) << "not in the manual page: " << word;

    // From an empty folder: the version, then a shader of the user's that includes the bridge
    // (found in the installed share folder), a file of a --include folder and one of a folder
    // named by GLIMMERBOX_INCLUDE_PATH.
    TempDir empty;
    std::string version;
    EXPECT_EQ(shell(sh_quoted(binary) + " --version", &version, empty.path()), 0);
    EXPECT_EQ(version, "Glimmerbox " GLIMMERBOX_VERSION "\n");
    EXPECT_TRUE(fs::is_empty(empty.path()));

    fs::create_directories(included.file("mylib"));
    included.write("mylib/green.glsl", "const float GREEN = 0.5;\n");
    fs::create_directories(listed.file("mylib"));
    listed.write("mylib/blue.glsl", "const float BLUE = 0.25;\n");
    const std::string shader =
        mine.write("mine.glsl", "#version 150\n"
                                "#include \"examples/common/shadertoy.glsl\"\n"
                                "#include \"mylib/green.glsl\"\n"
                                "#include \"mylib/blue.glsl\"\n"
                                "\n"
                                "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
                                "{\n"
                                "    float red = fragCoord.x < 32.0 ? 1.0 : 0.0;\n"
                                "    fragColor = vec4(red, GREEN, BLUE, 1.0);\n"
                                "}\n");
    setenv("GLIMMERBOX_INCLUDE_PATH", ("/nonexistent:" + listed.path()).c_str(), 1);
    Session s;
    s.use_binary(binary);
    bool started = s.start({"--include", included.path()});
    unsetenv("GLIMMERBOX_INCLUDE_PATH");
    ASSERT_TRUE(started) << s.output();
    ASSERT_TRUE(s.command("windowWidth 64", "Window width is 64.\n"));
    ASSERT_TRUE(s.command("windowHeight 32", "Window height is 32.\n"));
    ASSERT_TRUE(s.command("shader 0 " + shader, "Pass 0 is using shader '" + shader + "'.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr)) << s.output();
    EXPECT_EQ(s.output().find("Failed"), std::string::npos) << s.output();
    for (auto [x, red] :
         {std::pair{2, 255}, std::pair{30, 255}, std::pair{34, 0}, std::pair{62, 0}}) {
        Rgba p = s.pixel(x, 16);
        EXPECT_EQ(p.r, red) << "x " << x;
        EXPECT_NEAR(p.g, 128, 1) << "x " << x;
        EXPECT_NEAR(p.b, 64, 1) << "x " << x;
        EXPECT_EQ(p.a, 255) << "x " << x;
    }
    EXPECT_EQ(s.stop(), 0);
}
