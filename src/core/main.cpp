// Glimmerbox: a live viewer for GPU shaders.
#include "core/startup.h"

int main(int argc, char** argv) {
    // argv[1] is argument 0 ("noconsole"), argv[2] the MIDI file, and so on.
    return startup_run(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
}
