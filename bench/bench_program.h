// What the benchmarks that drive the real binary share: a running program in a folder of its own,
// a command sent to it, and the time since a start.
#pragma once

#include "support/process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A running binary in a folder of its own.
struct BenchProgram {
    TempDir dir;
    std::unique_ptr<ChildProcess> process;
};

// Sends a console line and waits for `expected` in what the program prints.
inline bool bench_command(BenchProgram* program, const std::string& line,
                          const std::string& expected) {
    program->process->send(line);
    return program->process->wait_for(expected);
}

// This process's memory from /proc/self/status in KiB: `field` "VmRSS:" for the resident size now,
// "VmHWM:" for the highest it reached. -1 when it cannot be read.
inline long resident_kib(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status))
        if (strncmp(line, field, length) == 0) value = atol(line + length);
    fclose(status);
    return value;
}
