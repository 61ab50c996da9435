// The pace shown to a person: the window title's text, and where the command history is kept.
#include "base/print.h"
#include "frame/feedback.h"
#include "platform/terminal_history.h"

#include <gtest/gtest.h>
#include <string>

TEST(Feedback, TitleShowsRateAndCaptureProgress) {
    const struct {
        float fps;
        int32_t captured, frames;
        const char* title;
    } cases[] = {
        {0.0f, 0, 0, "Glimmerbox"},
        {48.0f, 0, 0, "Glimmerbox - 48 fps, 20.8 ms"},
        {5.96f, 0, 0, "Glimmerbox - 6 fps, 167.8 ms"}, // rounded rate, the time of the real one
        {0.0f, 120, 300, "Glimmerbox - capturing 120/300"},
        {61.0f, 120, 300, "Glimmerbox - capturing 120/300, 61 fps, 16.4 ms"},
    };
    for (const auto& c : cases) {
        char title[96];
        feedback_title(c.fps, c.captured, c.frames, title, sizeof title);
        EXPECT_STREQ(title, c.title);
    }
    // A short buffer is cut, never overrun.
    char small[12];
    feedback_title(48.0f, 1, 2, small, sizeof small);
    EXPECT_STREQ(small, "Glimmerbox ");
}

TEST(TerminalHistory, PathFromTheDataFolders) {
    const struct {
        const char* data_home;
        const char* home;
        const char* suffix;
        char separator;
        const char* path; // null: no path
    } cases[] = {
        {"/data", "/home/u", ".local/share", '/', "/data/glimmerbox/history"},
        {nullptr, "/home/u", ".local/share", '/', "/home/u/.local/share/glimmerbox/history"},
        // A relative XDG_DATA_HOME is to be ignored.
        {"rel/data", "/home/u", ".local/share", '/', "/home/u/.local/share/glimmerbox/history"},
        {"", "/home/u", ".local/share", '/', "/home/u/.local/share/glimmerbox/history"},
        {nullptr, nullptr, ".local/share", '/', nullptr},
        {nullptr, "relative", ".local/share", '/', nullptr},
        {"C:\\Users\\u\\AppData\\Roaming", nullptr, nullptr, '\\',
         "C:\\Users\\u\\AppData\\Roaming\\glimmerbox\\history"},
    };
    for (const auto& c : cases) {
        char path[256];
        bool found = terminal_history_path_from(c.data_home, c.home, c.suffix, c.separator, path,
                                                sizeof path);
        EXPECT_EQ(found, c.path != nullptr) << (c.data_home ? c.data_home : "(none)");
        if (found && c.path) {
            EXPECT_STREQ(path, c.path);
        }
    }
    char tiny[8];
    EXPECT_FALSE(terminal_history_path_from("/data", nullptr, nullptr, '/', tiny, sizeof tiny));
}

// Lines for people reach only a terminal; the status line is blanked before any message, so the
// message starts at the line's start with nothing of the status left behind.
TEST(PrintForPerson, OnlyOnATerminalAndTheStatusLineNeverMixesWithMessages) {
    std::string out;
    print_set_capture(&out);
    print_set_person(false);
    print_for_person("for people\n");
    print_status("status");
    print_message("message\n");
    EXPECT_EQ(out, "message\n");

    out.clear();
    print_set_person(true);
    print_status("Capturing 1 of 9");
    print_status("Capturing 10 of 9"); // longer: nothing to blank
    print_status("Done 9");            // shorter: the old end is blanked
    print_message("Done capturing!.\n");
    print_for_person("later\n");
    print_set_person(false);
    print_set_capture(nullptr);
    EXPECT_EQ(out, "\rCapturing 1 of 9\rCapturing 10 of 9\rDone 9           "
                   "\r                 \rDone capturing!.\nlater\n");
}
