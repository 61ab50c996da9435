// cmake --install of this build into a temporary prefix: the program runs from there, and the
// examples and the documentation arrive whole, file for file as they are in the repository.
#include "support/process.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

// The files under `root`, as paths relative to it.
static std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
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
}
