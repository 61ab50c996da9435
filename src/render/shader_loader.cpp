#include "render/shader_loader.h"

#include "control/options.h"
#include "core/pass.h"
#include "core/print.h"
#include "media/file_stream.h"
#include "render/shader_program.h"
#include "render/uniform_pool.h"

#include <GL/glew.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char include_directive[] = "#include";
static const uint32_t include_length = sizeof include_directive - 1;

// Splices the files named by "#include" directives of the text into it, one level deep: text
// that an include brings in is not searched again. Stops at the first include that cannot be
// read, leaving it and the later directives in place.
static void shader_splice_includes(DynArray* text) {
    int32_t found = dynarray_find(text->data, 1, text->count, include_directive, include_length);
    while (found >= 0) {
        uint32_t directive = static_cast<uint32_t>(found);
        uint32_t after = directive + include_length;
        int32_t open = dynarray_find(text->data + after, 1, text->count - after, "\"", 1);
        if (open < 0) return;
        uint32_t path_start = after + static_cast<uint32_t>(open) + 1;
        int32_t close =
            dynarray_find(text->data + path_start, 1, text->count - path_start, "\"", 1);
        if (close < 0) return;
        uint32_t path_end = path_start + static_cast<uint32_t>(close);

        DynArray path = dynarray_make(1);
        dynarray_append(&path, text->data + path_start, path_end - path_start);
        uint64_t size = 0;
        uint8_t* included = static_cast<uint8_t*>(read_whole_file(dynarray_c_string(&path), &size));
        if (!included || size > UINT32_MAX - text->count) {
            print_message("Failed to load shader include '%s'.\n", dynarray_c_string(&path));
            free(included);
            dynarray_destroy(&path);
            return;
        }
        dynarray_destroy(&path);

        uint32_t included_size = static_cast<uint32_t>(size);
        dynarray_remove(text, directive, path_end + 1 - directive);
        dynarray_insert(text, included, directive, included_size);
        free(included);

        uint32_t resume = directive + included_size;
        found = dynarray_find(text->data + resume, 1, text->count - resume, include_directive,
                              include_length);
        if (found >= 0) found += static_cast<int32_t>(resume);
    }
}

// Stores `pass` as entry `index` of the list, zero-filling (no program) any entries before it.
static void shader_store_pass(DynArray* passes, const Pass* pass, uint32_t index) {
    if (passes->element_size == 0) *passes = dynarray_make(sizeof(Pass));
    dynarray_set_at(passes, pass, index);
}

// Releases the previous state of pass `index`, if the list has one.
static void shader_release_previous(DynArray* passes, uint32_t index) {
    if (index < passes->count) pass_shader_release(dynarray_at<Pass>(passes, index));
}

// Leaves pass `index` without a program.
static void shader_store_empty_pass(DynArray* passes, JsonObject* document, uint32_t index) {
    shader_release_previous(passes, index);
    Pass empty = {};
    shader_store_pass(passes, &empty, index);
    options_document_ensure(document, index);
}

static uint32_t shader_find_uniforms(Pass* pass) {
    GLuint program = pass->shader_program->program;
    pass->frame_block_index = glGetUniformBlockIndex(program, "GlimmerboxBlock");
    pass->audio_block_index = glGetUniformBlockIndex(program, "AudioBlock");
    pass->midi_block_index = glGetUniformBlockIndex(program, "MidiBlock");
    uint32_t mask = 0;
    for (uint32_t d = 0; d < PASS_MAX_BUFFERS; d++) {
        char name[16];
        snprintf(name, sizeof name, "Buffer%u", d);
        pass->buffer_locations[d] = glGetUniformLocation(program, name);
        if (pass->buffer_locations[d] != -1) mask |= 1u << d;
    }
    return mask;
}

uint32_t shader_file_load(DynArray* passes, JsonObject* options_document, const char* path,
                          uint32_t pass_index) {
    uint64_t size = 0;
    uint8_t* bytes = static_cast<uint8_t*>(read_whole_file(path, &size));
    if (!bytes || size > UINT32_MAX) {
        free(bytes);
        shader_store_empty_pass(passes, options_document, pass_index);
        print_message("Could not find shader file '%s'.\n", path);
        return 0;
    }
    DynArray text = dynarray_make(1);
    dynarray_append(&text, bytes, static_cast<uint32_t>(size));
    free(bytes);
    shader_splice_includes(&text);

    ShaderProgram* program = static_cast<ShaderProgram*>(calloc(1, sizeof(ShaderProgram)));
    bool built = shader_program_build(program, &text);
    dynarray_destroy(&text);
    if (!built) {
        free(program);
        shader_store_empty_pass(passes, options_document, pass_index);
        return 0;
    }

    shader_release_previous(passes, pass_index);
    Pass pass = {};
    pass.shader_program = program;
    pass.bindings = dynarray_make(sizeof(PassBinding));
    uint32_t mask = shader_find_uniforms(&pass);
    uniform_zero_block_attach(program->program);
    if (pass_index < options_document->values.count) {
        JsonObject* options = options_for_pass(options_document, pass_index);
        for (uint32_t j = 0; j < options->values.count; j++) {
            make_option_resource(&pass, options, dynarray_at<JsonValue>(&options->values, j),
                                 dynarray_at<DynArray>(&options->keys, j), j);
        }
    } else {
        options_document_ensure(options_document, pass_index);
    }
    shader_store_pass(passes, &pass, pass_index);
    return mask;
}
