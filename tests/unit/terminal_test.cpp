// The terminal's standard input, split into lines as the reader thread takes them.
#include "platform/terminal.h"
#include "support/portable.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

// Whole lines in order, the last one even without a line feed. On Windows a line typed into the
// console ends in CR LF, and the commands get it with a line feed alone, as text-mode reading
// gives it; elsewhere every byte comes through as it is.
TEST(TerminalReadLine, SplitsStandardInputIntoLines) {
    int fds[2];
    ASSERT_EQ(portable_pipe(fds), 0);
    int saved_stdin = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    const char input[] = "help\r\nrender start\n\nlast";
    ASSERT_EQ(write(fds[1], input, sizeof input - 1), int(sizeof input - 1));
    close(fds[1]);

    std::vector<std::string> lines;
    char buffer[64];
    while (terminal_read_line(buffer, sizeof buffer))
        lines.emplace_back(buffer);
    dup2(saved_stdin, 0);
    close(saved_stdin);

#ifdef _WIN32
    const char* first = "help\n";
#else
    const char* first = "help\r\n";
#endif
    EXPECT_EQ(lines, (std::vector<std::string>{first, "render start\n", "\n", "last"}));
}
