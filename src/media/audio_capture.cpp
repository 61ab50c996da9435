#include "media/audio_capture.h"

#include "core/print.h"

#include <GL/glew.h>
#include <cstring>

static_assert(AUDIO_CAPTURE_NO_BLOCK == GL_INVALID_INDEX);

bool audio_capture_check_format(const AudioMixFormat* format, bool* float_samples) {
    bool is_float;
    if (format->format_tag == AUDIO_FORMAT_PCM) {
        is_float = false;
    } else if (format->format_tag == AUDIO_FORMAT_IEEE_FLOAT) {
        is_float = true;
    } else if (format->format_tag == AUDIO_FORMAT_EXTENSIBLE &&
               format->sub_format == AUDIO_SUBFORMAT_PCM) {
        is_float = false;
    } else if (format->format_tag == AUDIO_FORMAT_EXTENSIBLE &&
               format->sub_format == AUDIO_SUBFORMAT_IEEE_FLOAT) {
        is_float = true;
    } else {
        return false;
    }
    if (format->bits_per_sample != (is_float ? 32 : 16)) return false;
    *float_samples = is_float;
    return true;
}

static bool audio_capture_fail() {
    print_message("Failed to initialize audio loopback.\n");
    return false;
}

static void audio_capture_upload(const AudioCapture* capture);

bool audio_capture_start(AudioCapture* capture) {
    print_message("Initializing audio loopback...\n");
    if (!capture->loopback) capture->loopback = audio_loopback_default();
    const AudioLoopback* loopback = capture->loopback;
    capture->ready = false;

    AudioMixFormat format{};
    if (!loopback->open(loopback->context, &format)) return audio_capture_fail();
    bool float_samples = false;
    if (!audio_capture_check_format(&format, &float_samples)) {
        print_message("Unsupported audio format.\n");
        return false;
    }
    capture->float_samples = float_samples;
    capture->channels = format.channels;
    capture->sample_rate = format.sample_rate;

    uint32_t buffer_frames = 0;
    if (!loopback->initialize(loopback->context, &format, &buffer_frames)) {
        return audio_capture_fail();
    }
    capture->buffer_frames = buffer_frames;

    // Below 50 Hz the division gives 0 and a chunk could never fill; one sample is the least.
    capture->chunk_length = capture->sample_rate / 50;
    if (capture->chunk_length == 0) capture->chunk_length = 1;
    // A second attempt reuses the chunk of the first.
    capture->chunk.element_size = sizeof(float);
    capture->chunk.count = capture->chunk_length;
    dynarray_reserve(&capture->chunk);
    capture->chunk_fill = 0;

    if (!loopback->start(loopback->context)) return audio_capture_fail();

    spectrum_reset(&capture->spectrum);
    print_message("Initialized %s audio with buffer of %d, frequency of %d and %d channels\n",
                  capture->float_samples ? "floating point" : "PCM",
                  static_cast<int>(capture->buffer_frames), static_cast<int>(capture->sample_rate),
                  static_cast<int>(capture->channels));
    capture->block_range = capture->alloc_block ? capture->alloc_block(AUDIO_BLOCK_BYTES)
                                                : uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    // The range may hold what a freed block left there, and a suspended sink sends nothing for
    // as long as it sleeps: shaders see the zeroed copy from the first frame.
    audio_capture_upload(capture);
    capture->ready = true;
    return true;
}

static void audio_capture_upload(const AudioCapture* capture) {
    if (capture->upload_block) {
        capture->upload_block(capture->block_range, &capture->spectrum);
    } else {
        spectrum_upload(capture->block_range, &capture->spectrum);
    }
}

// Sums the samples of `count` frames from the packet into the chunk, in place on the packet's
// bytes. Samples are read with memcpy so that an unaligned packet is no fault.
static void audio_capture_mix(AudioCapture* capture, const uint8_t* frames, uint32_t count) {
    float* chunk = dynarray_at<float>(&capture->chunk, capture->chunk_fill);
    uint32_t channels = capture->channels;
    if (capture->float_samples) {
        for (uint32_t f = 0; f < count; f++) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < channels; c++) {
                float sample;
                memcpy(&sample, frames + (static_cast<size_t>(f) * channels + c) * 4, 4);
                sum += sample;
            }
            chunk[f] = sum;
        }
    } else {
        for (uint32_t f = 0; f < count; f++) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < channels; c++) {
                int16_t sample;
                memcpy(&sample, frames + (static_cast<size_t>(f) * channels + c) * 2, 2);
                sum += static_cast<float>(sample) / 32767.0f;
            }
            chunk[f] = sum;
        }
    }
}

void audio_capture_frame(AudioCapture* capture) {
    const AudioLoopback* loopback = capture->loopback;
    AudioPacket packet{};
    uint32_t frames = 0;
    if (loopback->get_packet(loopback->context, &packet)) frames = packet.frames;

    if (frames > 0 || packet.silent) {
        if (packet.silent) {
            spectrum_decay(&capture->spectrum);
            audio_capture_upload(capture);
            capture->chunk_fill = 0;
        } else if (packet.data) {
            const uint8_t* bytes = static_cast<const uint8_t*>(packet.data);
            size_t frame_bytes =
                static_cast<size_t>(capture->channels) * (capture->float_samples ? 4 : 2);
            uint32_t done = 0;
            while (done < frames) {
                uint32_t take = capture->chunk_length - capture->chunk_fill;
                if (take > frames - done) take = frames - done;
                audio_capture_mix(capture, bytes + done * frame_bytes, take);
                capture->chunk_fill += take;
                done += take;
                if (capture->chunk_fill == capture->chunk_length) {
                    spectrum_analyse(&capture->spectrum, dynarray_at<float>(&capture->chunk, 0),
                                     capture->chunk_length);
                    audio_capture_upload(capture);
                    capture->chunk_fill = 0;
                }
            }
        }
    }
    loopback->release_packet(loopback->context, frames);
}

bool audio_capture_for_pass(AudioCapture* capture, uint32_t* audio_block_index) {
    if (*audio_block_index == AUDIO_CAPTURE_NO_BLOCK) return false;
    if (!capture->ready && !audio_capture_start(capture)) {
        *audio_block_index = AUDIO_CAPTURE_NO_BLOCK;
        capture->processed_this_frame = true;
        return false;
    }
    if (!capture->processed_this_frame) audio_capture_frame(capture);
    capture->processed_this_frame = true;
    return true;
}

void audio_capture_end_frame(AudioCapture* capture) {
    capture->processed_this_frame = false;
}

void audio_capture_release(AudioCapture* capture) {
    dynarray_destroy(&capture->chunk);
    capture->chunk.count = 0;
    spectrum_release(&capture->spectrum);
}
