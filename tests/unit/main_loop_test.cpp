#include "app/app_running.h"
#include "app/console.h"
#include "app/console_mailbox.h"
#include "app/main_loop.h"
#include "frame/app.h"
#include "platform/thread.h"
#include "support/portable.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(MainLoop, MouseMapsToClipCoordinates) {
    float clip[2];
    main_loop_mouse_to_clip(0, 0, 1.0f / 800, 1.0f / 600, clip);
    EXPECT_FLOAT_EQ(clip[0], -1.0f);
    EXPECT_FLOAT_EQ(clip[1], 1.0f);
    main_loop_mouse_to_clip(400, 300, 1.0f / 800, 1.0f / 600, clip);
    EXPECT_FLOAT_EQ(clip[0], 0.0f);
    EXPECT_FLOAT_EQ(clip[1], 0.0f);
    main_loop_mouse_to_clip(800, 600, 1.0f / 800, 1.0f / 600, clip);
    EXPECT_FLOAT_EQ(clip[0], 1.0f);
    EXPECT_FLOAT_EQ(clip[1], -1.0f);
}

static SDL_Event event_of(uint32_t type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

TEST(MainLoop, EventsDriveWindowStateAndMouse) {
    App app{};
    app.window.active = 1;
    app.window.inv_width = 1.0f / 800;
    app.window.inv_height = 1.0f / 600;

    SDL_Event minimise = event_of(SDL_WINDOWEVENT);
    minimise.window.event = SDL_WINDOWEVENT_MINIMIZED;
    main_loop_handle_event(&app, &minimise);
    EXPECT_EQ(app.window.active, 0);
    SDL_Event restore = event_of(SDL_WINDOWEVENT);
    restore.window.event = SDL_WINDOWEVENT_RESTORED;
    main_loop_handle_event(&app, &restore);
    EXPECT_EQ(app.window.active, 1);

    SDL_Event motion = event_of(SDL_MOUSEMOTION);
    motion.motion.x = 200;
    motion.motion.y = 450;
    main_loop_handle_event(&app, &motion);
    EXPECT_FLOAT_EQ(app.frame_block.mouse[0], -0.5f);
    EXPECT_FLOAT_EQ(app.frame_block.mouse[1], -0.5f);

    // Press and release between two frames: the next frame sees a click but no held button.
    SDL_Event down = event_of(SDL_MOUSEBUTTONDOWN);
    SDL_Event up = event_of(SDL_MOUSEBUTTONUP);
    main_loop_handle_event(&app, &down);
    main_loop_handle_event(&app, &up);
    EXPECT_FLOAT_EQ(app.frame_block.mouse_click, 1.0f);
    EXPECT_FLOAT_EQ(app.frame_block.mouse_down, 0.0f);

    SDL_Event key = event_of(SDL_KEYDOWN);
    main_loop_handle_event(&app, &key);
    EXPECT_TRUE(app_running());
    SDL_Event quit = event_of(SDL_QUIT);
    main_loop_handle_event(&app, &quit);
    EXPECT_FALSE(app_running());
    app_running_start();
}

// The reader posts lines from standard input one at a time; the main thread runs each and only
// then releases the buffer, so every line arrives whole and in order.
static std::vector<std::string> handled_lines;
static bool flag_held_while_running = true;

static void record_command(App*, char* line) {
    flag_held_while_running = flag_held_while_running && !console_mailbox_is_free();
    handled_lines.emplace_back(line);
    line[0] = '\0'; // the interpreter writes into the buffer
}

TEST(ConsoleHandshake, LinesAreHandedOverOneAtATimeInOrder) {
    ASSERT_TRUE(console_mailbox_is_free());
    // End of input follows: the reader stops after the last line.
    PortableStdin input("help\nrender start\nshader 0 a.glsl\n");
    ASSERT_TRUE(input.ready());

    App app{};
    app.run_command = record_command;
    app_running_start();
    ASSERT_TRUE(thread_start_detached(console_reader_thread));
    for (int turn = 0; turn < 400 && handled_lines.size() < 3; turn++) {
        main_loop_take_console_line(&app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    EXPECT_EQ(handled_lines,
              (std::vector<std::string>{"help\n", "render start\n", "shader 0 a.glsl\n"}));
    EXPECT_TRUE(flag_held_while_running);
    EXPECT_TRUE(console_mailbox_is_free());
}
