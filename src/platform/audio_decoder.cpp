#include "platform/audio_decoder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

AudioDecoderOutcome audio_decoder_outcome(const char* errors, int32_t exit_status) {
    // ffmpeg says so in one of these words when the file has streams but no audio among them, or
    // no stream at all.
    if (strstr(errors, "matches no streams") || strstr(errors, "does not contain any stream"))
        return AUDIO_DECODER_NO_AUDIO;
    return exit_status == 0 ? AUDIO_DECODER_FINISHED : AUDIO_DECODER_UNDECODABLE;
}

int32_t audio_decoder_arguments(const char* program, const char* path, int64_t start_frame,
                                char* storage, size_t capacity, char** words) {
    char start[48];
    // Microseconds are what ffmpeg reads; one is well under a sample at 48000 Hz.
    snprintf(start, sizeof start, "%" PRId64 ".%06" PRId64 "", start_frame / AUDIO_DECODER_RATE,
             (start_frame % AUDIO_DECODER_RATE) * 1000000 / AUDIO_DECODER_RATE);
    char rate[16];
    snprintf(rate, sizeof rate, "%u", AUDIO_DECODER_RATE);
    char channels[16];
    snprintf(channels, sizeof channels, "%u", AUDIO_DECODER_CHANNELS);
    const char* list[] = {program, "-nostdin",  "-hide_banner", "-loglevel", "error", "-ss",
                          start,   "-i",        path,           "-map",      "0:a:0", "-vn",
                          "-ac",   channels,    "-ar",          rate,        "-f",    "f32le",
                          "-c:a",  "pcm_f32le", "pipe:1"};
    size_t used = 0;
    int32_t count = 0;
    for (const char* word : list) {
        // Decoding from the beginning needs no seek at all.
        if (start_frame <= 0 && (strcmp(word, "-ss") == 0 || word == start)) continue;
        size_t length = strlen(word) + 1;
        if (used + length > capacity) return -1;
        memcpy(storage + used, word, length);
        words[count++] = storage + used;
        used += length;
    }
    words[count] = nullptr;
    return count;
}
