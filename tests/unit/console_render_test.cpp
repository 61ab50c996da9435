// The render command of the interpreter: which states restart the frame counter.
#include "app/console.h"
#include "base/print.h"
#include "frame/app.h"

#include <gtest/gtest.h>
#include <string>

// Only stop restarts from frame 0 (the frame the next render uploads); pause, start and once
// keep the counter where it is.
TEST(ConsoleRender, StopRestartsTheFrameCounterAndTheOthersKeepIt) {
    struct Case {
        const char* line;
        int32_t frame_after;
        bool render_on, render_once;
        const char* message;
    } cases[] = {
        {"render stop\n", 0, false, false, "Rendering: Off, Frame: 0.\n"},
        {"render pause\n", 57, false, false, "Rendering: Off, Frame: 57.\n"},
        {"render start\n", 57, true, false, "Rendering: On, Frame: 57.\n"},
        {"render once\n", 57, true, true, "Rendering: Once, Frame: 57.\n"},
        {"render\n", 57, true, false, "Rendering: On, Frame: 57.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        App app{};
        app.midi_player = midi_player_make();
        app.loop.render_on = true;
        app.frame_block.frame = 57;
        std::string messages, line = c.line;
        print_set_capture(&messages);
        run_console_command(&app, line.data());
        print_set_capture(nullptr);
        EXPECT_EQ(app.frame_block.frame, c.frame_after);
        EXPECT_EQ(app.loop.render_on, c.render_on);
        EXPECT_EQ(app.loop.render_once, c.render_once);
        EXPECT_EQ(messages, c.message);
        midi_player_destroy(&app.midi_player);
    }
}
