// Makes the text of one stage from a shader text that holds both, without GL.
//
// `void vert(` opens the vertex stage's entry function and `void frag(` the fragment stage's; each
// runs up to the other or to the text's end, and what stands before the first of them is shared.
// A stage's text is the whole text with:
// - the other entry's part blanked (its bytes become blanks, its line feeds and conditional
//   directives stay, so the preprocessor's #if nesting holds);
// - its own entry renamed `main`;
// - every function that its entry cannot reach blanked (calls through macros and from global
//   initialisers count), so code that only one stage can compile (fwidth, dFdx, discard) never
//   reaches the other; when braces or parentheses do not balance nothing is blanked this way;
// - in the fragment stage only, the storage qualifiers `in` and `out` of global declarations
//   exchanged, since interface variables are declared as the vertex stage sees them;
// - `layout(location = N) out` declarations kept for the fragment stage as its outputs (their
//   layout blanked, the location reported for binding at link time) and blanked in the vertex
//   stage.
// Line feeds never move, so every line of a stage is the same line of the text. Only the
// exchange changes lengths, by one byte for each qualifier, within its line.
#pragma once

#include "base/dynarray.h"

#include <cstdint>
#include <type_traits>

// Where an entry function stands: `void` opens its part, its name is renamed `main`.
struct ShaderEntry {
    uint32_t start; // byte offset of `void`
    uint32_t name;  // byte offset of `vert` or `frag`
};

// A fragment output declared with `layout(location = N) out`.
struct ShaderFragmentOutput {
    uint32_t name_start;  // byte offset of the variable's name in the text
    uint32_t name_length; // its bytes
    uint32_t location;    // N
};
static_assert(std::is_trivially_copyable_v<ShaderFragmentOutput>);

enum ShaderStage : uint8_t { SHADER_STAGE_VERTEX, SHADER_STAGE_FRAGMENT };

// Finds the first `void vert (` and `void frag (` outside comments and directives; false when
// either is missing.
bool shader_stages_find(const uint8_t* text, uint32_t count, ShaderEntry* vert, ShaderEntry* frag);

// Writes the text of `stage` into `out` (replacing what it held). For the fragment stage the
// declared outputs are appended to `outputs` (ShaderFragmentOutput) when it is not null.
void shader_stage_text(const uint8_t* text, uint32_t count, ShaderEntry vert, ShaderEntry frag,
                       ShaderStage stage, DynArray* out, DynArray* outputs);
