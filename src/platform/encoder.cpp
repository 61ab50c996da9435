#include "platform/encoder.h"

#include <cstring>

int32_t encoder_split_command_line(const char* command_line, char* storage, char** words,
                                   int32_t max_words) {
    int32_t count = 0;
    const char* in = command_line;
    char* out = storage;
    for (;;) {
        while (*in == ' ' || *in == '\t' || *in == '\n')
            ++in;
        if (*in == '\0') return count;
        if (count == max_words) return -1;
        words[count++] = out;
        // One word: runs until an unquoted blank. Quotes only group; they never end the word.
        while (*in != '\0' && *in != ' ' && *in != '\t' && *in != '\n') {
            char c = *in++;
            if (c == '\\') {
                if (*in == '\0') return -1;
                *out++ = *in++;
            } else if (c == '\'') {
                while (*in != '\'') {
                    if (*in == '\0') return -1;
                    *out++ = *in++;
                }
                ++in;
            } else if (c == '"') {
                while (*in != '"') {
                    if (*in == '\0') return -1;
                    // Inside double quotes a backslash keeps only these characters.
                    if (*in == '\\' && in[1] != '\0' && strchr("\"\\$`", in[1])) ++in;
                    *out++ = *in++;
                }
                ++in;
            } else {
                *out++ = c;
            }
        }
        *out++ = '\0';
    }
}

// The same on every system: end the input, give the encoder its time, then stop it.
int32_t encoder_close(Encoder* encoder, int32_t wait_ms) {
    if (!encoder->running) return ENCODER_NOT_RUNNING;
    encoder_end_input(encoder);
    int32_t result = encoder_wait(encoder, wait_ms);
    return result == ENCODER_STILL_RUNNING ? encoder_stop(encoder) : result;
}
