#include "frame/passes.h"

#include "base/command_line.h"
#include "frame/app.h"
#include "frame/audio_capture.h"
#include "frame/capture.h"
#include "frame/frame_time.h"
#include "frame/input_block.h"
#include "frame/live_textures.h"
#include "frame/pass_list.h"
#include "frame/live_input.h"
#include "pass/pass.h"
#include "pass/shader_loader.h"
#include "pass/video_texture.h"
#include "render/gl_setup.h"
#include "render/render_target.h"
#include "render/shader_program.h"
#include "render/texture.h"
#include "render/uniform_pool.h"

#include <GL/glew.h>
#include <cstring>

// Texture units and uniform binding points taken by the pass being drawn; both return to 0 after
// each pass.
static uint32_t next_texture_unit = 0;
static uint32_t next_binding_point = 0;

void passes_build(App* app) {
    app->passes = dynarray_make(sizeof(Pass));
    app->render_targets = dynarray_make(sizeof(RenderTarget));
    app->sampled_mask = 0;
    PassList list = pass_list_of(app);
    pass_list_build_all(&list);
}

void passes_release(App* app) {
    // Targets of passes nobody samples were never made: destroying them deletes nothing.
    for (uint32_t i = 0; i < app->render_targets.count; i++)
        render_target_destroy(dynarray_at<RenderTarget>(&app->render_targets, i));
    for (uint32_t i = 0; i < app->passes.count; i++)
        pass_shader_release(dynarray_at<Pass>(&app->passes, i));
    dynarray_destroy(&app->passes);
    dynarray_destroy(&app->render_targets);
    render_target_destroy(&app->picture);
}

void passes_window_changed(App* app) {
    float* resolution = app->frame_block.resolution;
    bool resized = resolution[0] != app->window.width_f || resolution[1] != app->window.height_f;
    resolution[0] = app->window.width_f;
    resolution[1] = app->window.height_f;
    if (resized)
        pass_targets_resize(&app->render_targets, app->sampled_mask, app->window.width,
                            app->window.height);
    capture_window_resized(&app->capture, &app->loop.capturing, &app->window);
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

static bool pass_is_sampled(uint32_t mask, uint32_t index) {
    return index < PASS_MAX_BUFFERS && (mask >> index & 1u) != 0;
}

bool passes_read_history(const App* app) {
    for (uint32_t i = 0; i < app->passes.count; i++) {
        const Pass* pass = dynarray_at<Pass>(&app->passes, i);
        if (!pass->shader_program) continue;
        // Buffer<j> of a pass at or after this one is that pass's output of the frame before.
        for (uint32_t j = i; j < PASS_MAX_BUFFERS && j < app->passes.count; j++) {
            if (pass->buffer_locations[j] != -1 && pass_is_sampled(app->sampled_mask, j) &&
                2 * j + 1 < app->render_targets.count)
                return true;
        }
    }
    return false;
}

bool frame_is_presented(int64_t frame, int32_t delay) {
    return delay == 0 || frame % delay == 0;
}

static void pass_bind_block(uint32_t program, uint32_t block_index, uint32_t offset,
                            uint32_t size) {
    uniform_pool_bind_range(program, block_index, next_binding_point++, offset, size);
}

// A block with something to read gets the next binding point; one without reads the zero block,
// wherever an earlier draw pointed it (that point may serve another block now).
static void pass_bind_served_block(uint32_t program, uint32_t block_index, bool served,
                                   UniformRange range) {
    if (block_index == GL_INVALID_INDEX) return;
    if (served)
        pass_bind_block(program, block_index, range.offset, range.size);
    else
        uniform_zero_block_attach_block(program, block_index);
}

// The target that pass `index` reads as "Buffer<j>": the current frame's output of the passes
// before it, the previous frame's output of itself and the ones after it. Null when pass j has
// no targets (no such pass, or its bit came after the last rebuild): nothing to read.
static RenderTarget* pass_buffer_target(App* app, uint32_t j, uint32_t index, int64_t frame) {
    if (j >= app->passes.count || !pass_is_sampled(app->sampled_mask, j)) return nullptr;
    uint32_t parity = j < index ? frame_parity(frame) : frame_parity(frame + 1);
    uint32_t target_index = 2 * j + parity;
    if (target_index >= app->render_targets.count) return nullptr;
    return dynarray_at<RenderTarget>(&app->render_targets, target_index);
}

// The texture sampler `sampler` of pass `index` reads in this frame, or null for zeros.
static const Texture* pass_sampler_texture(App* app, const Pass* pass, const PassSampler* sampler,
                                           uint32_t index, int64_t frame) {
    switch (sampler->source) {
    case PASS_SAMPLER_BUFFER: {
        const RenderTarget* target = pass_buffer_target(app, sampler->index, index, frame);
        return target ? &target->color : nullptr;
    }
    case PASS_SAMPLER_OPTION:
        return sampler->index < pass->bindings.count
                   ? dynarray_at<PassBinding>(&pass->bindings, sampler->index)->texture
                   : nullptr;
    case PASS_SAMPLER_KEYBOARD:
        return app->live_textures.keyboard;
    case PASS_SAMPLER_AUDIO:
        return app->live_textures.audio;
    default:
        return nullptr;
    }
}

// Binds every sampler of the pass as its table says, and notes the size of what each
// "iChannel<n>" reads for InputBlock. Samplers that nothing binds share one unit of zeros per
// kind: left alone, a sampler would read whatever an earlier pass left on the unit it names.
static void pass_bind_samplers(App* app, const Pass* pass, uint32_t index, int64_t frame,
                               float channels[4][4]) {
    uint32_t zero_units[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    for (uint32_t i = 0; i < pass->samplers.count; i++) {
        const PassSampler* sampler = dynarray_at<PassSampler>(&pass->samplers, i);
        const Texture* texture = pass_sampler_texture(app, pass, sampler, index, frame);
        // A pass buffer of the other kind (a cube map for a 2D sampler, or the reverse) would
        // not sample: it reads zeros.
        if (texture && texture->target != sampler->target) texture = nullptr;
        if (sampler->channel >= 0 && texture) {
            float* channel = channels[sampler->channel];
            channel[0] = float(texture->width);
            channel[1] = float(texture->height);
            channel[2] = texture->depth ? float(texture->depth) : 1.0f;
        }
        if (!texture) {
            uint32_t kind = sampler->target == GL_TEXTURE_CUBE_MAP ? 1
                            : sampler->target == GL_TEXTURE_3D     ? 2
                                                                   : 0;
            if (zero_units[kind] == UINT32_MAX) zero_units[kind] = next_texture_unit++;
            texture_bind_unit(zero_units[kind], sampler->target,
                              texture_zero_name_of(sampler->target), sampler->location);
            continue;
        }
        texture_bind_unit(next_texture_unit++, sampler->target, texture->name, sampler->location);
        // A pass buffer and a video change from frame to frame: their mipmaps are made anew when
        // a sampler asks for them.
        bool changing = sampler->source == PASS_SAMPLER_BUFFER ||
                        (sampler->source == PASS_SAMPLER_OPTION &&
                         dynarray_at<PassBinding>(&pass->bindings, sampler->index)->video);
        texture_set_sampling_for(sampler->target, sampler->sampling, changing);
    }
}

// Uploads InputBlock with this pass's channel sizes and binds it. The block's range is shared by
// the passes, each uploading its own sizes before it draws.
static void pass_bind_input_block(App* app, const Pass* pass, const float channels[4][4]) {
    if (app->input_range.size == 0) app->input_range = uniform_pool_alloc(sizeof(InputBlock));
    if (app->input_range.size == 0) return;
    InputBlock* block = &app->input.block;
    memcpy(block->channel, channels, sizeof block->channel);
    // Passes whose channels read the same sizes share one upload a frame.
    InputState* input = &app->input;
    if (!input->sent_valid || memcmp(&input->sent, block, sizeof(InputBlock)) != 0) {
        uniform_pool_upload(app->input_range.offset, sizeof(InputBlock), block);
        input->sent = *block;
        input->sent_valid = true;
    }
    pass_bind_block(pass->shader_program->program, pass->input_block_index, app->input_range.offset,
                    app->input_range.size);
}

static void pass_bind_option_blocks(const Pass* pass) {
    for (uint32_t k = 0; k < pass->bindings.count; k++) {
        const PassBinding* binding = dynarray_at<PassBinding>(&pass->bindings, k);
        if (!binding->texture && binding->size != 0)
            pass_bind_block(pass->shader_program->program, static_cast<uint32_t>(binding->location),
                            binding->offset, binding->size);
    }
}

// The faces of the cube maps that passes declaring "CubeFace" draw, in texels.
static const uint32_t CUBE_FACE_SIZE = 1024;

// Where a pass that no pass reads draws: the window, or while the picture has a size of its own
// (or no display shows the window), a target of that size which the window shows scaled. Made,
// remade and dropped as the size changes.
static RenderTarget* pass_picture_target(App* app) {
    RenderTarget* picture = &app->picture;
    bool scaled = window_is_scaled(&app->window) || app->window.offscreen;
    if (picture->framebuffer && (!scaled || picture->color.width != app->window.width ||
                                 picture->color.height != app->window.height))
        render_target_destroy(picture);
    if (!scaled) return render_target_window();
    if (!picture->framebuffer)
        render_target_create_picture(picture, app->window.width, app->window.height);
    return picture;
}

// The target pass `index` draws into: its own of this frame when some pass reads it (a cube map
// for a pass that draws one, made so at its first draw), else the picture's. Null for a cube pass
// that nothing reads: it has nowhere to draw.
static RenderTarget* pass_draw_target(App* app, const Pass* pass, uint32_t index, int64_t frame) {
    bool sampled = pass_is_sampled(app->sampled_mask, index) &&
                   2 * index + 1 < app->render_targets.count;
    bool cube = pass->cube_face_location != -1;
    if (!sampled) return cube ? nullptr : pass_picture_target(app);
    RenderTarget* pair = dynarray_at<RenderTarget>(&app->render_targets, 2 * index);
    if (cube && pair[0].color.target != GL_TEXTURE_CUBE_MAP) {
        for (uint32_t j = 0; j < 2; j++) {
            render_target_destroy(&pair[j]);
            render_target_create_cube(&pair[j], CUBE_FACE_SIZE);
        }
    }
    return &pair[frame_parity(frame)];
}

static void pass_draw(App* app, Pass* pass, uint32_t index, int64_t frame) {
    RenderTarget* target = pass_draw_target(app, pass, index, frame);
    if (!target) return;
    shader_program_bind(pass->shader_program);
    bool cube = pass->cube_face_location != -1;
    if (!cube) render_target_bind(target, 0.0f, 0.0f, 1.0f, 1.0f);

    uint32_t units_before = next_texture_unit;
    uint32_t points_before = next_binding_point;
    float channels[4][4] = {};
    pass_bind_samplers(app, pass, index, frame, channels);
    uint32_t program = pass->shader_program->program;
    if (pass->frame_block_index != GL_INVALID_INDEX)
        pass_bind_block(program, pass->frame_block_index, app->frame_range.offset,
                        app->frame_range.size);
    bool audio_served = app->song_source.active ? app->audio_range.size > 0
                                                : audio_capture_serves(&app->audio, pass->build);
    pass_bind_served_block(program, pass->audio_block_index, audio_served, app->audio_range);
    bool midi_served = midi_song_playing(&app->song) || app->midi_live.active;
    pass_bind_served_block(program, pass->midi_block_index,
                           midi_served && app->midi_range.size > 0, app->midi_range);
    pass_bind_served_block(program, pass->midi_control_block_index,
                           app->midi_control_range.size > 0, app->midi_control_range);
    if (pass->input_block_index != GL_INVALID_INDEX) pass_bind_input_block(app, pass, channels);
    pass_bind_option_blocks(pass);
    for (uint32_t face = 0; cube && face < 6; face++) {
        render_target_bind_face(target, face);
        shader_program_set_int2(pass->cube_face_location, int32_t(face), int32_t(CUBE_FACE_SIZE));
        gl_draw_quad();
    }
    if (!cube) gl_draw_quad();
    next_texture_unit = units_before;
    next_binding_point = points_before;
}

// Puts a source's block into AudioBlock's range when it changed, when the range is fresh (it may
// hold what a freed block left there, and a suspended sink sends nothing for as long as it
// sleeps: the zeroed copy of a fresh start goes up at once) or when the other source filled it.
static void frame_audio_upload(App* app, bool changed, const Spectrum* spectrum,
                               AudioRangeSource source) {
    bool started = app->audio_range.size == 0;
    if (started) app->audio_range = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    if (changed || started || app->audio_range_source != source)
        uniform_pool_upload(app->audio_range.offset, AUDIO_BLOCK_BYTES, spectrum->block);
    app->audio_range_source = source;
}

// Whether the frames follow the frame clock that videos are made on: a video capture's and a
// job's do; a still is taken from the live view, which plays on through it.
static bool frame_on_video_clock(const App* app) {
    return (app->loop.capturing && app->capture.capture_frames > 0) || app->job;
}

// The song source's frame: the song moves on with every rendered frame (it is heard, or its
// soundtrack follows), and the block goes up once a pass reads it.
static void frame_song(App* app, int32_t uploaded) {
    bool video = frame_on_video_clock(app);
    bool changed = song_source_frame(&app->song_source, uploaded, app->settings.framerate,
                                     app->settings.delay, video);
    bool wanted = false;
    for (uint32_t i = 0; i < app->passes.count && !wanted; i++) {
        const Pass* pass = dynarray_at<Pass>(&app->passes, i);
        wanted = pass->shader_program && pass->audio_block_index != GL_INVALID_INDEX;
    }
    if (wanted) frame_audio_upload(app, changed, &app->song_source.spectrum, AUDIO_RANGE_SONG);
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
    bool changed = audio_capture_frame(&app->audio) > 0;
    frame_audio_upload(app, changed, &app->audio.spectrum, AUDIO_RANGE_LOOPBACK);
}

// Brings every video and camera texture to the frame: the picture at the time its uniforms stand
// for, on the same clock as the song and the MIDI notes, and waited for during a capture.
static void frame_videos(App* app, int32_t uploaded) {
    bool video = frame_on_video_clock(app);
    double seconds = frame_time_seconds(int64_t(uploaded) - 1, app->settings.framerate,
                                        app->settings.delay, video);
    for (uint32_t i = 0; i < app->passes.count; i++) {
        Pass* pass = dynarray_at<Pass>(&app->passes, i);
        for (uint32_t k = 0; k < pass->bindings.count; k++) {
            PassBinding* binding = dynarray_at<PassBinding>(&pass->bindings, k);
            if (binding->video)
                video_texture_frame(binding->video, seconds, app->loop.capturing || app->job);
        }
    }
}

// MidiBlock holds the file's notes, then the notes played live; MidiControlBlock the live
// controllers. Both ranges are taken when live MIDI first comes.
static void frame_midi(App* app, int32_t uploaded, bool frame_clock) {
    bool song = midi_player_frame(&app->midi_player, &app->song, uploaded, app->settings.framerate,
                                  app->settings.delay, frame_clock);
    MidiLive* live = &app->midi_live;
    if (live->active) {
        if (!song) memset(app->midi_player.block, 0, MIDI_BLOCK_SIZE);
        double t = midi_playback_time(uploaded, app->settings.framerate, app->settings.delay,
                                      frame_clock);
        midi_live_compose_notes(live, t, app->midi_player.block);
        if (app->midi_range.size == 0) app->midi_range = uniform_pool_alloc(MIDI_BLOCK_SIZE);
        bool fresh = app->midi_control_range.size == 0;
        if (fresh) app->midi_control_range = uniform_pool_alloc(MIDI_CONTROL_BLOCK_SIZE);
        if ((fresh || live->control_changed) && app->midi_control_range.size > 0)
            uniform_pool_upload(app->midi_control_range.offset, MIDI_CONTROL_BLOCK_SIZE,
                                live->control);
        live->control_changed = false;
    }
    if ((song || live->active) && app->midi_range.size > 0)
        uniform_pool_upload(app->midi_range.offset, MIDI_BLOCK_SIZE, app->midi_player.block);
}

void render_frame(App* app) {
    live_input_frame(app);
    uniform_pool_upload(app->frame_range.offset, sizeof(GlimmerboxBlock), &app->frame_block);
    int32_t uploaded = app->frame_block.frame;
    // A job's frames before its range are drawn as a capture would draw them.
    bool frame_clock = app->loop.capturing || app->job;
    input_block_frame(&app->input, &app->frame_block, frame_clock, clock_local_date());
    // The counter wraps rather than overflow (a start frame near the top of the range).
    app->frame_block.frame = static_cast<int32_t>(static_cast<uint32_t>(uploaded) + 1);
    int64_t frame = app->frame_block.frame;
    frame_midi(app, uploaded, frame_clock);
    if (app->song_source.active)
        frame_song(app, uploaded);
    else
        frame_audio(app);
    live_textures_frame(&app->live_textures, &app->passes, &app->song_source, &app->audio);
    frame_videos(app, uploaded);
    gl_bind_quad();
    for (uint32_t i = 0; i < app->passes.count; i++) {
        Pass* pass = dynarray_at<Pass>(&app->passes, i);
        if (pass->shader_program) pass_draw(app, pass, i, frame);
    }
    keyboard_frame_done(&app->live_textures.keys);
    if (!frame_is_presented(frame, app->settings.delay)) return;
    // The read framebuffer stays on the last sampled target, so a capture reads the frame shown.
    // Without a display nothing is shown; a capture reads the target the frame was drawn into.
    if (!app->window.offscreen) {
        int32_t rect[4];
        window_picture_rect(&app->window, rect);
        render_target_present(rect, app->window.shown_width, app->window.shown_height);
    }
    if (app->loop.capturing) capture_frame(&app->capture, &app->loop.capturing, &app->window);
}
