#include "app/startup.h"

#include "app/app_running.h"
#include "app/build_progress.h"
#include "app/console.h"
#include "app/console_mailbox.h"
#include "app/job.h"
#include "app/join.h"
#include "app/library_folders.h"
#include "app/live_commands.h"
#include "frame/live_input.h"
#include "app/main_loop.h"
#include "app/shadertoy_load.h"
#include "base/command_line.h"
#include "base/print.h"
#include "frame/app.h"
#include "frame/pass_list.h"
#include "frame/passes.h"
#include "frame/reload.h"
#include "pass/pass.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/thread.h"
#include "render/gl_setup.h"
#include "render/render_target.h"

#include <cstdlib>
#include <cstring>

static void app_print_banner() {
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    print_message(
        "Running OpenGL %d.%d %s profile.\nGlimmerbox v2(2023/04/02) - Type help for more "
        "information.\n",
        major, minor, profile == SDL_GL_CONTEXT_PROFILE_CORE ? "core" : "compatibility");
}

static void app_shutdown(App* app) {
    // An encoder still running finishes its file, within a bound, rather than being cut off.
    capture_quit(&app->capture, &app->loop.capturing);
    terminal_close();
    passes_release(app);
    live_textures_release(&app->live_textures);
    reload_destroy(&app->reload);
    audio_capture_release(&app->audio);
    song_source_release(&app->song_source);
    gl_shutdown();
    window_destroy(&app->window);
    SDL_Quit();
    settings_destroy(&app->settings);
    midi_player_destroy(&app->midi_player);
    live_input_shutdown(app);
    if (app->midi_device.name[0]) midi_device_off(&app->midi_device);
    midi_song_destroy(&app->song);
    dynarray_destroy_strings(&app->shader_path_list);
    json_destroy_value(&app->options_document);
    library_folders_release();
}

// The song of --audio, else the one the settings kept; a file that cannot be used leaves the
// loopback, and --audio's choice is kept like the `audio` command's.
static void app_choose_audio_source(App* app) {
    app->song_source.headless = app->options.headless || app->job;
    if (app->options.audio) {
        if (!song_source_use(&app->song_source, app->options.audio)) return;
        // A job changes nothing that is kept: parts may run side by side in one folder.
        if (app->job) return;
        settings_set_audio_source(&app->settings, app->options.audio);
        settings_save(&app->settings);
    } else if (app->settings.audio_source.count > 0) {
        song_source_use(&app->song_source, dynarray_c_string(&app->settings.audio_source));
    }
}

// The answer to --help: the options, the arguments, the commands and where the set-up is kept.
// The one text of its kind: the manual page is made from it too.
static const char app_usage[] =
    "Usage: glimmerbox [OPTIONS] [WORD [MIDI-FILE [MASK [LENGTH [START-FRAME]]]]]\n"
    "       glimmerbox [OPTIONS] SHADER.glsl\n"
    "       glimmerbox [OPTIONS] --headless --frames A-B --output FILE [--crf N] [--size WxH]\n"
    "       glimmerbox [--audio FILE] [--frames A-B] [--crf N] --join OUTPUT PART...\n"
    "       glimmerbox --help | -h | --version\n"
    "\n"
    "Glimmerbox draws GLSL shader passes in a window and takes commands typed on standard\n"
    "input. Rendering is off at start: type 'shader 0 file.glsl', then 'render start'.\n"
    "\n"
    "Options, before the arguments:\n"
    "  --pass FILE     pass 0, 1, ... draw these shader files (repeat the option, in\n"
    "                  order), and rendering starts at once; their options start empty\n"
    "  --script FILE   run the console commands of FILE in order instead of reading\n"
    "                  standard input, then end once every command and any capture it\n"
    "                  started have finished; exit status 0 only if all succeeded\n"
    "  --fresh         start from the defaults without reading 'lastsettings' (the file\n"
    "                  is kept, and written again only when a command changes the set-up)\n"
    "  --audio FILE    a song file is what AudioBlock hears: played while rendering, and\n"
    "                  the soundtrack of captured videos (the 'audio' command chooses too)\n"
    "  --headless      render without a window, also where there is no display; a song\n"
    "                  is then not played aloud\n"
    "  --fullscreen[=N]  cover display N (0 when not given) borderless, the pointer\n"
    "                  hidden; 'view window' brings the window back\n"
    "  --include DIR   one more folder where includes are looked for (repeatable)\n"
    "  --frames A-B    a render job: draw frames A to B (inclusive) of the set-up into\n"
    "                  --output and end, exit status 0 only for a complete file; every\n"
    "                  input follows the frame number, so parts drawn anywhere are the\n"
    "                  frames of one long run (passes that read earlier frames draw the\n"
    "                  frames before A first); nothing is saved to 'lastsettings'\n"
    "  --output FILE   the job's file, its format from the name: frames/%05d.png (PNG\n"
    "                  files numbered by frame), .mp4 (H.264), .h265.mp4 (H.265), .mov\n"
    "                  (ProRes 4444 with alpha), .mkv (FFV1, lossless), .webm (VP9)\n"
    "  --crf N         the quality of .mp4 and .webm jobs (lower is better)\n"
    "  --size WxH      the job's picture size, independent of the saved window size\n"
    "  --join OUTPUT PART...\n"
    "                  join a job's parts (in frame order, or one PNG pattern) into\n"
    "                  OUTPUT, without re-encoding when the codec is the same, with the\n"
    "                  song of --audio or 'lastsettings' laid under the whole once\n"
    "  --midi-in PORT  MIDI input from the port of that number or name part ('ports')\n"
    "  --osc [ADDRESS:]PORT  listen for OSC on 127.0.0.1 (or ADDRESS) at PORT ('net')\n"
    "  --record FILE   write every live input with its frame time to FILE\n"
    "  --replay FILE   feed the inputs of a recording back at their frame times\n"
    "  --help, -h      print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Arguments, all optional, by position:\n"
    "  SHADER.glsl  a first argument ending in .glsl, .frag or .fs that is a file: the\n"
    "               same as --pass SHADER.glsl (it still counts as WORD)\n"
    "  EXPORT.json  a first argument ending in .json that is a file: a Shadertoy export,\n"
    "               loaded as the load command does (it still counts as WORD)\n"
    "  WORD         'noconsole': print nothing and read no commands; any other word keeps\n"
    "               the console (a word is needed before a MIDI file)\n"
    "  MIDI-FILE    a MIDI file played along with the frames; shaders see its sounding\n"
    "               notes in MidiBlock\n"
    "  MASK         bit i gives every note of instrument i the fixed LENGTH (decimal, or\n"
    "               0x... for hexadecimal)\n"
    "  LENGTH       that note length in seconds (default 1)\n"
    "  START-FRAME  the frame number of the first frame (default 0)\n"
    "\n"
    "Commands (the first letter is enough: any word that starts with c is capture; type\n"
    "'help' in the console for more):\n"
    "  help                             list the commands\n"
    "  windowWidth [w]                  report or set the window width\n"
    "  windowHeight [h]                 report or set the window height\n"
    "  framerate [fps]                  report or set the frame rate\n"
    "  delay [n]                        show only every n-th rendered frame\n"
    "  render [start|pause|stop|once]   start, pause, stop (back to frame 0) or draw once\n"
    "  shader id [path]                 report or set the shader of pass id; an empty path\n"
    "                                   removes the pass\n"
    "  options id json                  set the options (textures, blocks) of pass id\n"
    "  material id path                 load a material file into pass id\n"
    "  capture [frames [t]]             capture0.png, or frames into video.mp4 (with a\n"
    "                                   second word: video.webm with transparency)\n"
    "  update                           reload every pass and restart from frame 0\n"
    "  audio [file|loopback]            report or choose what AudioBlock hears: a song file\n"
    "                                   (played, and the soundtrack of videos) or the output\n"
    "  ports [n|name|off]               list MIDI input ports, or choose one, or none\n"
    "  net [[address:]port|off]         report, start or stop listening for OSC\n"
    "  info                             frame rate, window, passes and what binds their\n"
    "                                   inputs, audio source, capture in progress\n"
    "  export frames file [crf]         the next frames into numbered PNG files or a video\n"
    "                                   whose format the name gives, as --output (a name\n"
    "                                   without blanks)\n"
    "  quit                             end, as closing the window does (a video being\n"
    "                                   captured is finished first)\n"
    "\n"
    "Settings: every command that changes the set-up (window size, frame rate, delay, passes,\n"
    "options) saves it to the file 'lastsettings' in the working folder, and Glimmerbox\n"
    "starts from that file when it finds it there (--fresh ignores it).\n"
    "\n"
    "On a terminal Glimmerbox also shows lines for people (what a start restored, shaders\n"
    "compiled, inputs nothing binds, a capture's progress), edits typed lines and keeps\n"
    "their history in the user's data folder; a pipe or a file gets only the command\n"
    "messages.\n"
    "\n"
    "Includes: an '#include \"path\"' inside an included file is looked for beside that\n"
    "file first; every include then in the working folder, then in the installed share\n"
    "folder (its examples/common/ holds the Shadertoy bridge), then in the folders listed\n"
    "in GLIMMERBOX_INCLUDE_PATH (separated as in PATH), then in each folder given by an\n"
    "'--include DIR' option before the arguments.\n";

// Answers --help and --version before anything is opened; returns whether it answered.
static bool app_answer_request(int32_t argument_count, char** arguments) {
    switch (command_line_request(argument_count, arguments)) {
    case COMMAND_LINE_HELP:
        print_message("%s", app_usage);
        return true;
    case COMMAND_LINE_VERSION:
        print_message("Glimmerbox %s\n", GLIMMERBOX_VERSION);
        return true;
    case COMMAND_LINE_RUN:
        break;
    }
    return false;
}

// Whether `argument` names a shader file on its own: it ends in .glsl, .frag or .fs and is a
// regular file.
static bool app_is_shader_file(const char* argument) {
    size_t length = strlen(argument);
    bool named = false;
    for (const char* suffix : {".glsl", ".frag", ".fs"}) {
        size_t suffix_length = strlen(suffix);
        if (length > suffix_length && strcmp(argument + length - suffix_length, suffix) == 0)
            named = true;
    }
    return named && files_probe(argument) == FILES_READABLE;
}

// The shader files the command line names: the --pass options, or a shader file as the first
// argument. Stores up to COMMAND_LINE_MAX_PASSES of them and returns the count.
static int32_t app_command_line_passes(const App* app, const char** passes) {
    const CommandLineOptions* options = &app->options;
    for (int32_t i = 0; i < options->pass_count; i++)
        passes[i] = options->passes[i];
    if (options->pass_count > 0) return options->pass_count;
    if (app->argument_count >= 1 && app_is_shader_file(app->arguments[0])) {
        passes[0] = app->arguments[0];
        return 1;
    }
    return 0;
}

// Makes the named shader files the passes, with no options: options belonged to the passes they
// were set for. False, after one line, when a path cannot be stored.
static bool app_take_passes(App* app, const char* const* paths, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (!strchr(paths[i], ',')) continue;
        print_message("Shader path '%s' contains a comma and cannot be stored.\n", paths[i]);
        return false;
    }
    dynarray_destroy_strings(&app->shader_path_list);
    app->shader_path_list = dynarray_make(sizeof(DynArray));
    for (int32_t i = 0; i < count; i++) {
        DynArray path = dynarray_make(1);
        dynarray_append(&path, paths[i], static_cast<uint32_t>(strlen(paths[i])));
        dynarray_append(&app->shader_path_list, &path, 1);
    }
    json_destroy_value(&app->options_document);
    app->options_document = JsonValue{};
    app->options_document.kind = JSON_OBJECT;
    app->options_document.object = json_object_create(nullptr);
    PassList list = pass_list_of(app);
    pass_list_write_texts(&list);
    return true;
}

// For a person at a terminal: what the start took from "lastsettings".
static void app_print_restored(const App* app, bool with_passes) {
    const Settings* settings = &app->settings;
    char size[48];
    if (settings->window_width == 0)
        snprintf(size, sizeof size, "the display's size");
    else
        snprintf(size, sizeof size, "%d x %d", settings->window_width, settings->window_height);
    print_for_person("Restored from 'lastsettings': window %s, %d fps, delay %d, ", size,
                     settings->framerate, settings->delay);
    uint32_t count = with_passes ? app->shader_path_list.count : 0;
    if (count == 0) print_for_person("no passes");
    for (uint32_t i = 0; i < count; i++) {
        const DynArray* path = dynarray_at<DynArray>(&app->shader_path_list, i);
        print_for_person("%spass %u '%.*s'", i ? ", " : "", i, int(path->count),
                         reinterpret_cast<const char*>(path->data));
    }
    print_for_person(" (--fresh starts without it).\n");
}

// Loads the set-up: from "lastsettings" unless --fresh, then the passes the command line names.
static bool app_load_setup(App* app) {
    bool fresh = app->options.fresh;
    // An empty path names no file: the defaults.
    bool stored = settings_load_file(fresh ? "" : SETTINGS_FILE_NAME, &app->settings,
                                     &app->options_document, &app->shader_path_list);
    const char* passes[COMMAND_LINE_MAX_PASSES];
    int32_t pass_count = app_command_line_passes(app, passes);
    bool export_named = pass_count == 0 && app->argument_count >= 1 &&
                        shadertoy_is_export_path(app->arguments[0]);
    if (stored) app_print_restored(app, pass_count == 0 && !export_named);
    if (export_named) {
        // A Shadertoy export is the set-up; it is kept like one typed with the load command.
        ShadertoySetup setup = {};
        if (shadertoy_prepare(app->arguments[0], &setup)) {
            shadertoy_setup_take(app, &setup);
            settings_save(&app->settings);
            shadertoy_keep_sound_for_start(&setup);
            app->render_at_start = true;
        }
        shadertoy_setup_destroy(&setup);
        return true;
    }
    if (pass_count == 0) return true;
    app->render_at_start = true;
    return app_take_passes(app, passes, pass_count);
}

// The people's side of the terminal: lines only for them, and line editing with a history.
static void app_open_terminal(const App* app) {
    print_set_person(terminal_output_is_terminal());
    // The commands come from the script; a job takes none.
    if (app->options.script || app->options.frames) return;
    char history[4096];
    terminal_edit_lines(terminal_history_path(history, sizeof history) ? history : nullptr);
}

// The exit status of a run: with --script, 1 when a command or a capture failed.
static int app_exit_status(const App* app) {
    if (!app->options.script) return 0;
    return app->failures == 0 && app->capture.failures == 0 ? 0 : 1;
}

int startup_run(int32_t argument_count, char** arguments) {
    static App app; // the run's one record, kept off the stack: the reader thread never sees it
    app = App{};
    app.run_command = run_console_command;

    if (app_answer_request(argument_count, arguments)) return 0;
    // Options come first; the positional arguments keep their numbers after them.
    int32_t taken = command_line_options(argument_count, arguments, &app.options);
    if (taken < 0) return 2;
    if (app.options.join_output) return join_run(&app.options);
    if (!job_check_options(&app.options)) return 2;
    argument_count -= taken;
    arguments += taken;
    app.argument_count = argument_count;
    app.arguments = arguments;
    library_folders_apply(&app.options);
    terminal_open(argument_count >= 1 && strcmp(arguments[0], "noconsole") == 0);
    if (app.options.script && !console_use_script(app.options.script)) {
        print_message("Could not read script '%s'.\n", app.options.script);
        return 1;
    }
    app_open_terminal(&app);

    app.song = midi_song_none();
    if (argument_count >= 2) {
        uint32_t fixed_length_mask = 0;
        float fixed_length = 0.0f;
        midi_options_from_arguments(argument_count, arguments, &fixed_length_mask, &fixed_length);
        if (!midi_read(arguments[1], fixed_length_mask, fixed_length, &app.song)) {
            print_message("Failed to load midi file.\n");
            clock_sleep_ms(2500); // so the message can be read before the console goes
            return 1;
        }
    }

    // Saves cut short by a kill leave their temporary files; nothing else ever removes them.
    settings_remove_stale_temporaries(SETTINGS_FILE_NAME);
    if (!app_load_setup(&app)) return 2;
    if (app.options.frames) job_prepare(&app);

    if (app.options.headless) window_prefer_offscreen();
    SDL_Init(SDL_INIT_VIDEO);
    if (!window_create(&app.window, static_cast<uint32_t>(app.settings.window_width),
                       static_cast<uint32_t>(app.settings.window_height)))
        return app.job ? 1 : 0; // a job without a picture made no file
    // The window took the size cut down to the limit; the settings say so from now on.
    uint32_t size_limit = window_size_limit();
    if (settings_limit_window_size(&app.settings, size_limit))
        window_print_size_limited(size_limit);

    gl_setup(&app.window.shown_width, &app.window.shown_height);
    if (app.job && !job_apply_size(&app)) return 1;
    // Before the passes are built, so that their targets are made at the display's size.
    if (app.options.fullscreen) console_view_fullscreen(&app, app.options.fullscreen - 1);
    app_print_banner();
    if (!app.job) thread_start_detached(console_reader_thread);

    build_progress_install();
    shadertoy_start_sound(&app);
    app_choose_audio_source(&app);
    passes_build(&app);
    frame_block_init(&app);
    app.midi_player = midi_player_make();
    frame_midi_start(&app);
    live_commands_start(&app);
    int status = 0;
    if (app.job) {
        status = job_run(&app);
    } else {
        main_loop_run(&app);
        status = app_exit_status(&app);
    }

    app_shutdown(&app);
    return status;
}
