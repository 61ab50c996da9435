// A song file decoded into raw samples by the ffmpeg program that captures already use: the child
// process writes 32-bit float little-endian samples, two interleaved channels at 48000 Hz, to a
// pipe that we read as it goes, so memory stays flat however long the song is.
//
// A backend is a table of operations over its own context, so that tests can script a decoder.
// Main thread only; no backend starts a thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t AUDIO_DECODER_RATE = 48000; // sample frames per second
inline constexpr uint32_t AUDIO_DECODER_CHANNELS = 2; // interleaved samples per frame
inline constexpr uint32_t AUDIO_DECODER_FRAME_BYTES = AUDIO_DECODER_CHANNELS * 4;

// read's result once the decoder's output has ended (the song is over, or decoding failed).
inline constexpr int64_t AUDIO_DECODER_END = -1;

// How a decoder ended, from finish.
enum AudioDecoderOutcome : uint8_t {
    AUDIO_DECODER_FINISHED = 0,    // the whole song was decoded
    AUDIO_DECODER_UNDECODABLE = 1, // the program could not read the file as audio
    AUDIO_DECODER_NO_AUDIO = 2,    // the file holds no audio stream
};

struct AudioDecoder {
    const char* name; // backend name, for diagnostics
    void* context;    // backend state, owned by the backend, passed to every operation
    // Starts decoding the file at `path` from sample frame `start_frame` on. False, with nothing
    // left running, when the program cannot be found or started.
    bool (*start)(void* context, const char* path, int64_t start_frame);
    // Reads up to `size` bytes of samples, waiting at most `wait_ms` for the first. Returns the
    // byte count (not always whole frames), 0 when none came in time, or AUDIO_DECODER_END.
    int64_t (*read)(void* context, void* bytes, size_t size, int32_t wait_ms);
    // After read gave AUDIO_DECODER_END: waits for the program to exit and says why it ended.
    AudioDecoderOutcome (*finish)(void* context);
    // Ends the program now, whatever it is doing. Harmless when nothing runs.
    void (*stop)(void* context);
};

// The ffmpeg program behind the table above, run as a helper process, one decoder at a time.
const AudioDecoder* audio_decoder_default();

// Picks the outcome from what the program wrote to its error output and its exit status.
AudioDecoderOutcome audio_decoder_outcome(const char* errors, int32_t exit_status);

// The program's argument words for decoding `path` from `start_frame` on: the words are written
// zero-terminated into `storage` (`capacity` bytes) and pointed at from `words` (room for 24
// with the closing null). Returns the word count, or -1 when they do not fit.
int32_t audio_decoder_arguments(const char* program, const char* path, int64_t start_frame,
                                char* storage, size_t capacity, char** words);
