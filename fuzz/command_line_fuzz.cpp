// Splits any text as a whole command line, checking that the arguments are exactly the text after
// the program's path: joined by single spaces they give back that rest, which follows a space,
// and none holds a space outside quotes.
#include "fuzz_entries.h"

#include "base/command_line.h"

#include <cstring>
#include <string>

int fuzz_command_line_entry(const uint8_t* data, size_t size) {
    // The command line is a C string: it ends at the first zero byte.
    std::string text(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), size));
    char** arguments = nullptr;
    int32_t count = split_command_line(text.c_str(), &arguments);
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK((count == 0) == (arguments == nullptr));
    if (count == 0) return 0;
    std::string joined;
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) joined += ' ';
        std::string argument = arguments[i];
        bool quoted = false;
        for (char c : argument) {
            if (c == '"') quoted = !quoted;
            FUZZ_CHECK(quoted || c != ' ');
        }
        joined += argument;
    }
    command_line_free(count, arguments);
    // The rest follows the second of two spaces that have nothing but quoted text between them.
    FUZZ_CHECK(joined.size() + 2 <= text.size());
    size_t start = text.size() - joined.size();
    FUZZ_CHECK(text.compare(start, std::string::npos, joined) == 0);
    FUZZ_CHECK(text[start - 1] == ' ');
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_command_line_entry(data, size);
}
#endif
