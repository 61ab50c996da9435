/*
 * Builds the ffmpeg argument words for decoding a song from a given sample frame, picks how a run
 * ended from its error text and exit status, and puts one helper-process child behind the default
 * decoder table. The table's start stops any running child before it builds the words and starts a
 * new one. Read turns the helper's end into AUDIO_DECODER_END, and finish waits for the exit,
 * picks the outcome from what the child said, then stops it. One static record holds the child, so
 * one decoder runs at a time.
 */
#include "platform/audio_decoder.h"

#include "platform/helper_process.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

AudioDecoderOutcome audio_decoder_outcome(const char* errors, int32_t exit_status) {
    // ffmpeg says so in one of these words when the file has streams but no audio among them, or
    // no stream at all.
    if (strstr(errors, "matches no streams") || strstr(errors, "does not contain any stream"))
        return AUDIO_DECODER_NO_AUDIO;
    // Without either phrase, any nonzero status counts as undecodable, whatever the text says.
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
    // Twenty-one words; with the seek dropped there are nineteen, and either way they fit in 24
    // slots with the closing null.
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
        // A path too long for `storage` fails here, before anything is written past it.
        if (used + length > capacity) return -1;
        memcpy(storage + used, word, length);
        words[count++] = storage + used;
        used += length;
    }
    words[count] = nullptr;
    return count;
}

// ---- The default decoder: ffmpeg as a helper process
// ---------------------------------------------

// The one decoder of the default table: the running program, if any.
struct ProcessDecoder {
    HelperProcess* child; // null when none runs
};
static ProcessDecoder process_decoder = {};

static void process_decoder_stop(void* context) {
    ProcessDecoder* decoder = static_cast<ProcessDecoder*>(context);
    helper_process_stop(decoder->child);
    decoder->child = nullptr;
}

static bool process_decoder_start(void* context, const char* path, int64_t start_frame) {
    ProcessDecoder* decoder = static_cast<ProcessDecoder*>(context);
    // Any earlier child is stopped first, so a restart at a new frame never leaves two running.
    process_decoder_stop(decoder);
    char storage[8192];
    char* words[24];
    if (audio_decoder_arguments("ffmpeg", path, start_frame, storage, sizeof storage, words) < 0)
        return false;
    decoder->child = helper_process_start(words);
    return decoder->child != nullptr;
}

static int64_t process_decoder_read(void* context, void* bytes, size_t size, int32_t wait_ms) {
    ProcessDecoder* decoder = static_cast<ProcessDecoder*>(context);
    if (!decoder->child) return AUDIO_DECODER_END;
    int64_t got = helper_process_read(decoder->child, bytes, size, wait_ms);
    return got == HELPER_PROCESS_END ? AUDIO_DECODER_END : got;
}

static AudioDecoderOutcome process_decoder_finish(void* context) {
    ProcessDecoder* decoder = static_cast<ProcessDecoder*>(context);
    // With no child, this is the outcome for empty text and status 0, which is
    // AUDIO_DECODER_FINISHED.
    if (!decoder->child) return audio_decoder_outcome("", 0);
    int32_t status = helper_process_finish(decoder->child);
    AudioDecoderOutcome outcome =
        audio_decoder_outcome(helper_process_said(decoder->child), status);
    // The child is stopped only after its error text has been read for the outcome.
    process_decoder_stop(decoder);
    return outcome;
}

const AudioDecoder* audio_decoder_default() {
    static const AudioDecoder table = {"ffmpeg",
                                       &process_decoder,
                                       process_decoder_start,
                                       process_decoder_read,
                                       process_decoder_finish,
                                       process_decoder_stop};
    return &table;
}
