// Glimmerbox: a live viewer for GPU shaders.
#include "app/startup.h"
#include "base/command_line.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Where the system keeps the command line whole, it is split by Glimmerbox's own rules.
    if (const char* line = process_command_line()) {
        char** arguments = nullptr;
        int32_t count = split_command_line(line, &arguments);
        return startup_run(count, arguments);
    }
    // argv[1] is argument 0 ("noconsole"), argv[2] the MIDI file, and so on.
    return startup_run(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
}
