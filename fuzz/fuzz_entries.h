// One entry function per fuzz target.
//
// Each fuzz/<name>_fuzz.cpp defines its entry and, unless GLIMMERBOX_FUZZ_REPLAY is defined, the
// libFuzzer hook that calls it. tests/unit/fuzz_replay_test.cpp includes the target sources with
// GLIMMERBOX_FUZZ_REPLAY defined and replays fuzz/seeds/<name>/ and fuzz/crashes/<name>/ through
// the same entries as ordinary tests. To add a target: declare its entry here, guard its hook,
// and add one line to the include list and the table in that test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int fuzz_json_entry(const uint8_t* data, size_t size);
int fuzz_settings_entry(const uint8_t* data, size_t size);
int fuzz_png_entry(const uint8_t* data, size_t size);
int fuzz_shader_program_entry(const uint8_t* data, size_t size);
int fuzz_midi_entry(const uint8_t* data, size_t size);
int fuzz_shader_source_entry(const uint8_t* data, size_t size);
int fuzz_console_entry(const uint8_t* data, size_t size);
int fuzz_shader_include_entry(const uint8_t* data, size_t size);
int fuzz_command_line_entry(const uint8_t* data, size_t size);

#ifdef GLIMMERBOX_FUZZ_REPLAY
// Recorded as a test failure by the replay test; the entry carries on.
void fuzz_check_failed(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) fuzz_check_failed(#condition, __FILE__, __LINE__);                       \
    } while (0)
#else
// A broken property is a finding: stop so that libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
#endif
