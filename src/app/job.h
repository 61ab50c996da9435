// A render job: `--frames A-B --output FILE` draws frames A to B into one file and ends, so that a
// long render can be split into parts that any machine draws and an engine such as GNU parallel
// or Slurm runs.
//
// Every input of a job follows the frame number alone (the frame block, MIDI, the song's spectrum,
// the clock and date of InputBlock), whatever machine draws it and whenever: a part's frames are
// the frames one long job would draw. Passes that read their own history are warmed up by drawing
// the frames before A without capturing them; a set-up without such passes starts at A at once.
#pragma once

#include "base/command_line.h"

#include <cstdint>

struct App;

// The date InputBlock carries at frame 0 of a job: midnight, 1 January 2000. A job's date is
// this plus frame / framerate seconds, the same on every machine.
inline constexpr int32_t JOB_DATE_YEAR = 2000;

// Checks the command line's job options before anything starts: --output, --crf and --size belong
// to --frames, which needs --output, whose name gives a format. False after one line.
bool job_check_options(const CommandLineOptions* options);

// Before the window is made: the job's settings for this run only (never saved): every frame is
// presented (delay 1) and, without a display, --size is the window's size.
void job_prepare(App* app);

// Once the window is made, before the passes are built: the picture takes --size when the window
// has another size (a window that is seen, or one cut down to the driver's limit). False, after
// one line, when the driver cannot draw that size: the job makes no file.
bool job_apply_size(App* app);

// After start-up: warms up, captures the range, waits for the file and returns the exit status:
// 0 only when every frame went into a complete file.
int job_run(App* app);
