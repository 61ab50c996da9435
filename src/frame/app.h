// The application record: every subsystem's state for the whole run.
//
// One App lives in start-up (app/startup.cpp) for the whole run. Subsystem functions take the
// parts they need; the frame (passes, reload), the pass list (pass_list_of gathers its lists), the
// main loop, the command interpreter and start-up and shutdown see the whole record. It sits in
// frame/ because the frame is the lowest layer that reads the whole of it, and everything it holds
// comes from frame/ or below. This header holds the record only.
#pragma once

#include "base/command_line.h"
#include "formats/json.h"
#include "formats/midi.h"
#include "formats/settings.h"
#include "frame/audio_capture.h"
#include "frame/capture.h"
#include "frame/feedback.h"
#include "frame/frame_block.h"
#include "frame/input_block.h"
#include "frame/live_textures.h"
#include "frame/live_state.h"
#include "frame/midi_device.h"
#include "frame/midi_live.h"
#include "frame/midi_player.h"
#include "frame/pacing.h"
#include "frame/reload_watch.h"
#include "frame/song_source.h"
#include "render/render_target.h"
#include "render/uniform_pool.h"
#include "render/window.h"

#include <cstdint>

// Whose block the AudioBlock range holds, so that a change of source uploads the other's at once.
enum AudioRangeSource : uint8_t {
    AUDIO_RANGE_LOOPBACK = 0, // the loopback's (or nothing yet)
    AUDIO_RANGE_SONG = 1,     // the song source's
};

struct App {
    int32_t argument_count; // arguments after the program's own name
    char** arguments; // argument 0 "noconsole", 1 MIDI file, 2 and 3 MIDI options, 4 start frame
    CommandLineOptions options; // the options before the arguments (--pass, --script, ...)

    Settings settings;           // the persisted set-up
    AppWindow window;            // the window and GL context
    MainLoop loop;               // pacing and render state
    GlimmerboxBlock frame_block; // the frame uniforms; frame_block.frame is the frame counter
    UniformRange frame_range;    // pool range of the frame uniforms, from frame_block_init
    InputState input;            // InputBlock's values and what they remember between frames
    UniformRange input_range;    // pool range of InputBlock; taken when a pass first reads it
    LiveTextures live_textures;  // the keyboard and audio textures, for the passes that read them

    DynArray passes;            // Pass, pass i drawn i-th
    DynArray shader_path_list;  // byte strings, one path per pass
    DynArray render_targets;    // RenderTarget, entries 2i and 2i+1 belong to pass i
    uint32_t sampled_mask;      // bit i: some program samples "Buffer<i>"; only ever gains bits
    RenderTarget picture;       // the last pass's picture while it is not the window's size (a
                                // canvas size is set): drawn off screen, shown scaled; else unmade
    JsonValue options_document; // root object; member i holds the options of pass i

    CaptureState capture;     // still or video capture in progress
    AudioCapture audio;       // loopback capture, started for the first pass that reads AudioBlock
    SongSource song_source;   // a song file in place of the loopback, when chosen
    UniformRange audio_range; // pool range of AudioBlock; taken when either source first serves it
    uint8_t audio_range_source; // AudioRangeSource: whose block was last uploaded there
    MidiSong song;              // the MIDI file of argument 1; plays when its runtime is above -0.5
    MidiPlayer midi_player;     // the notes sounding at the current frame, for MidiBlock
    UniformRange midi_range;    // pool range of MidiBlock; taken at start-up when the song plays,
                                // or when live MIDI first comes
    MidiDevice midi_device;     // the MIDI input port chosen, followed while it comes and goes
    MidiLive midi_live;         // notes and controllers played live (or replayed)
    UniformRange midi_control_range; // pool range of MidiControlBlock; taken when live MIDI comes
    LiveInput live;             // OSC listening, the recording being made, the replay being fed
    Reload reload;              // files watched for reload on save, from the main loop's start
    Feedback feedback;        // the frame rate shown in the title, a capture's status line

    bool render_at_start; // the command line named the passes: rendering starts at once
    bool job;             // a --frames job: every input follows the frame clock, live or not
    bool export_canvas;   // an export draws at a size of its own until its frames are read
    uint32_t failures;    // console commands that failed (with --script: the exit status)

    // Runs one console line on the main thread; the line may be modified.
    void (*run_command)(App* app, char* line);
};
