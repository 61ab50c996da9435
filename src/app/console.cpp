#include "app/console.h"

#include "app/app_running.h"
#include "app/console_mailbox.h"
#include "app/live_commands.h"
#include "app/shadertoy_load.h"
#include "base/numbers.h"
#include "base/print.h"
#include "formats/file_stream.h"
#include "formats/json.h"
#include "frame/app.h"
#include "frame/frame_time.h"
#include "frame/pass_list.h"
#include "frame/passes.h"
#include "frame/reload_watch.h"
#include "pass/options.h"
#include "pass/pass.h"
#include "pass/pass_inputs.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "render/render_target.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

ConsoleLineStatus console_take_line(bool (*read_piece)(char* buffer, int size), char* line,
                                    uint32_t capacity) {
    uint32_t length = 0;
    line[0] = '\0';
    while (length < capacity - 1) {
        if (!read_piece(line + length, static_cast<int>(capacity - length))) break;
        length += static_cast<uint32_t>(strlen(line + length));
        if (length > 0 && line[length - 1] == '\n') return CONSOLE_LINE_TAKEN;
    }
    if (length == 0) return CONSOLE_LINE_END;
    if (length < capacity - 1) return CONSOLE_LINE_TAKEN; // the input ended without a line feed
    // The buffer is full and the line goes on: running a part of it would run text the user
    // never meant as a command, so all of it goes. Only the end of input right here leaves it
    // whole.
    char rest[256];
    bool longer = false;
    while (read_piece(rest, sizeof rest)) {
        longer = true;
        size_t piece = strlen(rest);
        if (piece > 0 && rest[piece - 1] == '\n') break;
    }
    return longer ? CONSOLE_LINE_TOO_LONG : CONSOLE_LINE_TAKEN;
}

bool console_is_blank(const char* text) {
    for (; *text; text++)
        if (!isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Where the reader takes its lines: standard input, or a script's text.
static bool (*console_read_piece)(char* buffer, int size) = terminal_read_line;

// The script's text and how far the reader has got in it.
struct ConsoleScript {
    char* text;    // malloc'd, owned for the whole run; null when no script is read
    size_t size;   // bytes of text
    size_t offset; // bytes handed out
};

static ConsoleScript console_script;

// Hands out the script's lines like fgets.
static bool console_script_piece(char* buffer, int size) {
    ConsoleScript* script = &console_script;
    if (size < 2 || script->offset >= script->size) return false;
    size_t length = 0;
    while (length < size_t(size) - 1 && script->offset < script->size) {
        char c = script->text[script->offset++];
        buffer[length++] = c;
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return true;
}

bool console_use_script(const char* path) {
    uint64_t size = 0;
    void* bytes = read_whole_file(path, &size);
    if (!bytes) return false;
    free(console_script.text);
    console_script = ConsoleScript{static_cast<char*>(bytes), size_t(size), 0};
    console_read_piece = console_script_piece;
    return true;
}

void console_reader_thread() {
    static char line[CONSOLE_LINE_MAX + 1]; // the reader's own; the mailbox gets a copy
    // A line is read only once the slot is free, so a refusal or the end of input comes in the
    // order the lines were typed.
    while (console_mailbox_wait_free()) {
        ConsoleLineStatus status = console_take_line(console_read_piece, line, sizeof line);
        // At the end of input there is nothing more to read: stop instead of polling.
        if (status == CONSOLE_LINE_END) {
            console_mailbox_end_input();
            return;
        }
        if (status == CONSOLE_LINE_TOO_LONG) {
            print_message("Line longer than %u bytes refused; none of it was run.\n",
                          CONSOLE_LINE_MAX);
            continue;
        }
        if (!console_mailbox_post(line)) return;
    }
}

static const char help_text[] =
    "Glimmerbox is a simple application to help you quickly view and develop shaders. It "
    "supports multiple passes, mouse input, allows capture of images/video and control over all "
    "of the shader uniforms.\n\nCommands:\nhelp - Lists information about Glimmerbox.\n"
    "windowWidth value - Get/set window width. Example: 'windowWidth 1280'.\n"
    "windowHeight value - Get/set window height.\nframerate value - Get/set framerate.\n"
    "delay value - Get/set rendering delay in frames.\n"
    "render start/pause/stop/once - Start/pause/stop rendering or render once(a single frame).\n"
    "shader id path - Get/set shader, id is pass index. If path is empty then pass id is "
    "removed.\noptions id json_data - Set options(uniform data and textures), id is pass index. "
    "If json_data is zero/empty then options are removed.\nmaterial id path - Load material "
    "uniform data and textures, id is pass index.\ncapture videoDuration transparent - Capture "
    "image/video starting at current frame.\nupdate - Re-load all shaders and restart from frame "
    "0.\n";
static_assert(sizeof help_text - 1 == 987);

ConsoleCommand console_command_of(const char* line, uint32_t length) {
    if (length == 0) return COMMAND_UNKNOWN;
    if (line[0] == 'h') return COMMAND_HELP;
    if (length >= 7 && memcmp(line, "windoww", 7) == 0) return COMMAND_WINDOW_WIDTH;
    if (length >= 7 && memcmp(line, "windowh", 7) == 0) return COMMAND_WINDOW_HEIGHT;
    switch (line[0]) {
    case 'f':
        return COMMAND_FRAMERATE;
    case 'd':
        return COMMAND_DELAY;
    case 'r':
        return COMMAND_RENDER;
    case 's':
        return COMMAND_SHADER;
    case 'o':
        return COMMAND_OPTIONS;
    case 'm':
        return COMMAND_MATERIAL;
    case 'c':
        return COMMAND_CAPTURE;
    case 'u':
        return COMMAND_UPDATE;
    case 'a':
        return COMMAND_AUDIO;
    case 'i':
        return COMMAND_INFO;
    case 'q':
        return COMMAND_QUIT;
    case 'l':
        return COMMAND_LOAD;
    case 'e':
        return COMMAND_EXPORT;
    case 'v':
        return COMMAND_VIEW;
    case 'p':
        return COMMAND_PORTS;
    case 'n':
        return COMMAND_NET;
    default:
        return COMMAND_UNKNOWN;
    }
}

int32_t console_read_int(const char* text) {
    return numbers_read_int32(text, 10);
}

// One interpretation of a line: its arguments and whether a persisted setting changed.
struct CommandContext {
    App* app;
    char* arguments;       // text after the first space, or null when there is none
    char* further;         // text after the second space (the one after the id), or null
    int32_t id;            // the id before the second space (the whole argument without one)
    bool settings_changed; // the settings file is rewritten after the command
};

// Splits "id further text": the id ends at the next space, which becomes a NUL.
static void command_split_id(CommandContext* context) {
    if (!context->arguments) return;
    char* space = strchr(context->arguments, ' ');
    if (space) {
        *space = '\0';
        context->further = space + 1;
    }
    context->id = console_read_int(context->arguments);
}

static void command_resize_window(CommandContext* context) {
    App* app = context->app;
    context->settings_changed = true;
    // Full screen keeps the display's size; the window takes the new one when it comes back.
    if (app->window.fullscreen) return;
    window_resize(&app->window, static_cast<uint32_t>(app->settings.window_width),
                  static_cast<uint32_t>(app->settings.window_height));
    passes_window_changed(app);
}

// Says, for a person, that the passes draw at a size of their own, which the view shows scaled.
static void command_print_scaled(const AppWindow* window) {
    if (window_is_scaled(window))
        print_for_person("Drawing at %u x %u off screen; the view shows it scaled to fit.\n",
                         window->width, window->height);
}

// Prints what the view is: full screen on a display, or the window, with its size.
static void command_view_print(const AppWindow* window) {
    if (window->fullscreen)
        print_message("View is full screen on display %d, %u x %u.\n", window->fullscreen - 1,
                      window->shown_width, window->shown_height);
    else
        print_message("View is a window, %u x %u.\n", window->shown_width, window->shown_height);
    command_print_scaled(window);
}

bool console_view_fullscreen(App* app, int32_t display) {
    if (!window_enter_fullscreen(&app->window, display)) return false;
    passes_window_changed(app);
    return true;
}

// view full [N]: full screen on display N (0 when not given); view window: back to the window.
// The window-size settings stay as they are, so "lastsettings" never holds a display's size.
static void command_view(CommandContext* context) {
    App* app = context->app;
    const char* word = context->arguments;
    if (word) {
        while (*word == ' ')
            word++;
        char* rest = nullptr;
        if (strncmp(word, "full", 4) == 0) {
            rest = const_cast<char*>(word + 4);
            int32_t display = 0;
            if (!console_is_blank(rest)) {
                char* end = nullptr;
                long value = strtol(rest, &end, 10);
                if (end == rest || !console_is_blank(end) || value < 0 || value > INT32_MAX) {
                    print_message("Unknown display '%s' (a number from 0).\n",
                                  rest + (*rest == ' '));
                    app->failures++;
                    return;
                }
                display = int32_t(value);
            }
            if (!console_view_fullscreen(app, display)) {
                app->failures++;
                return;
            }
        } else if (strncmp(word, "window", 6) == 0 && console_is_blank(word + 6)) {
            if (app->window.fullscreen) {
                window_leave_fullscreen(&app->window, uint32_t(app->settings.window_width),
                                        uint32_t(app->settings.window_height));
                passes_window_changed(app);
            }
        } else {
            print_message("Unknown view '%s' (full, full N, window).\n", word);
            app->failures++;
            return;
        }
    }
    command_view_print(&app->window);
}

// windowWidth and windowHeight: `size` is the setting they report and, given a value, set to at
// least 1 and at most what the window system and the GL driver can hold before the window takes
// it.
static void command_window_size(CommandContext* context, int32_t* size, const char* report) {
    if (context->arguments) {
        int32_t value = console_read_int(context->arguments);
        uint32_t limit = window_size_limit();
        *size = value < 1 ? 1 : value;
        if (static_cast<uint32_t>(*size) > limit) {
            *size = static_cast<int32_t>(limit);
            window_print_size_limited(limit);
        }
        command_resize_window(context);
    }
    print_message(report, *size);
}

static void command_framerate(CommandContext* context) {
    App* app = context->app;
    if (context->arguments) {
        int32_t rate = console_read_int(context->arguments);
        app->settings.framerate = rate < 1 ? 1 : rate;
        app->loop.frame_period_ms = 1000 / app->settings.framerate;
        app->frame_block.framerate = app->settings.framerate;
        context->settings_changed = true;
    }
    print_message("Framerate is set to %d, time offset is %d.\n", app->settings.framerate,
                  app->loop.time_offset);
}

static void command_delay(CommandContext* context) {
    Settings* settings = &context->app->settings;
    if (context->arguments) {
        settings->delay = console_read_int(context->arguments);
        context->settings_changed = true;
    }
    print_message("Frame delay is set to %d.\n", settings->delay);
}

// Restarts from frame 0: the frame counter and everything that follows it.
static void command_restart_frames(App* app) {
    app->frame_block.frame = 0;
    midi_player_reset(&app->midi_player);
    song_source_rewind(&app->song_source);
}

static void command_render(CommandContext* context) {
    App* app = context->app;
    const char* state = context->arguments;
    if (state) {
        size_t length = strlen(state);
        if (length >= 3 && strncmp(state, "sta", 3) == 0) {
            app->loop.render_on = true;
        } else if (length >= 3 && strncmp(state, "sto", 3) == 0) {
            app->loop.render_on = false;
            command_restart_frames(app);
        } else if (state[0] == 'o') {
            app->loop.render_once = true;
        } else {
            app->loop.render_on = false;
        }
    }
    const char* shown = app->loop.render_once ? "Once" : app->loop.render_on ? "On" : "Off";
    print_message("Rendering: %s, Frame: %d.\n", shown, app->frame_block.frame);
}

static void command_shader(CommandContext* context) {
    App* app = context->app;
    if (!context->arguments) return;
    command_split_id(context);
    if (context->id < 0) return;
    if (context->id >= PASS_ID_LIMIT) {
        print_message("Pass id %d is out of range, ids go from 0 to %d.\n", context->id,
                      PASS_ID_LIMIT - 1);
        app->failures++;
        return;
    }
    uint32_t id = static_cast<uint32_t>(context->id);
    // The settings file joins the paths with commas, so such a path would come back as several.
    if (context->further && strchr(context->further, ',')) {
        print_message("Shader path '%s' contains a comma and cannot be stored; pass %d is "
                      "unchanged.\n",
                      context->further, context->id);
        app->failures++;
        return;
    }
    if (context->further) {
        PassList list = pass_list_of(app);
        if (context->further[0] == '\0') {
            pass_list_remove(&list, id);
        } else {
            pass_list_set(&list, id, context->further);
            if (!dynarray_at<Pass>(&app->passes, id)->shader_program) app->failures++;
        }
        context->settings_changed = true;
        if (!app_running()) return; // the build was stopped half-way: the program is ending
    }
    if (id < app->shader_path_list.count) {
        DynArray* path = dynarray_at<DynArray>(&app->shader_path_list, id);
        print_message("Pass %d is using shader '%.*s'.\n", context->id,
                      static_cast<int>(path->count), reinterpret_cast<const char*>(path->data));
    }
}

// Whether the command names an existing member of the options document, with text after it.
static bool command_has_options_target(CommandContext* context) {
    if (!context->arguments) return false;
    command_split_id(context);
    PassList list = pass_list_of(context->app);
    return context->further && pass_list_has_options(&list, context->id);
}

static void command_print_options(const App* app) {
    const DynArray* text = &app->settings.options_text;
    print_message("Options: %.*s\n\n", static_cast<int>(text->count),
                  reinterpret_cast<const char*>(text->data));
}

// Whether the options text asks for every option to go: nothing, only blanks, or a lone 0.
static bool command_options_remove_all(const char* text) {
    if (!text) return true;
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    if (*text == '0') text++;
    return console_is_blank(text);
}

static void command_options(CommandContext* context) {
    App* app = context->app;
    if (context->arguments) command_split_id(context);
    PassList list = pass_list_of(app);
    if (context->arguments && pass_list_has_options(&list, context->id)) {
        uint32_t id = static_cast<uint32_t>(context->id);
        if (command_options_remove_all(context->further)) {
            pass_list_remove_options(&list, id);
        } else {
            ArrayView text = dynarray_view_text(context->further);
            JsonValue parsed = json_parse(&text);
            pass_list_merge_options(&list, id, parsed.object);
        }
        context->settings_changed = true;
    }
    command_print_options(app);
}

static void command_material(CommandContext* context) {
    App* app = context->app;
    if (command_has_options_target(context)) {
        uint64_t size = 0;
        void* bytes = read_whole_file(context->further, &size);
        if (bytes && size <= UINT32_MAX) {
            ArrayView text = dynarray_view(bytes, static_cast<uint32_t>(size), 1);
            PassList list = pass_list_of(app);
            pass_list_load_material(&list, static_cast<uint32_t>(context->id), &text);
            reload_note_material(&app->reload, static_cast<uint32_t>(context->id),
                                 context->further);
            context->settings_changed = true;
        } else {
            app->failures++;
        }
        free(bytes);
    }
    command_print_options(app);
}

static void command_capture(CommandContext* context) {
    App* app = context->app;
    int32_t frames = 0;
    bool transparent = false;
    if (context->arguments) {
        frames = console_read_int(context->arguments);
        transparent = strchr(context->arguments, ' ') != nullptr;
    }
    const char* song = song_source_name(&app->song_source);
    CaptureSoundtrack soundtrack = {song, frame_time_capture_start(app->frame_block.frame,
                                                                   app->settings.framerate,
                                                                   app->settings.delay)};
    bool with_song = app->song_source.active && frames > 0;
    // A song gone since it was chosen would fail the whole video: it goes without sound instead.
    if (with_song && files_probe(song) != FILES_READABLE) {
        print_message("The video gets no soundtrack: '%s' cannot be read.\n", song);
        with_song = false;
    }
    // A capture in place of an export at a size of its own is of the window, as always.
    if (app->export_canvas) {
        capture_end(&app->capture, &app->loop.capturing);
        app->export_canvas = false;
        window_set_canvas(&app->window, 0, 0);
        passes_window_changed(app);
    }
    capture_start_with_soundtrack(&app->capture, &app->loop.capturing, frames, transparent,
                                  &app->settings, &app->window, with_song ? &soundtrack : nullptr);
}

// Reads what follows an export's file: `[crf] [WxH]`, each optional, in that order. False when
// anything else is there.
static bool command_export_extras(const char* text, int* crf, uint32_t* width, uint32_t* height) {
    char words[2][32] = {};
    int consumed = 0;
    int count = sscanf(text, "%31s %31s %n", words[0], words[1], &consumed);
    if (count == 2 && !console_is_blank(text + consumed)) return false; // a third word
    for (int i = 0; i < count; i++) {
        const char* word = words[i];
        unsigned w = 0, h = 0;
        int used = 0;
        if (strchr(word, 'x')) {
            if (i + 1 != count || sscanf(word, "%ux%u%n", &w, &h, &used) != 2 ||
                word[used] != '\0' || w == 0 || h == 0)
                return false;
            *width = w;
            *height = h;
            continue;
        }
        char* end = nullptr;
        long value = strtol(word, &end, 10);
        if (i != 0 || end == word || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
            return false;
        *crf = int(value);
    }
    return true;
}

// `export frames file [crf] [WxH]`: the next `frames` presented frames into numbered PNG files or a
// video of the kind the file's name gives (what --output writes), numbered from the frame counter.
// With a size, the passes draw at that size off screen for the export's frames (the window shows
// them scaled), then at the window's again.
static void command_export(CommandContext* context) {
    App* app = context->app;
    char file[CAPTURE_OUTPUT_PATH_MAX] = "";
    int frames = 0, crf = -1, consumed = 0;
    uint32_t width = 0, height = 0;
    const char* arguments = context->arguments ? context->arguments : "";
    int read = sscanf(arguments, "%d %1023s%n", &frames, file, &consumed);
    if (read == 2 && !command_export_extras(arguments + consumed, &crf, &width, &height)) read = 0;
    if (read != 2 || frames < 1) {
        print_message("Usage: export frames file [crf] [WxH], e.g. 'export 120 clip.mov' or "
                      "'export 600 clip.mp4 18 3840x2160'; the file's name gives the format "
                      "(frames/%%05d.png, .mp4, .h265.mp4, .mov, .mkv, .webm).\n");
        app->failures++;
        return;
    }
    CaptureOutput output;
    if (!capture_output_parse(file, crf, 8, &output)) {
        app->failures++;
        return;
    }
    if (width != 0 || app->export_canvas) {
        uint32_t old_width = app->window.width, old_height = app->window.height;
        if (!window_set_canvas(&app->window, width, height)) {
            app->failures++;
            return;
        }
        // A running capture gives way to this one as it would without a size, not as to a
        // window that changed size under it.
        if (app->window.width != old_width || app->window.height != old_height)
            capture_end(&app->capture, &app->loop.capturing);
        app->export_canvas = width != 0;
        passes_window_changed(app);
        command_print_scaled(&app->window);
    }
    capture_start_output(&app->capture, &app->loop.capturing, frames, app->frame_block.frame,
                         &output, &app->settings, &app->window);
}

// `audio` alone names the source in use; `audio loopback` goes back to the loopback; any other
// argument is a song file to use instead. The choice is kept in the settings.
static void command_audio(CommandContext* context) {
    App* app = context->app;
    SongSource* source = &app->song_source;
    const char* argument = context->arguments;
    if (!argument) {
        song_source_print(source);
        return;
    }
    bool changed;
    if (strcmp(argument, "loopback") == 0) {
        changed = source->active;
        song_source_use_loopback(source);
    } else {
        changed = song_source_use(source, argument);
        if (!changed) app->failures++; // the file could not be used; the line said why
    }
    if (!changed) return;
    settings_set_audio_source(&app->settings, source->active ? argument : nullptr);
    context->settings_changed = true;
}

// `load export.json`: a Shadertoy export becomes the set-up (its passes written as files).
static void command_load(CommandContext* context) {
    App* app = context->app;
    if (!context->arguments) {
        print_message("Load what? Give a Shadertoy export: 'load shader.json'.\n");
        app->failures++;
        return;
    }
    if (!shadertoy_load(app, context->arguments)) {
        app->failures++;
        return;
    }
    context->settings_changed = true;
}

static void command_update(CommandContext* context) {
    App* app = context->app;
    command_restart_frames(app);
    PassList list = pass_list_of(app);
    pass_list_update(&list);
    for (uint32_t i = 0; i < app->passes.count && i < app->shader_path_list.count; i++) {
        bool named = dynarray_at<DynArray>(&app->shader_path_list, i)->count > 0;
        if (named && !dynarray_at<Pass>(&app->passes, i)->shader_program) app->failures++;
    }
}

// ---- info and quit ------------------------------------------------------------------------------

// What pass `i` is doing: drawing, drawing its last good program, or why it draws nothing.
static const char* command_info_pass_state(App* app, uint32_t i) {
    DynArray* path = dynarray_at<DynArray>(&app->shader_path_list, i);
    if (path->count == 0) return "no shader";
    const Pass* pass = i < app->passes.count ? dynarray_at<Pass>(&app->passes, i) : nullptr;
    if (files_probe(dynarray_c_string(path)) != FILES_READABLE)
        return pass && pass->shader_program ? "file missing, keeping its last good program"
                                            : "file missing";
    if (!pass || !pass->shader_program) return "not compiled";
    return pass->kept ? "keeping its last good program" : "drawing";
}

static void command_info_capture(const App* app) {
    const CaptureState* capture = &app->capture;
    const char* file = capture_file_name(capture);
    if (capture->finishing)
        print_message("Capture: %d of %d frames taken, ffmpeg is finishing '%s'.\n",
                      capture->captured_frames, capture->capture_frames, file);
    else if (app->loop.capturing && capture->capture_frames > 0)
        print_message("Capture: %d of %d frames into '%s'.\n", capture->captured_frames,
                      capture->capture_frames, file);
    else if (app->loop.capturing)
        print_message("Capture: a still image, at the next frame shown.\n");
    else
        print_message("Capture: none.\n");
}

static void command_info(CommandContext* context) {
    App* app = context->app;
    float reached = app->feedback.frames_per_second;
    const MainLoop* loop = &app->loop;
    const char* state = loop->capturing     ? "capturing"
                        : loop->render_once ? "once"
                        : loop->render_on   ? "on"
                                            : "off";
    print_message("Frame rate: %d asked, %.1f reached, %.1f ms a frame.\n", app->settings.framerate,
                  double(reached), double(feedback_frame_ms(reached)));
    print_message("Window: %u x %u. Frame: %d. Rendering: %s%s.\n", app->window.width,
                  app->window.height, app->frame_block.frame, state,
                  app->window.active ? "" : " (minimised: nothing is drawn)");
    command_print_scaled(&app->window);
    uint32_t count = app->shader_path_list.count;
    if (count == 0) print_message("Passes: none.\n");
    for (uint32_t i = 0; i < count; i++) {
        const DynArray* path = dynarray_at<DynArray>(&app->shader_path_list, i);
        print_message("Pass %u: '%.*s', %s.\n", i, int(path->count),
                      reinterpret_cast<const char*>(path->data), command_info_pass_state(app, i));
        if (i >= app->passes.count) continue;
        // Said again for a person who missed it scrolling by.
        const Pass* shown = dynarray_at<Pass>(&app->passes, i);
        if (shown->failure[0] && (!shown->shader_program || shown->kept))
            print_message("  Its last build failed: %s\n", shown->failure);
        DynArray inputs = dynarray_make(1);
        JsonObject* options = i < app->options_document.object->values.count
                                  ? options_for_pass(app->options_document.object, i)
                                  : nullptr;
        pass_describe_inputs(dynarray_at<Pass>(&app->passes, i), options, i, app->passes.count,
                             &inputs);
        if (inputs.count)
            print_message("  %.*s\n", int(inputs.count),
                          reinterpret_cast<const char*>(inputs.data));
        dynarray_destroy(&inputs);
    }
    print_message("Audio: %s.\n", song_source_name(&app->song_source));
    command_info_capture(app);
}

static void command_quit(CommandContext*) {
    print_message("Quitting.\n");
    // As closing the window: the loop ends after this turn, and a video being captured is
    // finished on the way out.
    app_running_stop();
}

void run_console_command(App* app, char* line) {
    // The last character is dropped whether or not it is a line feed.
    uint32_t length = static_cast<uint32_t>(strlen(line));
    if (length > 0) line[--length] = '\0';

    char* space = strchr(line, ' ');
    uint32_t word_length = space ? static_cast<uint32_t>(space - line) : length;
    for (uint32_t i = 0; i < word_length; i++)
        line[i] = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));

    // Blanks after the command word ask nothing: "windowWidth " is the query, not a width of 0.
    char* arguments = space && !console_is_blank(space + 1) ? space + 1 : nullptr;
    CommandContext context = {app, arguments, nullptr, 0, false};
    switch (console_command_of(line, length)) {
    case COMMAND_HELP:
        print_message("%s", help_text);
        break;
    case COMMAND_WINDOW_WIDTH:
        command_window_size(&context, &app->settings.window_width, "Window width is %d.\n");
        break;
    case COMMAND_WINDOW_HEIGHT:
        command_window_size(&context, &app->settings.window_height, "Window height is %d.\n");
        break;
    case COMMAND_FRAMERATE:
        command_framerate(&context);
        break;
    case COMMAND_DELAY:
        command_delay(&context);
        break;
    case COMMAND_RENDER:
        command_render(&context);
        break;
    case COMMAND_SHADER:
        command_shader(&context);
        break;
    case COMMAND_OPTIONS:
        command_options(&context);
        break;
    case COMMAND_MATERIAL:
        command_material(&context);
        break;
    case COMMAND_CAPTURE:
        command_capture(&context);
        break;
    case COMMAND_UPDATE:
        command_update(&context);
        break;
    case COMMAND_AUDIO:
        command_audio(&context);
        break;
    case COMMAND_INFO:
        command_info(&context);
        break;
    case COMMAND_QUIT:
        command_quit(&context);
        break;
    case COMMAND_LOAD:
        command_load(&context);
        break;
    case COMMAND_EXPORT:
        command_export(&context);
        break;
    case COMMAND_VIEW:
        command_view(&context);
        break;
    case COMMAND_PORTS:
        context.settings_changed = live_command_ports(app, arguments);
        break;
    case COMMAND_NET:
        live_command_net(app, arguments);
        break;
    case COMMAND_UNKNOWN:
        print_message("Unknown command, try 'help' for a list of commands.\n");
        if (!console_is_blank(line)) app->failures++; // a blank line in a script asks nothing
        break;
    }
    // A quit asked for during the command (a long shader build stopped half-way) saves nothing.
    if (context.settings_changed && app_running()) settings_save(&app->settings);
}
