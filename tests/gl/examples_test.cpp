// Every example shader in examples/ builds through the loader without a message, from the
// repository's folder as the README tells users to start, so the examples never rot unseen.
// Files without a #version line are included pieces, built as part of the shaders that use them.
#include "gl/pass_test_support.h"

#include <algorithm>
#include <filesystem>

TEST_F(PassGl, EveryExampleShaderBuildsWithoutMessages) {
    ASSERT_EQ(chdir(GLIMMERBOX_SOURCE_DIR), 0);
    std::vector<std::string> shaders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("examples")) {
        if (entry.path().extension() != ".glsl") continue;
        if (read_file_bytes(entry.path().string()).rfind("#version", 0) == 0)
            shaders.push_back(entry.path().string());
    }
    std::sort(shaders.begin(), shaders.end());
    ASSERT_FALSE(shaders.empty());
    for (uint32_t i = 0; i < shaders.size(); i++) {
        SCOPED_TRACE(shaders[i]);
        messages.clear();
        load(shaders[i].c_str(), i);
        EXPECT_EQ(messages, "");
        EXPECT_NE(pass(i)->shader_program, nullptr);
    }
}
