#include "platform/encoder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Moves a descriptor above the standard streams, so that dup2 onto descriptor 0 in the child
// always makes a fresh descriptor (which clears close-on-exec).
static int encoder_lift_descriptor(int fd) {
    if (fd > 2) return fd;
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return lifted;
}

bool encoder_start(Encoder* encoder, const char* command_line) {
    encoder->running = 0;
    size_t length = strlen(command_line);
    char* storage = static_cast<char*>(malloc(length + 1));
    int32_t max_words = int32_t(length / 2 + 1);
    char** words = static_cast<char**>(malloc(sizeof(char*) * (size_t(max_words) + 1)));
    int32_t word_count =
        storage && words ? encoder_split_command_line(command_line, storage, words, max_words) : -1;
    if (word_count <= 0) {
        free(words);
        free(storage);
        return false;
    }
    words[word_count] = nullptr;

    // A frame written to an encoder that has died must fail the write, not kill us.
    signal(SIGPIPE, SIG_IGN);

    int ends[2];
    bool ok = pipe2(ends, O_CLOEXEC) == 0;
    if (ok) {
        ends[0] = encoder_lift_descriptor(ends[0]);
        ends[1] = encoder_lift_descriptor(ends[1]);
        ok = ends[0] >= 0 && ends[1] >= 0;
        if (!ok) {
            if (ends[0] >= 0) close(ends[0]);
            if (ends[1] >= 0) close(ends[1]);
        }
    }
#ifdef F_SETPIPE_SZ
    // A frame is megabytes: a larger pipe means fewer wake-ups per frame. Failure is harmless.
    if (ok) fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
#endif

    pid_t pid = -1;
    if (ok) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
        posix_spawnattr_init(&attributes);
        // The encoder itself gets the default SIGPIPE behaviour back.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // glibc reports a program that cannot be found or executed as the result of this call.
        ok = posix_spawnp(&pid, words[0], &actions, &attributes, words, environ) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[0]);
        if (!ok) close(ends[1]);
    }
    free(words);
    free(storage);
    if (!ok) return false;

    encoder->process = int32_t(pid);
    encoder->input = ends[1];
    encoder->running = 1;
    return true;
}

bool encoder_write(Encoder* encoder, const void* bytes, size_t size) {
    if (!encoder->running) return false;
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t written = write(encoder->input, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        size -= size_t(written);
    }
    return true;
}

int encoder_close(Encoder* encoder) {
    if (!encoder->running) return -1;
    encoder->running = 0;
    close(encoder->input);
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_t(encoder->process), &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
