// The console hand-off between the reader thread and the main loop, with two real threads.
#include "app/app_running.h"
#include "app/console_mailbox.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Line i: its number, then filler up to a length that differs from line to line; one line has the
// longest length taken.
std::string mailbox_line(int i) {
    std::string line = "line " + std::to_string(i) + " ";
    size_t length = i == 5 ? CONSOLE_LINE_MAX : 10 + static_cast<size_t>(i) * 3001 % 40000;
    while (line.size() < length - 1)
        line += static_cast<char>('a' + i % 26);
    return line + "\n";
}

} // namespace

// Every posted line is taken whole and in order, and while the main loop holds a line (here it
// writes over it, as the interpreter does) the reader never writes into it: the reader, which
// posts as fast as it can, must wait for done each time.
TEST(ConsoleMailbox, LinesArriveWholeInOrderAndAreNotOverwrittenInUse) {
    ASSERT_TRUE(console_mailbox_is_free());
    app_running_start();
    const int count = 12;
    std::atomic<bool> reader_finished{false};
    std::thread reader([&reader_finished] {
        for (int i = 0; i < count; i++)
            EXPECT_TRUE(console_mailbox_post(mailbox_line(i).c_str())) << i;
        reader_finished.store(true);
    });

    std::vector<std::string> taken;
    bool intact_while_held = true;
    for (;;) {
        // Read before taking: once the reader has finished, a take that finds nothing means
        // every line has been taken.
        bool finished = reader_finished.load();
        char* line = console_mailbox_take();
        if (!line) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        taken.emplace_back(line);
        EXPECT_EQ(console_mailbox_take(), line); // taken again until done
        EXPECT_FALSE(console_mailbox_is_free());
        // Overwrite the buffer and give the reader every chance to write into it.
        std::string mark = "used " + std::to_string(taken.size());
        memcpy(line, mark.c_str(), mark.size() + 1);
        for (int spin = 0; spin < 1000; spin++)
            std::this_thread::yield();
        intact_while_held = intact_while_held && mark == line;
        console_mailbox_done();
    }
    reader.join();

    ASSERT_EQ(taken.size(), size_t(count));
    for (int i = 0; i < count; i++)
        EXPECT_EQ(taken[i], mailbox_line(i)) << i;
    EXPECT_TRUE(intact_while_held);
    EXPECT_EQ(console_mailbox_take(), nullptr);
    EXPECT_TRUE(console_mailbox_is_free());
}

// A quit ends a reader that waits for the slot: its post returns false and leaves the line in use
// as it was.
TEST(ConsoleMailbox, QuitEndsAReaderWaitingForTheSlot) {
    ASSERT_TRUE(console_mailbox_is_free());
    app_running_start();
    ASSERT_TRUE(console_mailbox_post("first\n"));
    char* held = console_mailbox_take();
    ASSERT_NE(held, nullptr);

    bool second_posted = true;
    std::thread reader([&second_posted] { second_posted = console_mailbox_post("second\n"); });
    app_running_stop();
    reader.join();

    EXPECT_FALSE(second_posted);
    EXPECT_STREQ(held, "first\n");
    EXPECT_FALSE(console_mailbox_wait_free()); // a stopped program posts nothing more
    console_mailbox_done();
    app_running_start();
    EXPECT_EQ(console_mailbox_take(), nullptr);
}
