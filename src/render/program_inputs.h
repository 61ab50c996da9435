// What a linked program reads from outside: its samplers and its uniform blocks, by name.
#pragma once

#include <cstdint>

enum ProgramInputKind {
    PROGRAM_INPUT_SAMPLER, // a sampler uniform (a texture to bind)
    PROGRAM_INPUT_BLOCK,   // a uniform block (a range of the uniform pool to bind)
};

// Calls `visit` for each active sampler and uniform block of `program`, samplers first, in the
// driver's order. Names are as the shader declares them (an array's "[0]" left off). Needs the
// current context.
void program_inputs_each(uint32_t program,
                         void (*visit)(void* context, ProgramInputKind kind, const char* name),
                         void* context);
