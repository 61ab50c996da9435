// Loading a pass's shader file.
#pragma once

#include "control/json.h"
#include "core/dynarray.h"

#include <cstdint>

// Loads the shader file at `path` (one level of "#include" spliced in) into pass `pass_index`
// of `passes`, growing the list with passes without a program as needed: builds its program,
// finds GlimmerboxBlock, AudioBlock, MidiBlock and the samplers "Buffer0".."Buffer31", and
// attaches the pass's stored options from the document (adding a member for a new pass).
// The previous program is released only once the new one has built. Returns the mask of the
// "Buffer<d>" samplers the program uses; 0 when the file cannot be read or does not build.
uint32_t shader_file_load(DynArray* passes, JsonObject* options_document, const char* path,
                          uint32_t pass_index);
