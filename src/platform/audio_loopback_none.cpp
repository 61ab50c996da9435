// The capture layer of a build without PulseAudio: there is no output to listen to, so every
// start fails and Glimmerbox runs on without audio. CMake picks it where no other capture backend
// is built.

#include "platform/audio_loopback.h"

static AudioStep none_open(void*, AudioMixFormat*, int32_t) {
    return AUDIO_STEP_FAILED;
}
static AudioStep none_initialize(void*, const AudioMixFormat*, uint32_t*, int32_t) {
    return AUDIO_STEP_FAILED;
}
static AudioStep none_start(void*, int32_t) {
    return AUDIO_STEP_FAILED;
}
static bool none_get_packet(void*, AudioPacket*) {
    return false;
}
static void none_release_packet(void*, uint32_t) {}
static AudioStreamStatus none_status(void*) {
    return AUDIO_STREAM_LOST;
}
static void none_close(void*) {}

static const AudioLoopback none_loopback = {
    "none",     nullptr,         none_open,           none_initialize,
    none_start, none_get_packet, none_release_packet, none_status,
    none_close,
};

const AudioLoopback* audio_loopback_default() {
    return &none_loopback;
}
