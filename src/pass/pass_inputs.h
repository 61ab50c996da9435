// What binds each input of a pass's program: the frame, audio and MIDI blocks, the "Buffer<i>"
// outputs of the passes, and the pass's options (textures, blocks of numbers, a material). A
// sampler or block that nothing binds is named for a person at load, with how to bind it.
#pragma once

#include "base/dynarray.h"
#include "formats/json.h"
#include "pass/pass.h"
#include "render/program_inputs.h"

#include <cstdint>

// What binds input `name` of a pass whose options are `pass_options` (null: none), written into
// `text` for a person ("the frame uniforms", "'checker.png'", ...). "Buffer<i>" is the output of
// pass i, bound when i is below `pass_count` (UINT32_MAX: take every such pass as there). Returns
// false, with how to bind it in `text`, when nothing binds it. "iChannel<n>" reads pass n unless
// the options bind a file to it.
bool pass_input_binding(const JsonObject* pass_options, ProgramInputKind kind, const char* name,
                        uint32_t pass_count, char* text, int size);

// Lines for a person: one for each sampler or block of the pass's program that nothing binds
// while there are `pass_count` passes (a "Buffer<i>" past them included), naming pass `index`,
// the input and how to bind it. Nothing for a pass without a program.
void pass_report_unbound(const Pass* pass, const JsonObject* pass_options, uint32_t index,
                         uint32_t pass_count);

// Appends "name: what binds it" for each input of the program of pass `index` to `out` (bytes),
// joined by "; ", for the info command.
void pass_describe_inputs(const Pass* pass, const JsonObject* pass_options, uint32_t index,
                          uint32_t pass_count, DynArray* out);
