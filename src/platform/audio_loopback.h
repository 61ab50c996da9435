// Loopback capture of the default audio output: the thin layer under audio capture.
//
// A backend is a table of operations over its own context. The capture logic calls them in this
// order: open (reach the default output and read its mix format), initialize (make the stream,
// report its buffer size), start, then once per rendered frame get_packet, release_packet and
// status. When status reports the stream lost or the default output changed, the logic calls
// close and begins again with open. open, initialize and start may wait for the audio system at
// most `wait_ms` each; when the answer has not come by then they return AUDIO_STEP_PENDING and
// are called again with the same arguments to go on (a wait of 0 never blocks). Main thread only;
// no backend starts a thread.
#pragma once

#include <cstdint>

inline constexpr uint16_t AUDIO_FORMAT_PCM = 1;             // integer samples
inline constexpr uint16_t AUDIO_FORMAT_IEEE_FLOAT = 3;      // float samples
inline constexpr uint16_t AUDIO_FORMAT_EXTENSIBLE = 0xFFFE; // the sub-format says which

// The sub-format of an extensible mix format.
enum AudioSubFormat : uint8_t {
    AUDIO_SUBFORMAT_NONE = 0,       // not an extensible format
    AUDIO_SUBFORMAT_PCM = 1,        // integer samples
    AUDIO_SUBFORMAT_IEEE_FLOAT = 2, // float samples
    AUDIO_SUBFORMAT_OTHER = 3,      // anything else (not usable)
};

// What the default output mixes in; every packet holds interleaved frames of this format.
struct AudioMixFormat {
    uint16_t format_tag;      // AUDIO_FORMAT_*, or any other value from the device
    uint16_t channels;        // samples per frame
    uint32_t sample_rate;     // frames per second
    uint16_t bits_per_sample; // bits of one sample
    uint8_t sub_format;       // AudioSubFormat; meaningful for AUDIO_FORMAT_EXTENSIBLE only
};

// What a step that talks to the audio system came to.
enum AudioStep : uint8_t {
    AUDIO_STEP_DONE = 0,    // finished
    AUDIO_STEP_PENDING = 1, // the audio system has not answered yet; call again to go on
    AUDIO_STEP_FAILED = 2,  // failed; the backend has let go of what the attempt had made
};

// How the running stream fares.
enum AudioStreamStatus : uint8_t {
    AUDIO_STREAM_OK = 0,    // capturing
    AUDIO_STREAM_LOST = 1,  // the stream or its connection failed (server gone, device removed)
    AUDIO_STREAM_MOVED = 2, // the default output changed; the stream still hears the old one
};

// One packet of captured audio, valid from get_packet until release_packet.
struct AudioPacket {
    const void* data; // interleaved frames, owned by the backend; not to be read when silent
    uint32_t frames;  // frames in the packet; 0 when nothing is waiting
    bool silent;      // the packet stands for silence
};

struct AudioLoopback {
    const char* name; // backend name, for diagnostics
    void* context;    // backend state, owned by the backend, passed to every operation
    // Reaches the default output and reports its mix format.
    AudioStep (*open)(void* context, AudioMixFormat* format, int32_t wait_ms);
    // Makes the loopback stream in that format (20 ms buffer) and reports its size in frames.
    AudioStep (*initialize)(void* context, const AudioMixFormat* format, uint32_t* buffer_frames,
                            int32_t wait_ms);
    // Starts the stream.
    AudioStep (*start)(void* context, int32_t wait_ms);
    // Takes the next waiting packet, without waiting; false on failure.
    bool (*get_packet)(void* context, AudioPacket* packet);
    // Gives the packet back; `frames` is what get_packet reported (0 after a failure).
    void (*release_packet)(void* context, uint32_t frames);
    // Whether the stream still captures the default output, without waiting.
    AudioStreamStatus (*status)(void* context);
    // Lets go of the stream and the connection (also of an attempt left pending), so that the
    // next open starts afresh. Harmless when nothing is open.
    void (*close)(void* context);
};

// The platform's backend: PulseAudio where it was built in, else one whose open always fails.
const AudioLoopback* audio_loopback_default();
