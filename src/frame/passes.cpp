#include "frame/passes.h"

#include "base/command_line.h"
#include "frame/app.h"
#include "frame/audio_capture.h"
#include "frame/capture.h"
#include "pass/pass.h"
#include "pass/shader_loader.h"
#include "render/gl_setup.h"
#include "render/render_target.h"
#include "render/shader_program.h"
#include "render/texture.h"

#include <GL/glew.h>

// Texture units and uniform binding points taken by the pass being drawn; both return to 0 after
// each pass.
static uint32_t next_texture_unit = 0;
static uint32_t next_binding_point = 0;

void passes_build(App* app) {
    app->passes = dynarray_make(sizeof(Pass));
    app->render_targets = dynarray_make(sizeof(RenderTarget));
    app->sampled_mask = 0;
    for (uint32_t i = 0; i < app->shader_path_list.count; i++) {
        DynArray* path = dynarray_at<DynArray>(&app->shader_path_list, i);
        app->sampled_mask |= shader_file_load(&app->passes, app->options_document.object,
                                              dynarray_c_string(path), i);
    }
    pass_targets_setup(&app->render_targets, &app->shader_path_list, 0, app->sampled_mask,
                       app->window.width, app->window.height);
}

void frame_block_init(App* app) {
    GlimmerboxBlock* block = &app->frame_block;
    *block = GlimmerboxBlock{};
    block->resolution[0] = app->window.width_f;
    block->resolution[1] = app->window.height_f;
    block->frame = command_line_start_frame(app->argument_count, app->arguments);
    block->framerate = app->settings.framerate;
    app->frame_range = uniform_pool_alloc(sizeof(GlimmerboxBlock));

    gl_setup_pass_state();
}

void frame_midi_start(App* app) {
    if (!midi_song_playing(&app->song)) return;
    app->midi_range = uniform_pool_alloc(MIDI_BLOCK_SIZE);
    midi_player_catch_up(&app->midi_player, &app->song, app->frame_block.frame,
                         app->settings.framerate, app->settings.delay);
}

bool frame_is_presented(int64_t frame, int32_t delay) {
    return delay == 0 || frame % delay == 0;
}

static bool pass_is_sampled(uint32_t mask, uint32_t index) {
    return index < PASS_MAX_BUFFERS && (mask >> index & 1u) != 0;
}

// Binds the pass-buffer textures: the current frame's output of the passes before this one, the
// previous frame's output of this pass and the ones after it.
static void pass_bind_buffers(App* app, const Pass* pass, uint32_t index, int64_t frame) {
    uint32_t limit = app->passes.count < PASS_MAX_BUFFERS ? app->passes.count : PASS_MAX_BUFFERS;
    for (uint32_t j = 0; j < limit; j++) {
        if (pass->buffer_locations[j] == -1) continue;
        uint32_t parity = j < index ? frame_parity(frame) : frame_parity(frame + 1);
        uint32_t target_index = 2 * j + parity;
        // A sampled pass whose targets were never made (its bit came after the last rebuild)
        // has nothing to read.
        if (target_index >= app->render_targets.count || !pass_is_sampled(app->sampled_mask, j))
            continue;
        RenderTarget* target = dynarray_at<RenderTarget>(&app->render_targets, target_index);
        texture_bind_unit(next_texture_unit++, GL_TEXTURE_2D, target->color.name,
                          pass->buffer_locations[j]);
    }
}

static void pass_bind_block(uint32_t program, uint32_t block_index, uint32_t offset,
                            uint32_t size) {
    uniform_pool_bind_range(program, block_index, next_binding_point++, offset, size);
}

static void pass_bind_options(const Pass* pass) {
    for (uint32_t k = 0; k < pass->bindings.count; k++) {
        const PassBinding* binding = dynarray_at<PassBinding>(&pass->bindings, k);
        if (binding->texture) {
            texture_bind_unit(next_texture_unit++, binding->texture->target, binding->texture->name,
                              binding->location);
        } else if (binding->size != 0) {
            pass_bind_block(pass->shader_program->program, static_cast<uint32_t>(binding->location),
                            binding->offset, binding->size);
        }
    }
}

static void pass_draw(App* app, Pass* pass, uint32_t index, int64_t frame) {
    shader_program_bind(pass->shader_program);
    RenderTarget* target = render_target_window();
    if (pass_is_sampled(app->sampled_mask, index) && 2 * index + 1 < app->render_targets.count)
        target = dynarray_at<RenderTarget>(&app->render_targets, 2 * index + frame_parity(frame));
    render_target_bind(target, 0.0f, 0.0f, 1.0f, 1.0f);

    uint32_t units_before = next_texture_unit;
    uint32_t points_before = next_binding_point;
    pass_bind_buffers(app, pass, index, frame);
    uint32_t program = pass->shader_program->program;
    if (pass->frame_block_index != GL_INVALID_INDEX)
        pass_bind_block(program, pass->frame_block_index, app->frame_range.offset,
                        app->frame_range.size);
    bool audio_served = app->song_source.active ? app->audio_range.size > 0
                                                : audio_capture_serves(&app->audio, pass->build);
    if (pass->audio_block_index != GL_INVALID_INDEX && audio_served)
        pass_bind_block(program, pass->audio_block_index, app->audio_range.offset,
                        app->audio_range.size);
    if (midi_song_playing(&app->song) && pass->midi_block_index != GL_INVALID_INDEX)
        pass_bind_block(program, pass->midi_block_index, app->midi_range.offset,
                        app->midi_range.size);
    pass_bind_options(pass);
    gl_draw_quad();
    next_texture_unit = units_before;
    next_binding_point = points_before;
}

// The song source's frame: the song moves on with every rendered frame (it is heard, or its
// soundtrack follows), and the block goes up once a pass reads it.
static void frame_song(App* app, int32_t uploaded) {
    // A still is taken from the live view: the song plays on through it.
    bool video = app->loop.capturing && app->capture.capture_frames > 0;
    bool changed = song_source_frame(&app->song_source, uploaded, app->settings.framerate,
                                     app->settings.delay, video);
    bool wanted = false;
    for (uint32_t i = 0; i < app->passes.count && !wanted; i++) {
        const Pass* pass = dynarray_at<Pass>(&app->passes, i);
        wanted = pass->shader_program && pass->audio_block_index != GL_INVALID_INDEX;
    }
    if (!wanted) return;
    bool started = app->audio_range.size == 0;
    if (started) app->audio_range = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    if (changed || started || app->audio_range_source != AUDIO_RANGE_SONG)
        uniform_pool_upload(app->audio_range.offset, AUDIO_BLOCK_BYTES,
                            app->song_source.spectrum.block);
    app->audio_range_source = AUDIO_RANGE_SONG;
}

// Starts audio capture for the passes about to be drawn whose program declares AudioBlock, in
// drawing order until one is served, then takes the frame's one capture step. A frame that draws
// no such pass takes no packet.
static void frame_audio(App* app) {
    bool served = false;
    for (uint32_t i = 0; i < app->passes.count && !served; i++) {
        const Pass* pass = dynarray_at<Pass>(&app->passes, i);
        if (pass->shader_program && pass->audio_block_index != GL_INVALID_INDEX)
            served = audio_capture_join(&app->audio, pass->build);
    }
    if (!served) return;
    // The range may hold what a freed block left there, and a suspended sink sends nothing for as
    // long as it sleeps: the zeroed copy of a fresh start goes up at once.
    bool started = app->audio_range.size == 0;
    if (started) app->audio_range = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    if (audio_capture_frame(&app->audio) > 0 || started ||
        app->audio_range_source != AUDIO_RANGE_LOOPBACK)
        uniform_pool_upload(app->audio_range.offset, AUDIO_BLOCK_BYTES, app->audio.spectrum.block);
    app->audio_range_source = AUDIO_RANGE_LOOPBACK;
}

void render_frame(App* app) {
    uniform_pool_upload(app->frame_range.offset, sizeof(GlimmerboxBlock), &app->frame_block);
    int32_t uploaded = app->frame_block.frame;
    // The counter wraps rather than overflow (a start frame near the top of the range).
    app->frame_block.frame = static_cast<int32_t>(static_cast<uint32_t>(uploaded) + 1);
    int64_t frame = app->frame_block.frame;
    if (midi_player_frame(&app->midi_player, &app->song, uploaded, app->settings.framerate,
                          app->settings.delay, app->loop.capturing))
        uniform_pool_upload(app->midi_range.offset, MIDI_BLOCK_SIZE, app->midi_player.block);
    if (app->song_source.active)
        frame_song(app, uploaded);
    else
        frame_audio(app);
    gl_bind_quad();
    for (uint32_t i = 0; i < app->passes.count; i++) {
        Pass* pass = dynarray_at<Pass>(&app->passes, i);
        if (pass->shader_program) pass_draw(app, pass, i, frame);
    }
    if (!frame_is_presented(frame, app->settings.delay)) return;
    // The read framebuffer stays on the last sampled target, so a capture reads the frame shown.
    render_target_present(app->window.width, app->window.height);
    if (app->loop.capturing) capture_frame(&app->capture, &app->loop.capturing, &app->window);
}
