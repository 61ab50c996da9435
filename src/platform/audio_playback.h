// Playing samples through the default audio output device: the thin layer under live song
// playback. Samples are queued (32-bit float, two interleaved channels at 48000 Hz, the decoder's
// format) and the device plays them on its own; the caller asks how many are still waiting to
// know what is being heard. A table of operations, so that tests can script a device. Main thread
// only.
#pragma once

#include <cstdint>

struct AudioPlayback {
    const char* name; // backend name, for diagnostics
    void* context;    // backend state, owned by the backend, passed to every operation
    // Opens the default output for the decoder's format, paused. False when there is none.
    bool (*open)(void* context);
    // Queues `frames` frames of interleaved samples after those waiting.
    void (*queue)(void* context, const float* samples, uint32_t frames);
    // Frames queued and not yet heard: still waiting, plus what the device holds in its buffer.
    uint32_t (*pending)(void* context);
    // Pauses or resumes the device; the queue is kept.
    void (*pause)(void* context, bool paused);
    // Throws away every frame waiting.
    void (*clear)(void* context);
    // Closes the device. Harmless when nothing is open.
    void (*close)(void* context);
};

// SDL's audio output.
const AudioPlayback* audio_playback_default();
