#include "support/audio_loopback_scripted.h"

#include <cstring>

static ScriptedLoopback* scripted_of(void* context) {
    return static_cast<ScriptedLoopback*>(context);
}

// Notes the wait and answers "pending" while pending_steps last.
static bool scripted_pending(ScriptedLoopback* s, int32_t wait_ms) {
    if (wait_ms > s->longest_wait_ms) s->longest_wait_ms = wait_ms;
    if (s->pending_steps <= 0) return false;
    s->pending_steps--;
    return true;
}

static AudioStep scripted_open(void* context, AudioMixFormat* format, int32_t wait_ms) {
    ScriptedLoopback* s = scripted_of(context);
    s->open_calls++;
    if (scripted_pending(s, wait_ms)) return AUDIO_STEP_PENDING;
    if (s->fail_open) return AUDIO_STEP_FAILED;
    if (s->fail_opens > 0) {
        s->fail_opens--;
        return AUDIO_STEP_FAILED;
    }
    *format = s->format;
    return AUDIO_STEP_DONE;
}

static AudioStep scripted_initialize(void* context, const AudioMixFormat*, uint32_t* buffer_frames,
                                     int32_t wait_ms) {
    ScriptedLoopback* s = scripted_of(context);
    if (scripted_pending(s, wait_ms)) return AUDIO_STEP_PENDING;
    if (s->fail_initialize) return AUDIO_STEP_FAILED;
    *buffer_frames = s->buffer_frames;
    return AUDIO_STEP_DONE;
}

static AudioStep scripted_start(void* context, int32_t wait_ms) {
    ScriptedLoopback* s = scripted_of(context);
    if (scripted_pending(s, wait_ms)) return AUDIO_STEP_PENDING;
    if (s->fail_start) return AUDIO_STEP_FAILED;
    s->stream_open = true;
    s->status = AUDIO_STREAM_OK;
    return AUDIO_STEP_DONE;
}

static AudioStreamStatus scripted_status(void* context) {
    return scripted_of(context)->status;
}

static void scripted_close(void* context) {
    ScriptedLoopback* s = scripted_of(context);
    s->close_calls++;
    s->stream_open = false;
}

static bool scripted_get_packet(void* context, AudioPacket* packet) {
    ScriptedLoopback* s = scripted_of(context);
    s->get_calls++;
    if (!s->stream_open) return false; // a real layer has no stream to read then
    if (s->packets.empty()) {
        *packet = AudioPacket{nullptr, 0, false};
        return true;
    }
    const ScriptedPacket& next = s->packets.front();
    if (next.fail) return false;
    packet->data = next.silent ? nullptr : next.bytes.data();
    packet->frames = next.frames;
    packet->silent = next.silent;
    return true;
}

static void scripted_release_packet(void* context, uint32_t frames) {
    ScriptedLoopback* s = scripted_of(context);
    s->released.push_back(frames);
    if (!s->packets.empty()) s->packets.pop_front();
}

ScriptedLoopback::ScriptedLoopback()
    : ops{"scripted",
          this,
          scripted_open,
          scripted_initialize,
          scripted_start,
          scripted_get_packet,
          scripted_release_packet,
          scripted_status,
          scripted_close} {
    format = scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 2, 48000, 32);
}

void ScriptedLoopback::push_float(const std::vector<float>& samples, uint16_t channels) {
    ScriptedPacket packet;
    packet.bytes.resize(samples.size() * sizeof(float));
    memcpy(packet.bytes.data(), samples.data(), packet.bytes.size());
    packet.frames = static_cast<uint32_t>(samples.size() / channels);
    packets.push_back(std::move(packet));
}

void ScriptedLoopback::push_pcm16(const std::vector<int16_t>& samples, uint16_t channels) {
    ScriptedPacket packet;
    packet.bytes.resize(samples.size() * sizeof(int16_t));
    memcpy(packet.bytes.data(), samples.data(), packet.bytes.size());
    packet.frames = static_cast<uint32_t>(samples.size() / channels);
    packets.push_back(std::move(packet));
}

void ScriptedLoopback::push_silent(uint32_t frames) {
    ScriptedPacket packet;
    packet.frames = frames;
    packet.silent = true;
    packets.push_back(std::move(packet));
}

AudioMixFormat scripted_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               uint8_t sub_format) {
    AudioMixFormat format{};
    format.format_tag = tag;
    format.channels = channels;
    format.sample_rate = rate;
    format.bits_per_sample = bits;
    format.sub_format = sub_format;
    return format;
}
