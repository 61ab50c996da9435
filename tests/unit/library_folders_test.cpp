// The library folders of shader includes, gathered in lookup order: the installed share folder
// found from the executable, the environment variable's folders, then the --include options.
#include "app/library_folders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(LibraryFolders, ShareFolderThenEnvironmentThenOptionsInTheirOrder) {
    struct Case {
        const char* name;
        const char* executable;
        const char* share;
        const char* environment;
        char separator;
        std::vector<const char*> includes;
        std::vector<std::string> expected;
    } cases[] = {
        {"a Unix install, all three sources",
         "/opt/gb/bin/glimmerbox",
         "../share/glimmerbox",
         "/a:/b",
         ':',
         {"inc1", "inc2"},
         {"/opt/gb/bin/../share/glimmerbox", "/a", "/b", "inc1", "inc2"}},
        {"the Windows zip: the share folder is the program's own",
         "C:\\Tools\\Glimmerbox\\glimmerbox.exe",
         ".",
         "C:\\shaders;D:\\lib",
         ';',
         {},
         {"C:\\Tools\\Glimmerbox\\.", "C:\\shaders", "D:\\lib"}},
        {"no executable path: no share folder",
         "",
         "../share/glimmerbox",
         nullptr,
         ':',
         {"inc"},
         {"inc"}},
        {"empty entries of the variable are skipped",
         nullptr,
         ".",
         "::/a::/b:",
         ':',
         {},
         {"/a", "/b"}},
        {"a program started by a bare name",
         "glimmerbox",
         "../share/glimmerbox",
         "",
         ':',
         {},
         {"../share/glimmerbox"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLineOptions options{};
        for (const char* include : c.includes)
            options.includes[options.include_count++] = include;
        DynArray folders = dynarray_make(sizeof(DynArray));
        library_folders_gather(c.executable, c.share, c.environment, c.separator, &options,
                               &folders);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < folders.count; i++) {
            const DynArray* folder = dynarray_at<DynArray>(&folders, i);
            got.emplace_back(reinterpret_cast<const char*>(folder->data), folder->count);
        }
        EXPECT_EQ(got, c.expected);
        dynarray_destroy_strings(&folders);
    }
}
