// Loopback capture of the default audio output: the thin layer under audio capture.
//
// A backend is a table of operations over its own context. The capture logic calls them in this
// order: open (reach the default output and read its mix format), initialize (make the stream,
// report its buffer size), start, then once per rendered frame get_packet and release_packet.
// Every operation but release_packet returns false on failure. Nothing is ever stopped: the stream
// lives until the process ends. Main thread only; no backend starts a thread.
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
    bool (*open)(void* context, AudioMixFormat* format);
    // Makes the loopback stream in that format (20 ms buffer) and reports its size in frames.
    bool (*initialize)(void* context, const AudioMixFormat* format, uint32_t* buffer_frames);
    // Starts the stream.
    bool (*start)(void* context);
    // Takes the next waiting packet, without waiting; false on failure.
    bool (*get_packet)(void* context, AudioPacket* packet);
    // Gives the packet back; `frames` is what get_packet reported (0 after a failure).
    void (*release_packet)(void* context, uint32_t frames);
};

// The platform's backend: PulseAudio where it was built in, else one whose open always fails.
const AudioLoopback* audio_loopback_default();
