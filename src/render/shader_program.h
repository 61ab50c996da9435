// Shader program builder, program binding and release.
//
// A shader text holds both stages: `void vert(` becomes the vertex shader's main and `void frag(`
// the fragment shader's main. Every "#option NAME" line becomes "#define NAME" and one GL program
// is linked for every combination of options; the combination with no option defined is in use.
// The two stages are made by editing one working copy of the text in place and undoing the edits,
// so compiler messages keep the line numbers of the text as given.
#pragma once

#include "core/dynarray.h"

#include <cstdint>
#include <type_traits>

// More options than this are refused: each one doubles the number of programs built.
inline constexpr uint32_t SHADER_PROGRAM_MAX_OPTIONS = 16;

// The vertex attribute names bound to locations 0 to 7 in every program.
inline constexpr const char* SHADER_PROGRAM_ATTRIBUTES[8] = {
    "in_Position", "in_Uv",        "in_Color", "in_Normal",
    "in_Tangent",  "in_Bitangent", "in_Bones", "in_BoneWeights"};

// Filled by shader_program_build; the caller owns the record. All zeros holds nothing.
struct ShaderProgram {
    uint32_t program;       // GL program in use; a copy of permutations[0] when there are options
    uint32_t* permutations; // owned, 2^option_count GL programs (bit k: option k defined); null
                            // when option_count is 0
    uint32_t option_count;  // "#option" lines in the text
};
static_assert(std::is_trivially_copyable_v<ShaderProgram>);

// Every successfully built ShaderProgram (one pointer each, not owned). Order is not kept.
extern DynArray program_list;

// The program made current last; starts as (and falls back to) &blit_program.
extern ShaderProgram* current_program;

// Builds every permutation of the text (not changed; may be a view). On success fills the record
// and appends it to program_list. On failure prints the reason, leaves the record all zeros and
// leaves no GL object behind.
bool shader_program_build(ShaderProgram* program, const DynArray* text);

// Links two compiled shaders with the eight attribute locations bound; returns the program or 0
// after printing the link log. The shaders are detached again, not deleted.
uint32_t shader_program_link(uint32_t vertex, uint32_t fragment);

// Makes the program current; costs no GL call when it already is.
void shader_program_bind(ShaderProgram* program);

// Deletes all GL programs of the record, frees its permutation table, removes it from
// program_list and clears it. The current program falls back to blit_program first.
void shader_program_destroy(ShaderProgram* program);
