// What only the tests reach in the shader program builder.
#pragma once

#include "base/dynarray.h"

// The blit shader's 889 bytes (instanced textured quads reading MaterialBlock), borrowed storage.
extern const ArrayView blit_shader_text;
