// Splices any bytes as a pass's shader file, in a folder of small include files that nest, come
// back to themselves and climb with "../", then locates any bytes as a compiler log with the map
// it made. Checks that a text without includes comes through unchanged, that each file is named
// once, that the line marks are in order and inside the text, and that a log nobody can locate
// is copied as it is.
#include "fuzz_entries.h"

#include "base/print.h"
#include "pass/shader_loader.h"

#include <cstring>
#include <string>
#include <unistd.h>

static bool fuzz_source_write(const std::string& path, const char* text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    fwrite(text, 1, strlen(text), file);
    fclose(file);
    return true;
}

static std::string fuzz_source_made; // the folder of include files, once made

// Removes the folder at exit, so that replays leave nothing behind.
static void fuzz_source_remove() {
    for (const char* name : {"/lib/a.glsl", "/b.glsl", "/self.glsl", "/main.glsl"})
        remove((fuzz_source_made + name).c_str());
    rmdir((fuzz_source_made + "/lib").c_str());
    rmdir(fuzz_source_made.c_str());
}

// The folder of include files, made once per process.
static const char* fuzz_source_folder() {
    std::string& folder = fuzz_source_made;
    if (!folder.empty()) return folder.c_str();
    std::string made = fuzz_make_folder("glimmerbox-fuzz");
    if (made.empty()) return nullptr;
    std::string lib = made + "/lib";
    std::error_code error;
    if (!std::filesystem::create_directory(lib, error)) return nullptr;
    if (!fuzz_source_write(lib + "/a.glsl",
                           "a1\n#include \"../b.glsl\"\na2\n#include \"a.glsl\"\n") ||
        !fuzz_source_write(made + "/b.glsl", "b\n#include \"lib/a.glsl\"\n") ||
        !fuzz_source_write(made + "/self.glsl", "s\n#include \"self.glsl\"\n"))
        return nullptr;
    folder = made;
    atexit(fuzz_source_remove);
    return folder.c_str();
}

static std::string fuzz_source_text(const DynArray& a) {
    return std::string(reinterpret_cast<const char*>(a.data), a.count);
}

int fuzz_shader_source_entry(const uint8_t* data, size_t size) {
    const char* folder = fuzz_source_folder();
    if (!folder) return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string main_path = std::string(folder) + "/main.glsl";
    FILE* file = fopen(main_path.c_str(), "wb");
    if (!file) return 0;
    fwrite(input.data(), 1, input.size(), file);
    fclose(file);

    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(folder) != 0) return 0;
    ShaderSource source{};
    std::string messages;
    print_set_capture(&messages);
    bool read = shader_source_load(&source, "main.glsl");
    print_set_capture(nullptr);
    FUZZ_CHECK(chdir(saved) == 0);

    FUZZ_CHECK(read);
    std::string text = fuzz_source_text(source.text);
    if (input.find("#include") == std::string::npos) FUZZ_CHECK(text == input);
    FUZZ_CHECK(source.names.count >= 1);
    FUZZ_CHECK(fuzz_source_text(*dynarray_at<DynArray>(&source.names, 0)) == "main.glsl");
    for (uint32_t i = 0; i < source.names.count; i++)
        for (uint32_t k = i + 1; k < source.names.count; k++)
            FUZZ_CHECK(fuzz_source_text(*dynarray_at<DynArray>(&source.names, i)) !=
                       fuzz_source_text(*dynarray_at<DynArray>(&source.names, k)));
    uint32_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    uint32_t previous = 1;
    for (uint32_t i = 0; i < source.marks.count; i++) {
        const ShaderLineMark* mark = dynarray_at<ShaderLineMark>(&source.marks, i);
        FUZZ_CHECK(mark->text_line > previous || (i == 0 && mark->text_line >= 1));
        FUZZ_CHECK(mark->text_line <= lines);
        FUZZ_CHECK(mark->string < source.names.count);
        FUZZ_CHECK(mark->line >= 1);
        previous = mark->text_line;
    }

    // The same bytes as a compiler log, up to the first NUL.
    std::string log(input.c_str());
    ShaderSourceMap map = {&source.names, &source.marks};
    DynArray located = dynarray_make(1);
    if (!shader_log_locate(log.c_str(), &map, &located))
        FUZZ_CHECK(fuzz_source_text(located) == log);
    dynarray_destroy(&located);
    shader_source_destroy(&source);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_shader_source_entry(data, size);
}
#endif
