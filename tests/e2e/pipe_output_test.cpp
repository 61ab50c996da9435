// What a script piped into the console gets back: every command, byte for byte as recorded in
// tests/fixtures/console (standard output and standard error together). Lines meant only for a
// person at a terminal must never reach a pipe.
#include "support/session.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

static std::string console_fixture(const std::string& name) {
    return read_file_bytes(std::string(GLIMMERBOX_FIXTURE_DIR) + "/console/" + name);
}

// The time offset that `framerate` reports is the pacing's wait in milliseconds: the one number
// that depends on the machine's timing.
static std::string without_time_offsets(const std::string& text) {
    static const std::regex offset("time offset is -?[0-9]+\\.");
    return std::regex_replace(text, offset, "time offset is N.");
}

TEST(PipeOutput, EveryCommandPrintsTheRecordedBytes) {
    Session s;
    for (const char* file : {"scene.glsl", "show.glsl", "material.json", "checker.png"})
        s.dir().write(file, console_fixture(file));
    // Both streams into the one pipe the test reads, as `glimmerbox < script > log 2>&1` gives.
    ASSERT_TRUE(s.start({"-c", "exec \"$0\" 2>&1", GLIMMERBOX_BINARY}, true, "", "/bin/sh"));
    s.process().send_raw(console_fixture("every_command.txt"));
    // The video's encoder finishes last; the output is whole once it has.
    EXPECT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(without_time_offsets(s.output()),
              without_time_offsets(console_fixture("every_command.out")));
}
