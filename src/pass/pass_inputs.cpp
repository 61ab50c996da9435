#include "pass/pass_inputs.h"

#include "base/print.h"
#include "pass/options.h"
#include "render/shader_program.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

// The channel of an "iChannel<n>" name (0 to 3), which reads pass n unless a file is bound to it;
// -1 for any other name.
static int32_t pass_input_channel(const char* name) {
    if (strncmp(name, "iChannel", 8) != 0 || name[8] < '0' || name[8] > '3' || name[9] != '\0')
        return -1;
    return name[8] - '0';
}

// The pass index of a "Buffer<i>" name, or -1 for any other name.
static int32_t pass_input_buffer(const char* name) {
    if (strncmp(name, "Buffer", 6) != 0 || name[6] < '0' || name[6] > '9') return -1;
    char* end = nullptr;
    long index = strtol(name + 6, &end, 10);
    return *end == '\0' && index < int32_t(PASS_MAX_BUFFERS) ? int32_t(index) : -1;
}

bool pass_input_binding(const JsonObject* pass_options, ProgramInputKind kind, const char* name,
                        uint32_t pass_count, char* text, int size) {
    if (kind == PROGRAM_INPUT_BLOCK) {
        static const char* const built_in[][2] = {{"GlimmerboxBlock", "the frame uniforms"},
                                                  {"AudioBlock", "the audio spectrum"},
                                                  {"MidiBlock", "the MIDI notes"},
                                                  {"MidiControlBlock", "the MIDI controllers"},
                                                  {"InputBlock", "the Shadertoy inputs"}};
        for (const auto& block : built_in) {
            if (strcmp(name, block[0]) != 0) continue;
            snprintf(text, size_t(size), "%s", block[1]);
            return true;
        }
    }
    const JsonValue* option = json_member(pass_options, name);
    const DynArray* file = kind == PROGRAM_INPUT_SAMPLER && option ? option_file(option) : nullptr;
    int32_t buffer = kind == PROGRAM_INPUT_SAMPLER ? pass_input_buffer(name) : -1;
    bool own = file || (option && option_camera(option));
    if (buffer < 0 && kind == PROGRAM_INPUT_SAMPLER && !own) buffer = pass_input_channel(name);
    if (buffer >= 0) {
        bool there = pass_count == UINT32_MAX || uint32_t(buffer) < pass_count;
        snprintf(text, size_t(size),
                 there ? "the output of pass %d" : "nothing: there is no pass %d", buffer);
        return there;
    }
    if (file) {
        snprintf(text, size_t(size), "'%.*s'", int(file->count),
                 reinterpret_cast<const char*>(file->data));
        return true;
    }
    const DynArray* camera =
        kind == PROGRAM_INPUT_SAMPLER && option ? option_camera(option) : nullptr;
    if (camera) {
        snprintf(text, size_t(size), "the camera '%.*s'", int(camera->count),
                 reinterpret_cast<const char*>(camera->data));
        return true;
    }
    if (option && kind == PROGRAM_INPUT_BLOCK) {
        snprintf(text, size_t(size),
                 strcmp(name, "MaterialBlock") == 0 ? "the material's data"
                                                    : "numbers of the options");
        return true;
    }
    if (kind == PROGRAM_INPUT_SAMPLER)
        snprintf(text, size_t(size), "nothing; bind a PNG with 'options <pass> {%s:\"file.png\"}'",
                 name);
    else if (strcmp(name, "MaterialBlock") == 0)
        snprintf(text, size_t(size), "nothing; load a material with 'material <pass> file.json'");
    else
        snprintf(text, size_t(size), "nothing; bind numbers with 'options <pass> {%s:[1.0,...]}'",
                 name);
    return false;
}

struct PassInputVisit {
    const JsonObject* options; // the pass's options, or null
    uint32_t pass_count;       // passes there are, for "Buffer<i>"
    uint32_t index;            // the pass, for the report
    DynArray* out;             // the description being made; null: report the unbound
};

static void pass_input_visit(void* context, ProgramInputKind kind, const char* name) {
    PassInputVisit* visit = static_cast<PassInputVisit*>(context);
    char text[320];
    bool bound =
        pass_input_binding(visit->options, kind, name, visit->pass_count, text, sizeof text);
    if (!visit->out && bound) return;
    // "<pass>" in a hint is this pass.
    char said[340];
    if (char* marker = strstr(text, "<pass>"))
        snprintf(said, sizeof said, "%.*s%u%s", int(marker - text), text, visit->index, marker + 6);
    else
        snprintf(said, sizeof said, "%s", text);
    if (!visit->out) {
        // "nothing; bind ..." and "nothing: there is no pass 3" say the how after the word.
        bool nothing = strncmp(said, "nothing; ", 9) == 0 || strncmp(said, "nothing: ", 9) == 0;
        const char* how = nothing ? said + 9 : said;
        print_for_person("Pass %u reads %s '%s', which nothing binds; %s.\n", visit->index,
                         kind == PROGRAM_INPUT_SAMPLER ? "sampler" : "uniform block", name, how);
        return;
    }
    if (visit->out->count) dynarray_append(visit->out, "; ", 2);
    dynarray_append(visit->out, name, uint32_t(strlen(name)));
    dynarray_append(visit->out, " <- ", 4);
    dynarray_append(visit->out, said, uint32_t(strlen(said)));
}

void pass_report_unbound(const Pass* pass, const JsonObject* pass_options, uint32_t index,
                         uint32_t pass_count) {
    if (!pass->shader_program || !print_for_person_enabled()) return;
    PassInputVisit visit = {pass_options, pass_count, index, nullptr};
    program_inputs_each(pass->shader_program->program, pass_input_visit, &visit);
}

void pass_describe_inputs(const Pass* pass, const JsonObject* pass_options, uint32_t index,
                          uint32_t pass_count, DynArray* out) {
    if (!pass->shader_program) return;
    PassInputVisit visit = {pass_options, pass_count, index, out};
    program_inputs_each(pass->shader_program->program, pass_input_visit, &visit);
}
