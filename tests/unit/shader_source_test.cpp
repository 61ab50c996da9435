// Splicing a shader's includes without GL: where nested includes are found, cycles, depth, the
// files watched, and compiler log lines located in the user's files.
#include "base/print.h"
#include "pass/shader_loader.h"
#include "render/shader_program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds the string from exactly `count` bytes starting at `data`, so the array needs no
// terminating zero.
std::string text_of(const DynArray& a) {
    return std::string(reinterpret_cast<const char*>(a.data), a.count);
}

// Each element of the list is itself a byte DynArray. They are copied out in list order so that
// gtest can compare and print them as strings.
std::vector<std::string> strings_of(const DynArray& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count; i++)
        out.push_back(text_of(*dynarray_at<DynArray>(&list, i)));
    return out;
}

using Files = std::vector<std::pair<std::string, std::string>>; // name, text

// Writes the files into the folder, making their subfolders.
void write_files(const TempDir& dir, const Files& files) {
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        dir.write(name, text);
    }
}

// A temporary working directory holding the given files.
class SourceFolder {
  public:
    // The files are written before the working folder changes, and the old folder is saved first.
    // Paths the loader resolves against the working folder then land inside the temporary folder.
    explicit SourceFolder(const Files& files) {
        write_files(dir_, files);
        char cwd[4096];
        // If getcwd fails, for example on a path longer than the 4096-byte buffer, saved_ is
        // empty. The destructor's chdir then fails, and the test reports it.
        saved_ = getcwd(cwd, sizeof cwd) ? cwd : "";
        EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Members are destroyed after this body runs, so the test leaves dir_ before that folder is
    // removed.
    ~SourceFolder() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

  private:
    TempDir dir_;
    std::string saved_;
};

// One load's results, copied out of the ShaderSource so that it can be destroyed before any
// expectation is checked.
struct Loaded {
    bool read = false;
    std::string text;
    std::string messages;
    std::vector<std::string> names;
    std::vector<std::string> watch;
};

// Output is captured only around shader_source_load, so messages holds that call's lines alone.
// Text, names and watch are copied even when the load fails, which lets a failed load's watch list
// be checked.
Loaded load_source(const char* path) {
    Loaded out;
    ShaderSource source{};
    print_set_capture(&out.messages);
    out.read = shader_source_load(&source, path);
    print_set_capture(nullptr);
    out.text = text_of(source.text);
    out.names = strings_of(source.names);
    out.watch = strings_of(source.watch);
    shader_source_destroy(&source);
    return out;
}

} // namespace

// Each case gives the including file, the include as written, and the joined path with '.' and
// '..' folded. For example, lib/generative/snoise.glsl + ../math/mod289.glsl takes the folder
// lib/generative, steps up to lib, then appends math/mod289.glsl. A '..' above a relative start is
// kept (a.glsl + ../up.glsl gives ../up.glsl). Above the root of an absolute path it is dropped
// (/a.glsl + ../../b.glsl gives /b.glsl). Backslashes become '/' and doubled slashes collapse.
TEST(ShaderIncludePath, FoldsTheIncludeOntoTheIncludingFilesFolder) {
    struct Case {
        const char* including;
        const char* include;
        const char* expected;
    } cases[] = {
        {"lib/generative/snoise.glsl", "../math/mod289.glsl", "lib/math/mod289.glsl"},
        {"scene.glsl", "common.glsl", "common.glsl"},
        {"lib/a.glsl", "./b.glsl", "lib/b.glsl"},
        {"a.glsl", "../up.glsl", "../up.glsl"},
        {"lib/a.glsl", "../../x.glsl", "../x.glsl"},
        {"../shared/a.glsl", "../b.glsl", "../b.glsl"},
        {"/abs/lib/a.glsl", "../b.glsl", "/abs/b.glsl"},
        {"/a.glsl", "../../b.glsl", "/b.glsl"},
        {"lib/a.glsl", "/abs/x.glsl", "/abs/x.glsl"},
        {"lib\\win\\a.glsl", "..\\b.glsl", "lib/b.glsl"},
        {"lib//a.glsl", "sub/./b.glsl", "lib/sub/b.glsl"},
        {"lib/a.glsl", "..", "."},
    };
    for (const Case& c : cases) {
        // Element size 1 makes the result a byte array, read back with text_of.
        DynArray out = dynarray_make(1);
        shader_include_path(c.including, c.include, &out);
        EXPECT_EQ(text_of(out), c.expected) << c.including << " + " << c.include;
        dynarray_destroy(&out);
    }
}

// In the expected texts a directive line is replaced by the included file's text, and the
// directive's own newline stays. So "beside\n" reached two includes deep becomes "beside\n\n\n",
// and a skipped cycle leaves only that newline. A missing include keeps its directive and stops
// all later splicing, even in the including files.
TEST(ShaderSource, NestedIncludesAreFoundBesideTheIncludingFileThenInTheWorkingFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // main.glsl is the pass's file
        std::string text;
        std::string messages;
    } cases[] = {
        {"beside the including file first",
         {{"main.glsl", "#include \"lib/a.glsl\"\n"},
          {"lib/a.glsl", "#include \"b.glsl\"\n"},
          {"lib/b.glsl", "beside\n"},
          {"b.glsl", "working\n"}},
         "beside\n\n\n",
         ""},
        {"then the working folder",
         {{"main.glsl", "#include \"lib/a.glsl\"\n"},
          {"lib/a.glsl", "#include \"common/c.glsl\"\n"},
          {"common/c.glsl", "working\n"}},
         "working\n\n\n",
         ""},
        {"a ../ path from a folder two levels down",
         {{"main.glsl", "#include \"lib/gen/noise.glsl\"\nmain\n"},
          {"lib/gen/noise.glsl", "#include \"../math/mod.glsl\"\nnoise\n"},
          {"lib/math/mod.glsl", "mod\n"}},
         "mod\n\nnoise\n\nmain\n",
         ""},
        {"the pass's own file looks in the working folder only",
         {{"sub/main.glsl", "#include \"x.glsl\"\n"},
          {"sub/x.glsl", "beside\n"},
          {"x.glsl", "working\n"}},
         "working\n\n",
         ""},
        {"a cycle is skipped with one line and the rest goes on",
         {{"main.glsl", "#include \"a.glsl\"\nmain\n"},
          {"a.glsl", "a1\n#include \"b.glsl\"\na2\n"},
          {"b.glsl", "b1\n#include \"a.glsl\"\nb2\n"}},
         "a1\nb1\n\nb2\n\na2\n\nmain\n",
         "Skipping shader include 'a.glsl': it is already being included.\n"},
        {"a file including itself",
         {{"main.glsl", "top\n#include \"main.glsl\"\nbottom\n"}},
         "top\n\nbottom\n",
         "Skipping shader include 'main.glsl': it is already being included.\n"},
        {"a file reached twice through two routes is spliced twice",
         {{"main.glsl", "#include \"a.glsl\"\n#include \"b.glsl\"\n"},
          {"a.glsl", "#include \"common.glsl\"\n"},
          {"b.glsl", "#include \"common.glsl\"\n"},
          {"common.glsl", "#ifndef COMMON\n#define COMMON\n#endif\n"}},
         "#ifndef COMMON\n#define COMMON\n#endif\n\n\n#ifndef COMMON\n#define COMMON\n#endif\n\n\n",
         ""},
        {"a missing nested include stops splicing, leaving the later directives",
         {{"main.glsl", "#include \"a.glsl\"\n#include \"c.glsl\"\n"},
          {"a.glsl", "a\n#include \"nothere.glsl\"\nafter\n"},
          {"c.glsl", "c\n"}},
         "a\n#include \"nothere.glsl\"\nafter\n\n#include \"c.glsl\"\n",
         "Failed to load shader include 'nothere.glsl'.\n"},
    };
    // SCOPED_TRACE tags every failure in this iteration with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFolder folder(c.files);
        // The first listed file is the pass's file. read is expected to be true even when a nested
        // include fails.
        Loaded loaded = load_source(c.files[0].first.c_str());
        EXPECT_TRUE(loaded.read);
        EXPECT_EQ(loaded.text, c.text);
        EXPECT_EQ(loaded.messages, c.messages);
    }
}

// Every file of the tree is named once for the compiler's messages; the watch list also holds
// the places a missing include was looked for, so that creating it reloads the pass.
TEST(ShaderSource, NamesEveryFileOnceAndWatchesWhereMissingOnesWereSought) {
    // lib/a.glsl is included twice. It reaches common.glsl through '../' and also names gone.glsl,
    // which exists nowhere.
    SourceFolder folder({{"main.glsl", "#include \"lib/a.glsl\"\n#include \"lib/a.glsl\"\n"},
                         {"lib/a.glsl", "#include \"../common.glsl\"\n#include \"gone.glsl\"\n"},
                         {"common.glsl", "common\n"}});
    Loaded loaded = load_source("main.glsl");
    // Each file appears once, in the order first reached, although lib/a.glsl is spliced twice.
    EXPECT_EQ(loaded.names, (std::vector<std::string>{"main.glsl", "lib/a.glsl", "common.glsl"}));
    // The missing gone.glsl adds both places it was sought: beside lib/a.glsl, then the working
    // folder. Each appears once despite the two inclusions.
    EXPECT_EQ(loaded.watch, (std::vector<std::string>{"main.glsl", "lib/a.glsl", "common.glsl",
                                                      "lib/gone.glsl", "gone.glsl"}));

    // A missing pass file makes the load return false, but its path is still watched so that
    // creating it can trigger a reload.
    Loaded missing = load_source("nothing.glsl");
    EXPECT_FALSE(missing.read);
    EXPECT_EQ(missing.watch, (std::vector<std::string>{"nothing.glsl"}));
}

TEST(ShaderSource, NestingDeeperThan32IsRefusedWithOneLine) {
    // f0 is the pass's file; f<k> includes f<k+1>, down to f33.
    std::vector<std::pair<std::string, std::string>> files;
    // Builds 34 files, f0 to f33. Each holds "level<k>\n" followed by the directive for the next
    // file.
    for (int k = 0; k <= 33; k++) {
        // Appending to a string, rather than prefixing a literal to a temporary, keeps GCC 12's
        // -Wrestrict false alarm away.
        std::string name = "f", next = "#include \"f", text = "level";
        name += std::to_string(k) + ".glsl";
        next += std::to_string(k + 1) + ".glsl\"\n";
        // Only f33 has no directive, so the chain ends there.
        text += std::to_string(k) + "\n" + (k < 33 ? next : "");
        files.push_back({name, text});
    }
    SourceFolder folder(files);
    Loaded loaded = load_source("f0.glsl");
    // f33 would sit 33 includes below f0, one past the limit. Its directive is refused with
    // exactly one message.
    EXPECT_EQ(loaded.messages, "Shader include 'f33.glsl' is nested deeper than 32 files.\n");
    // The refused directive is kept as written, directly after f32's own line.
    EXPECT_NE(loaded.text.find("level32\n#include \"f33.glsl\"\n"), std::string::npos)
        << loaded.text;
    // Nothing of f33's text is spliced.
    EXPECT_EQ(loaded.text.find("level33"), std::string::npos);
    // rfind with start 0 matches only at position 0, so this checks that the text begins with f0's
    // and f1's lines.
    EXPECT_EQ(loaded.text.rfind("level0\nlevel1\n", 0), 0u);
}

TEST(ShaderLog, LocationsAreRewrittenIntoTheUsersFiles) {
    // Text lines 1-2: main.glsl 1-2; 3-5: common.glsl 1-3; 6 on: main.glsl 4 on.
    DynArray names = dynarray_make(sizeof(DynArray));
    for (const char* name : {"main.glsl", "common.glsl"}) {
        DynArray copy = dynarray_make(1);
        dynarray_append(&copy, name, static_cast<uint32_t>(strlen(name)));
        dynarray_append(&names, &copy, 1);
    }
    DynArray marks = dynarray_make(sizeof(ShaderLineMark));
    ShaderLineMark entries[] = {{3, 1, 1}, {6, 0, 4}};
    dynarray_append(&marks, entries, 2);
    ShaderSourceMap map = {&names, &marks};

    // A line after the last mark counts on from it: 0:40 gives 40 - 6 + 4 = 38 in main.glsl. Three
    // log styles are rewritten: "0:L(C)", "0(L)" and "0:L" after an ERROR:/WARNING: prefix. Only
    // string number 0 is rewritten. A non-numeric line is left alone, and in a multi-line log
    // plain lines pass through.
    struct Case {
        const char* log;
        const char* expected; // null: unchanged
    } cases[] = {
        {"0:2(5): error: x\n", "main.glsl:2(5): error: x\n"},
        {"0:3(1): error: x\n", "common.glsl:1(1): error: x\n"},
        {"0:5(9): error: x\n", "common.glsl:3(9): error: x\n"},
        {"0:6(9): error: x\n", "main.glsl:4(9): error: x\n"},
        {"0:40(2): warning: y", "main.glsl:38(2): warning: y"},
        {"0(4) : error C0000: z\n", "common.glsl(2) : error C0000: z\n"},
        {"ERROR: 0:7: 'q' : undeclared\n", "ERROR: main.glsl:5: 'q' : undeclared\n"},
        {"WARNING: 0:1: w\n", "WARNING: main.glsl:1: w\n"},
        {"error: linking failed\n", nullptr},
        {"1:5(3): another string's number is left alone\n", nullptr},
        {"0:x: no line\n", nullptr},
        {"0:3(1): a\nplain\n0:6(2): b\n", "common.glsl:1(1): a\nplain\nmain.glsl:4(2): b\n"},
    };
    for (const Case& c : cases) {
        DynArray out = dynarray_make(1);
        // In these cases, located is true exactly when some location was rewritten. Otherwise out
        // equals the log unchanged.
        bool located = shader_log_locate(c.log, &map, &out);
        EXPECT_EQ(located, c.expected != nullptr) << c.log;
        EXPECT_EQ(text_of(out), c.expected ? c.expected : c.log);
        dynarray_destroy(&out);
    }
    // The name copies are freed together with their list. marks holds plain structs, so
    // dynarray_destroy is enough for it.
    dynarray_destroy_strings(&names);
    dynarray_destroy(&marks);
}

namespace {

// Library folders for one test, handed to the loader and taken back afterwards.
class LibraryFolders {
  public:
    explicit LibraryFolders(const std::vector<std::string>& folders) {
        // Each folder path is copied into a byte array inside a list of arrays, the same shape as
        // the names list above.
        DynArray list = dynarray_make(sizeof(DynArray));
        for (const std::string& folder : folders) {
            DynArray copy = dynarray_make(1);
            dynarray_append(&copy, folder.data(), static_cast<uint32_t>(folder.size()));
            dynarray_append(&list, &copy, 1);
        }
        shader_include_set_library(&list);
        // The list is destroyed as soon as it has been handed over, while the tests that follow
        // still expect these folders to be searched.
        dynarray_destroy_strings(&list);
    }
    // Passing null on exit stops one test's library folders from reaching the next.
    ~LibraryFolders() { shader_include_set_library(nullptr); }
};

// A path as the loader writes it: '/' between steps.
std::string with_slashes(std::string path) {
    // Backslashes become '/', so expected names built from a temporary path match the loader's
    // output.
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

} // namespace

TEST(ShaderSource, IncludesFallBackToTheLibraryFoldersInTheirOrder) {
    // The same name in several places; "work" is the working folder, "lib1" and "lib2" the
    // library folders in that order. main.glsl, the pass's file, is in the working folder.
    struct Case {
        const char* name;
        Files work, lib1, lib2;
        std::string text;
        std::string messages;
    } cases[] = {
        {"the working folder before the libraries",
         {{"main.glsl", "#include \"x.glsl\"\n"}, {"x.glsl", "working\n"}},
         {{"x.glsl", "lib1\n"}},
         {{"x.glsl", "lib2\n"}},
         "working\n\n",
         ""},
        {"the first library folder before the second",
         {{"main.glsl", "#include \"common/x.glsl\"\n"}},
         {{"common/x.glsl", "lib1\n"}},
         {{"common/x.glsl", "lib2\n"}},
         "lib1\n\n",
         ""},
        {"the second library folder when only it holds the file",
         {{"main.glsl", "#include \"common/x.glsl\"\n"}, {"x.glsl", "wrong folder\n"}},
         {{"x.glsl", "wrong folder\n"}},
         {{"common/x.glsl", "lib2\n"}},
         "lib2\n\n",
         ""},
        {"nested: beside the including file before the working folder and the libraries",
         {{"main.glsl", "#include \"sub/a.glsl\"\n"},
          {"sub/a.glsl", "#include \"x.glsl\"\n"},
          {"sub/x.glsl", "beside\n"},
          {"x.glsl", "working\n"}},
         {{"x.glsl", "lib1\n"}, {"sub/x.glsl", "lib1 sub\n"}},
         {},
         "beside\n\n\n",
         ""},
        {"nested: the working folder before the libraries",
         {{"main.glsl", "#include \"sub/a.glsl\"\n"},
          {"sub/a.glsl", "#include \"x.glsl\"\n"},
          {"x.glsl", "working\n"}},
         {{"x.glsl", "lib1\n"}},
         {},
         "working\n\n\n",
         ""},
        {"a library file's own includes: beside it first, then from the library's top",
         {{"main.glsl", "#include \"common/bridge.glsl\"\n"}},
         {{"common/bridge.glsl", "#include \"part.glsl\"\n#include \"common/value.glsl\"\n"},
          {"common/part.glsl", "lib1 part\n"},
          {"common/value.glsl", "lib1 value\n"}},
         {{"common/bridge.glsl", "lib2 bridge\n"}, {"part.glsl", "lib2 part\n"}},
         "lib1 part\n\nlib1 value\n\n\n",
         ""},
        {"found nowhere: one line, the directive stays",
         {{"main.glsl", "#include \"x.glsl\"\nafter\n"}},
         {{"y.glsl", "lib1\n"}},
         {},
         "#include \"x.glsl\"\nafter\n",
         "Failed to load shader include 'x.glsl'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh library folders for each case keep one case's files from satisfying another.
        TempDir lib1, lib2;
        write_files(lib1, c.lib1);
        write_files(lib2, c.lib2);
        SourceFolder folder(c.work);
        LibraryFolders libraries({lib1.path(), lib2.path()});
        Loaded loaded = load_source("main.glsl");
        EXPECT_TRUE(loaded.read);
        EXPECT_EQ(loaded.text, c.text);
        EXPECT_EQ(loaded.messages, c.messages);
    }
}

// A library is looked in only for what the specified places lack, and reload watches every
// place tried: creating the file in the working folder later takes over from the library's.
TEST(ShaderSource, LibraryLookupsAreWatchedAndAbsoluteIncludesStayAsWritten) {
    TempDir lib;
    lib.write("x.glsl", "lib\n");
    // Expected names and watch entries join the library path with '/', so it is converted the same
    // way.
    const std::string library = with_slashes(lib.path());
    LibraryFolders libraries({lib.path()});
    {
        // Each block has its own working folder, while the library folder stays set across both.
        SourceFolder folder(Files{{"main.glsl", "#include \"x.glsl\"\n#include \"gone.glsl\"\n"}});
        Loaded loaded = load_source("main.glsl");
        EXPECT_EQ(loaded.text, "lib\n\n#include \"gone.glsl\"\n");
        // The library copy is named by its full path, so compiler messages point at the file
        // actually read.
        EXPECT_EQ(loaded.names, (std::vector<std::string>{"main.glsl", library + "/x.glsl"}));
        // For x.glsl, the working-folder place is watched before the library place where it was
        // found, so creating it there later is noticed. For gone.glsl, both places tried are
        // watched.
        EXPECT_EQ(loaded.watch,
                  (std::vector<std::string>{"main.glsl", "x.glsl", library + "/x.glsl", "gone.glsl",
                                            library + "/gone.glsl"}));
    }
    {
        // An absolute path names one file: it is not looked for under the library folders.
        SourceFolder folder(Files{{"main.glsl", "#include \"/x.glsl\"\n"}});
        Loaded loaded = load_source("main.glsl");
        // An absolute include adds only its own path. No library place is watched for it.
        EXPECT_EQ(loaded.watch, (std::vector<std::string>{"main.glsl", "/x.glsl"}));
    }
}
