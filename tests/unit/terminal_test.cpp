// The terminal's standard input, split into lines as the reader thread takes them.
#include "platform/terminal.h"
#include "support/portable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Whole lines in order, the last one even without a line feed. On Windows a line typed into the
// console ends in CR LF, and the commands get it with a line feed alone, as text-mode reading
// gives it; elsewhere every byte comes through as it is.
TEST(TerminalReadLine, SplitsStandardInputIntoLines) {
    std::vector<std::string> lines;
    {
        PortableStdin input("help\r\nrender start\n\nlast");
        ASSERT_TRUE(input.ready());
        char buffer[64];
        while (terminal_read_line(buffer, sizeof buffer))
            lines.emplace_back(buffer);
    }

#ifdef _WIN32
    const char* first = "help\n";
#else
    const char* first = "help\r\n";
#endif
    EXPECT_EQ(lines, (std::vector<std::string>{first, "render start\n", "\n", "last"}));
}
