#include "support/song_scripted.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- Decoder ------------------------------------------------------------------------------------

static bool scripted_start(void* context, const char*, int64_t start_frame) {
    ScriptedDecoder* decoder = static_cast<ScriptedDecoder*>(context);
    decoder->starts.push_back(start_frame);
    if (decoder->fail_start) return false;
    decoder->running = true;
    size_t start = size_t(std::max<int64_t>(start_frame, 0)) * AUDIO_DECODER_FRAME_BYTES;
    decoder->position = std::min(start, decoder->samples.size() * sizeof(float));
    return true;
}

static int64_t scripted_read(void* context, void* bytes, size_t size, int32_t wait_ms) {
    ScriptedDecoder* decoder = static_cast<ScriptedDecoder*>(context);
    if (!decoder->running) return AUDIO_DECODER_END;
    if (decoder->stuck) return 0;
    // A slow decoder has nothing within a short wait; a long one sees its samples come.
    if (decoder->silent_reads > 0 && wait_ms < 1000) {
        decoder->silent_reads--;
        return 0;
    }
    size_t total = decoder->samples.size() * sizeof(float);
    if (decoder->position >= total) return AUDIO_DECODER_END;
    size_t take = std::min({size, decoder->piece_bytes, total - decoder->position});
    memcpy(bytes, reinterpret_cast<const uint8_t*>(decoder->samples.data()) + decoder->position,
           take);
    decoder->position += take;
    return int64_t(take);
}

static AudioDecoderOutcome scripted_finish(void* context) {
    ScriptedDecoder* decoder = static_cast<ScriptedDecoder*>(context);
    decoder->running = false;
    decoder->finishes++;
    return decoder->outcome;
}

static void scripted_stop(void* context) {
    static_cast<ScriptedDecoder*>(context)->running = false;
}

ScriptedDecoder::ScriptedDecoder()
    : ops{"scripted", this, scripted_start, scripted_read, scripted_finish, scripted_stop} {}

// ---- Device -------------------------------------------------------------------------------------

static bool device_open(void* context) {
    ScriptedDevice* device = static_cast<ScriptedDevice*>(context);
    device->open = !device->fail_open;
    return device->open;
}

static void device_queue(void* context, const float* samples, uint32_t frames) {
    ScriptedDevice* device = static_cast<ScriptedDevice*>(context);
    device->queued.insert(device->queued.end(), samples, samples + size_t(frames) * 2);
}

static uint32_t device_pending(void* context) {
    ScriptedDevice* device = static_cast<ScriptedDevice*>(context);
    uint32_t frames = uint32_t(device->queued.size() / 2);
    return frames > device->played ? frames - device->played : 0;
}

static void device_pause(void* context, bool paused) {
    static_cast<ScriptedDevice*>(context)->paused = paused;
}

static void device_clear(void* context) {
    ScriptedDevice* device = static_cast<ScriptedDevice*>(context);
    device->queued.clear();
    device->played = 0;
    device->clears++;
}

static void device_close(void* context) {
    static_cast<ScriptedDevice*>(context)->open = false;
}

ScriptedDevice::ScriptedDevice()
    : ops{"scripted",     this,         device_open,  device_queue,
          device_pending, device_pause, device_clear, device_close} {}

// ---- Test songs ---------------------------------------------------------------------------------

std::vector<float> song_render(const std::vector<ToneBurst>& bursts, double total_seconds,
                               uint32_t rate) {
    std::vector<float> mono(size_t(total_seconds * rate), 0.0f);
    uint32_t noise = 12345;
    for (const ToneBurst& burst : bursts) {
        size_t first = size_t(std::llround(burst.start * rate));
        size_t count = size_t(std::llround(burst.seconds * rate));
        size_t mark = rate / 500;
        for (size_t i = 0; i < count && first + i < mono.size(); i++) {
            double t = double(i) / rate;
            float value = float(0.5 * std::sin(2.0 * 3.14159265358979323846 * burst.frequency * t));
            if (i < mark) {
                noise = noise * 1664525u + 1013904223u;
                value = float((noise >> 8) / double(1u << 24) - 0.5);
            }
            mono[first + i] = value;
        }
    }
    return mono;
}

bool song_write_wav(const char* path, const std::vector<float>& mono, uint32_t rate,
                    uint16_t channels) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    uint32_t data_bytes = uint32_t(mono.size() * channels * 4);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, file); };
    fwrite("RIFF", 1, 4, file);
    u32(36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(3); // IEEE float
    u16(channels);
    u32(rate);
    u32(rate * channels * 4);
    u16(uint16_t(channels * 4));
    u16(32);
    fwrite("data", 1, 4, file);
    u32(data_bytes);
    for (float sample : mono)
        for (uint16_t c = 0; c < channels; c++)
            fwrite(&sample, 4, 1, file);
    return fclose(file) == 0;
}
