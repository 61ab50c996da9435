// Loads any text as a pass's shader file with up to two files it may include, through the
// loader's "#include" splice, with the fake shader driver recording the text handed to the
// compiler and failing every compile (so no program or GL object is made).
// The input is the shader text, then after a zero byte the file "a.glsl", after a second one the
// file "b.glsl". Inputs with a '/' are skipped: every path they can name stays inside the
// target's private folder. Checks that at most one include fails, that a text without includes
// keeps its length and whatever precedes the first include and the builder's own edits reaches
// the compiler unchanged, and that the pass is left without a program and with its options member.
#include "fuzz_entries.h"

#include "base/print.h"
#include "formats/json.h"
#include "pass/pass.h"
#include "pass/shader_loader.h"
#include "support/gl_stand_in.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>
#include <unistd.h>

// The fake driver's verdict: no stage compiles, so no program or GL object is made.
static bool fuzz_include_compiles(const std::string&) {
    return false;
}

static void fuzz_include_remove_folder();

// The target's own working folder, in memory when the system has /dev/shm.
static const char* fuzz_include_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fuzz_make_folder("glimmerbox-include-fuzz");
        if (folder.empty())
            folder = ".";
        else
            atexit(fuzz_include_remove_folder);
    }
    return folder.c_str();
}

// Removes the folder and the files this target leaves in it when the process ends.
static void fuzz_include_remove_folder() {
    const char* folder = fuzz_include_folder();
    for (const char* name : {"main.glsl", "a.glsl", "b.glsl"}) {
        std::string path = std::string(folder) + "/" + name;
        unlink(path.c_str());
    }
    rmdir(folder);
}

static void fuzz_include_write(const char* name, const std::string& bytes) {
    FILE* file = fopen(name, "wb");
    if (!file) return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

static size_t fuzz_include_count(const std::string& text, const std::string& pattern) {
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        count++;
    return count;
}

int fuzz_shader_include_entry(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    if (size > 65536 || input.find('/') != std::string::npos) return 0;
    // Sections: the shader, then a.glsl and b.glsl when the input has them.
    std::string sections[3];
    size_t section = 0, start = 0;
    for (; section < 3; section++) {
        size_t zero = section < 2 ? input.find('\0', start) : std::string::npos;
        sections[section] = input.substr(start, zero == std::string::npos ? zero : zero - start);
        if (zero == std::string::npos) break;
        start = zero + 1;
    }

    char saved_folder[4096];
    if (!getcwd(saved_folder, sizeof saved_folder)) return 0;
    if (chdir(fuzz_include_folder()) != 0) return 0;
    fuzz_include_write("main.glsl", sections[0]);
    unlink("a.glsl");
    unlink("b.glsl");
    if (section >= 1) fuzz_include_write("a.glsl", sections[1]);
    if (section >= 2) fuzz_include_write("b.glsl", sections[2]);

    gl_fake_shaders.compiles = fuzz_include_compiles;
    gl_fake_shaders.links = nullptr;
    gl_fake_shaders_install();
    DynArray passes = dynarray_make(sizeof(Pass));
    JsonObject* document = json_object_create(nullptr);
    std::string messages;
    print_set_capture(&messages);
    uint32_t mask = shader_file_load(&passes, document, "main.glsl", 0);
    print_set_capture(nullptr);
    FUZZ_CHECK(chdir(saved_folder) == 0);

    FUZZ_CHECK(mask == 0);
    FUZZ_CHECK(passes.count == 1 && dynarray_at<Pass>(&passes, 0)->shader_program == nullptr);
    FUZZ_CHECK(document->values.count == 1);
    FUZZ_CHECK(gl_fake_shaders.live_objects == 0);
    // One failed include ends the splicing. (Messages quote paths as written, so an input that
    // holds the message's own words cannot be counted this way.)
    static const char failed[] = "Failed to load shader include";
    if (input.find(failed) == std::string::npos)
        FUZZ_CHECK(fuzz_include_count(messages, failed) <= 1);
    if (!gl_fake_shaders.stages.empty()) {
        const std::string& stage = gl_fake_shaders.stages[0]; // the vertex stage
        // The builder renames and blanks in place, so without an include every line feed of the
        // vertex stage is where the text has it (line numbers hold), and before the first include
        // the same holds with one.
        const std::string& text = sections[0];
        size_t before = std::min(text.find("#include"), stage.size());
        for (size_t i = 0; i < before && i < text.size(); i++)
            FUZZ_CHECK((stage[i] == '\n') == (text[i] == '\n'));
        if (text.find("#include") == std::string::npos) FUZZ_CHECK(stage.size() == text.size());
    }
    json_destroy_object(document);
    free(document);
    dynarray_destroy(&passes);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_shader_include_entry(data, size);
}
#endif
