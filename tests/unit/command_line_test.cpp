#include "base/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::vector<std::string> split(const char* line) {
    char** arguments = nullptr;
    int32_t count = split_command_line(line, &arguments);
    std::vector<std::string> result(arguments, arguments + count);
    command_line_free(count, arguments);
    return result;
}

TEST(CommandLine, Split) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V arguments;
    };
    const Case cases[] = {
        {"C:\\glimmerbox.exe  noconsole song.mid 1 0.5 120",
         V{"noconsole", "song.mid", "1", "0.5", "120"}},
        // A single space after the path: no arguments at all.
        {"C:\\glimmerbox.exe noconsole song.mid", V{}},
        {"glimmerbox.exe", V{}},
        // Quotes keep an inner space and stay in the argument.
        {"glimmerbox.exe  x \"my song.mid\"", V{"x", "\"my song.mid\""}},
        // A quoted program path with spaces, and a double space inside the quotes.
        {"\"C:\\Program  Files\\g.exe\"  noconsole", V{"noconsole"}},
        // Two spaces between arguments give an empty argument and shift later positions.
        {"g.exe  a  b", V{"a", "", "b"}},
        // A trailing space gives an empty last argument.
        {"g.exe  a ", V{"a", ""}},
        {"g.exe  ", V{""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.line), c.arguments) << c.line;
}
