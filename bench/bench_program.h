// What the benchmarks that drive the real binary share: a running program in a folder of its own,
// a command sent to it, and the time since a start.
#pragma once

#include "support/process.h"
#include "support/temp_dir.h"

#include <chrono>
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
