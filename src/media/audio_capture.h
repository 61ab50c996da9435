// Audio loopback capture: what the computer plays, mixed down and cut into 20 ms chunks that
// the spectrum turns into AudioBlock.
//
// Capture starts lazily, the first time a pass whose program declares AudioBlock is drawn, and
// then takes one packet per rendered frame however many passes use the block. A failed start
// leaves that pass without the block; other passes that declare it try again when drawn.
//
// Once started, capture never gives up. When the stream or its connection fails (the audio server
// restarts, the device goes away) one line is printed, the block decays as on silence, and a new
// stream is made in the background: an attempt at most every AUDIO_CAPTURE_RETRY_MS, each
// advanced a little per frame without waiting, so the frame is never held up and the spectrum
// comes back by itself. When the default output changes, capture moves to the new one the same
// way, at once and without a message.
#pragma once

#include "core/dynarray.h"
#include "media/spectrum.h"
#include "platform/audio_loopback.h"
#include "render/uniform_pool.h"

#include <cstdint>

// A pass's audio_block_index when the program has no AudioBlock (GL_INVALID_INDEX).
inline constexpr uint32_t AUDIO_CAPTURE_NO_BLOCK = 0xFFFFFFFFu;

// How long a start attempt may wait for the audio system, and how far apart the attempts to get
// a lost stream back begin.
inline constexpr int32_t AUDIO_CAPTURE_WAIT_MS = 2000;
inline constexpr int32_t AUDIO_CAPTURE_RETRY_MS = 2000;

// The step an attempt to make a stream is at.
enum AudioAttemptPhase : uint8_t {
    AUDIO_ATTEMPT_NONE = 0, // no attempt running
    AUDIO_ATTEMPT_OPEN = 1,
    AUDIO_ATTEMPT_INITIALIZE = 2,
    AUDIO_ATTEMPT_START = 3,
};

// One for the run. All zeros is the valid state before capture starts.
struct AudioCapture {
    bool ready;                // started; false before and after every failed start
    bool float_samples;        // 32-bit float samples; false: 16-bit signed integers
    uint16_t channels;         // interleaved samples per frame, from the mix format
    uint32_t sample_rate;      // frames per second, from the mix format
    uint32_t buffer_frames;    // size of the loopback buffer in frames
    uint32_t chunk_length;     // samples per chunk: sample_rate / 50 (at least 1)
    DynArray chunk;            // float; chunk_length mixed samples; allocated at start, owned
    uint32_t chunk_fill;       // samples already in chunk
    bool processed_this_frame; // a pass declaring AudioBlock was handled in the current frame
    Spectrum spectrum;         // the AudioBlock copy and its transform scratch
    UniformRange block_range;  // AudioBlock's 1024 bytes in the uniform pool; valid when ready
    // Getting a stream back. `ready` stays true meanwhile, so passes keep the block bound.
    bool reconnecting;              // the stream is closed; attempts run until a new one captures
    bool loss_reported;             // the outage's one line is printed; the block decays per frame
    uint8_t attempt_phase;          // AudioAttemptPhase of the running attempt
    int64_t attempt_ms;             // when the running attempt was due, or when the next one is
    AudioMixFormat attempt_format;  // what the running attempt's open reported
    uint32_t attempt_buffer_frames; // what the running attempt's initialize reported
    // The capture layer. Null: audio_capture_start takes audio_loopback_default(); tests set a
    // scripted one before the first start.
    const AudioLoopback* loopback;
    // The two GL steps, replaceable so that the logic runs without a context. Null means
    // uniform_pool_alloc and spectrum_upload.
    UniformRange (*alloc_block)(uint32_t bytes);
    void (*upload_block)(UniformRange range, const Spectrum* spectrum);
    int64_t (*now_ms)(); // the clock for the attempts; null means clock_now_ms
};

// Which kind of samples a mix format carries. Returns false for a format that cannot be used:
// PCM must be 16-bit, float 32-bit; an extensible format says which by its sub-format.
bool audio_capture_check_format(const AudioMixFormat* format, bool* float_samples);

// Starts capture: opens the default output's loopback stream, checks its mix format, makes the
// chunk, zeroes the block copy and takes the block's range. Prints what it does. On failure
// `ready` stays false and the caller may try again later.
bool audio_capture_start(AudioCapture* capture);

// Takes one packet and feeds every chunk that fills up to the spectrum, uploading the block after
// each change. A silent packet halves the block and throws away the partial chunk. Then asks the
// layer how the stream fares and starts over when it is lost or the default output moved; while
// no stream runs, advances the attempt to make one instead (and the block decays once the loss
// has been reported).
void audio_capture_frame(AudioCapture* capture);

// The pass loop's call for a pass about to be drawn. Starts capture on first use and runs the
// capture step at most once per frame. Returns whether AudioBlock is to be bound for this pass
// (to block_range). A pass whose program has no AudioBlock returns false at once; a failed start
// sets the pass's index to AUDIO_CAPTURE_NO_BLOCK so that the pass stops asking.
bool audio_capture_for_pass(AudioCapture* capture, uint32_t* audio_block_index);

// Clears processed_this_frame; called after every rendered frame.
void audio_capture_end_frame(AudioCapture* capture);

// Frees the chunk and the spectrum's scratch. The stream is left running.
void audio_capture_release(AudioCapture* capture);
