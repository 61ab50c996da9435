/*
 * Runs ffmpeg directly with posix_spawnp: its input comes from /dev/null, and its output and error
 * output go to two close-on-exec pipes that are read without blocking. Read waits on both pipes
 * within one time bound and keeps the first 1023 bytes of error text. Finish reaps the child,
 * drains the rest of that text with blocking reads, closes the pipes and picks the outcome. Start
 * always stops the previous child, and stop kills it with SIGKILL and reaps it. The one static
 * record means one decoder at a time.
 */
#include "platform/audio_decoder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The one decoder of the default table.
struct PosixDecoder {
    pid_t process;    // the ffmpeg child; -1 when none runs
    int output;       // the pipe of its standard output; -1 when closed
    int errors;       // the pipe of its error output; -1 when closed
    char said[1024];  // the start of what it wrote to its error output, zero-terminated
    size_t said_size; // bytes in said
};
// Starts with no child and both pipes closed, so a first read gives AUDIO_DECODER_END and a first
// stop does nothing.
static PosixDecoder posix_decoder = {-1, -1, -1, {}, 0};

static void posix_decoder_close_pipes(PosixDecoder* decoder) {
    if (decoder->output >= 0) close(decoder->output);
    if (decoder->errors >= 0) close(decoder->errors);
    decoder->output = -1;
    decoder->errors = -1;
}

// Keeps what the program says (the first kilobyte is where the reason is); never waits.
static void posix_decoder_drain_errors(PosixDecoder* decoder) {
    while (decoder->errors >= 0) {
        char piece[512];
        // Reading goes on after said is full, with `take` falling to 0, so the pipe keeps emptying
        // and the child is not held up writing to it.
        ssize_t got = read(decoder->errors, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // EAGAIN keeps the pipe open for later; end of file or any other error closes it, so
            // later polls leave it out.
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(decoder->errors);
                decoder->errors = -1;
            }
            return;
        }
        size_t room = sizeof decoder->said - 1 - decoder->said_size;
        size_t take = size_t(got) < room ? size_t(got) : room;
        memcpy(decoder->said + decoder->said_size, piece, take);
        decoder->said_size += take;
        decoder->said[decoder->said_size] = '\0';
    }
}

static void posix_decoder_stop(void* context) {
    PosixDecoder* decoder = static_cast<PosixDecoder*>(context);
    posix_decoder_close_pipes(decoder);
    if (decoder->process > 0) {
        kill(decoder->process, SIGKILL);
        int status = 0;
        // Reaping after the kill leaves no zombie; a wait cut short by a signal is tried again.
        while (waitpid(decoder->process, &status, 0) < 0 && errno == EINTR) {
        }
    }
    decoder->process = -1;
}

static bool posix_decoder_start(void* context, const char* path, int64_t start_frame) {
    PosixDecoder* decoder = static_cast<PosixDecoder*>(context);
    posix_decoder_stop(decoder);
    // Cleared so that a previous run's error text cannot decide the new run's outcome.
    decoder->said[0] = '\0';
    decoder->said_size = 0;
    char storage[8192];
    char* words[24];
    if (audio_decoder_arguments("ffmpeg", path, start_frame, storage, sizeof storage, words) < 0)
        return false;

    int output[2], errors[2];
    // O_CLOEXEC keeps these ends out of the child, except the copies dup2 puts on descriptors 1
    // and 2, which are not close-on-exec.
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    pid_t pid = -1;
    bool ok = posix_spawnp(&pid, words[0], &actions, nullptr, words, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends are closed, so when the child exits, read sees end of file instead
    // of waiting forever.
    close(output[1]);
    close(errors[1]);
    if (!ok) {
        close(output[0]);
        close(errors[0]);
        return false;
    }
    // Non-blocking, so read returns EAGAIN at once and poll alone keeps the wait bound.
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    decoder->process = pid;
    decoder->output = output[0];
    decoder->errors = errors[0];
    return true;
}

static int64_t posix_decoder_read(void* context, void* bytes, size_t size, int32_t wait_ms) {
    PosixDecoder* decoder = static_cast<PosixDecoder*>(context);
    if (decoder->output < 0) return AUDIO_DECODER_END;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        posix_decoder_drain_errors(decoder);
        ssize_t got = read(decoder->output, bytes, size);
        if (got > 0) return int64_t(got);
        if (got == 0) {
            close(decoder->output);
            decoder->output = -1;
            return AUDIO_DECODER_END;
        }
        if (errno == EINTR) continue;
        // Any other read error counts as the end of the output.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AUDIO_DECODER_END;
        // The error output may speak meanwhile: the wait goes on within the same bound.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds and nanoseconds are subtracted separately: from 1.900 s to 2.100 s gives
        // 1000 + (100 - 900) = 200 ms.
        int64_t waited = int64_t(now.tv_sec - start.tv_sec) * 1000 +
                         (int64_t(now.tv_nsec) - int64_t(start.tv_nsec)) / 1000000;
        // With wait_ms 0, this returns right after one read that found nothing.
        if (waited >= wait_ms) return 0;
        pollfd ready[2] = {{decoder->output, POLLIN, 0}, {decoder->errors, POLLIN, 0}};
        // Polling the error pipe too lets error text be drained while waiting. A poll that times
        // out loops back, and the bound check above then returns 0.
        int polled = poll(ready, decoder->errors >= 0 ? 2 : 1, int(wait_ms - waited));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return 0;
    }
}

static AudioDecoderOutcome posix_decoder_finish(void* context) {
    PosixDecoder* decoder = static_cast<PosixDecoder*>(context);
    int status = 0;
    if (decoder->process > 0) {
        while (waitpid(decoder->process, &status, 0) < 0 && errno == EINTR) {
        }
    }
    decoder->process = -1;
    // The program has exited: what it wrote is all in the pipe now.
    if (decoder->errors >= 0) fcntl(decoder->errors, F_SETFL, 0);
    posix_decoder_drain_errors(decoder);
    posix_decoder_close_pipes(decoder);
    // A child ended by a signal counts as status 128, which is undecodable unless the no-audio
    // words appeared.
    int32_t exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return audio_decoder_outcome(decoder->said, exit_status);
}

const AudioDecoder* audio_decoder_default() {
    static const AudioDecoder table = {
        "ffmpeg",           &posix_decoder,       posix_decoder_start,
        posix_decoder_read, posix_decoder_finish, posix_decoder_stop};
    return &table;
}
