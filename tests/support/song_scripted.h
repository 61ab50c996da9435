// A decoder and an output device that play back a script, for testing the song source without
// ffmpeg or an audio system. Put `&decoder.ops` into SongSource::decoder and `&device.ops` into
// SongSource::device before the first use.
#pragma once

#include "platform/audio_decoder.h"
#include "platform/audio_playback.h"

#include <cstdint>
#include <vector>

struct ScriptedDecoder {
    AudioDecoder ops;           // the table to hand to SongSource; context is this
    std::vector<float> samples; // the song: interleaved stereo frames at 48000 Hz
    size_t piece_bytes = 1000;  // bytes one read gives at most (not a whole number of frames)
    int silent_reads = 0;       // short reads (live frames) still to give nothing before samples
    bool stuck = false;         // every read gives nothing, however long it may wait
    bool fail_start = false;    // start fails, as without ffmpeg
    AudioDecoderOutcome outcome = AUDIO_DECODER_FINISHED; // what finish reports
    std::vector<int64_t> starts; // the start frame of every start, in order
    size_t position = 0;         // next byte of the song the running decoder gives
    bool running = false;        // started and not stopped or finished
    int finishes = 0;            // finish calls

    ScriptedDecoder();
    ScriptedDecoder(const ScriptedDecoder&) = delete;
    ScriptedDecoder& operator=(const ScriptedDecoder&) = delete;
};

struct ScriptedDevice {
    AudioPlayback ops;         // the table to hand to SongSource; context is this
    bool fail_open = false;    // open fails, as without an output device
    bool open = false;         // opened and not closed
    bool paused = true;        // the device's pause state
    std::vector<float> queued; // every sample queued since the last clear
    uint32_t played = 0;       // frames of `queued` counted as heard; the test moves it on
    int clears = 0;            // clear calls

    ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;
};

// A tone burst of a song made for the tests.
struct ToneBurst {
    double start;     // seconds from the song's start
    double seconds;   // length
    double frequency; // Hz
};

// The song's mono samples at `rate`: each burst a sine of amplitude 0.5 that starts at phase 0,
// with 2 ms of noise of amplitude 0.5 at its start (a sharp mark for cross-correlation); silence
// elsewhere.
std::vector<float> song_render(const std::vector<ToneBurst>& bursts, double total_seconds,
                               uint32_t rate);

// Writes mono samples as a 32-bit float WAV file with `channels` equal channels.
bool song_write_wav(const char* path, const std::vector<float>& mono, uint32_t rate,
                    uint16_t channels);
