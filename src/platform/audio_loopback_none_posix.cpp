// The capture layer of a build without PulseAudio: there is no output to listen to, so every
// start fails and Glimmerbox runs on without audio.
#ifndef GLIMMERBOX_HAVE_PULSE

#include "platform/audio_loopback.h"

static bool none_open(void*, AudioMixFormat*) {
    return false;
}
static bool none_initialize(void*, const AudioMixFormat*, uint32_t*) {
    return false;
}
static bool none_start(void*) {
    return false;
}
static bool none_get_packet(void*, AudioPacket*) {
    return false;
}
static void none_release_packet(void*, uint32_t) {}

static const AudioLoopback none_loopback = {
    "none", nullptr, none_open, none_initialize, none_start, none_get_packet, none_release_packet,
};

const AudioLoopback* audio_loopback_default() {
    return &none_loopback;
}

#endif
