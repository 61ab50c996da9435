// The capture layer over PulseAudio (and PipeWire's PulseAudio service): a record stream on the
// monitor of the default sink, in 32-bit float samples at the sink's rate and channel count.
//
// The asynchronous API runs on a pa_mainloop that only the main thread iterates: start-up waits
// for the server's answers for at most two seconds in all, so a missing or hung server never
// freezes the window, and each frame iterates it once without blocking before peeking at the
// next fragment. No thread is started.
#include "platform/audio_loopback.h"

#include <cstdio>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

static constexpr pa_usec_t PULSE_START_TIMEOUT_USEC = 2000000; // all of start-up, 2 s
static constexpr pa_usec_t PULSE_FRAGMENT_USEC = 20000;        // one packet, 20 ms
static constexpr uint32_t PULSE_FRAGMENTS_KEPT = 5;            // older audio is dropped

struct PulseLoopback {
    pa_mainloop* mainloop; // owned; iterated from the main thread only
    pa_context* context;   // owned; the connection to the server
    pa_stream* stream;     // owned; the record stream on the monitor source
    pa_usec_t deadline;    // rtclock time when start-up stops waiting; set by open
    pa_sample_spec spec;   // float samples at the sink's rate and channel count
    pa_channel_map map;    // the sink's channel map
    size_t frame_bytes;    // bytes of one frame of spec
    char sink[256];        // default sink name; valid after the server's answer
    char monitor[256];     // the sink's monitor source name; valid after the sink's answer
    bool server_answered;  // the server info query came back
    bool sink_answered;    // the sink info query came back
    bool sink_found;       // ... and described the sink
    bool uncork_answered;  // the uncork request came back
    bool uncork_succeeded; // ... successfully
    bool holding;          // a fragment was peeked and waits for pa_stream_drop
};

static PulseLoopback pulse;

static void pulse_close(PulseLoopback* p) {
    if (p->stream) {
        pa_stream_disconnect(p->stream);
        pa_stream_unref(p->stream);
    }
    if (p->context) {
        pa_context_disconnect(p->context);
        pa_context_unref(p->context);
    }
    if (p->mainloop) pa_mainloop_free(p->mainloop);
    *p = PulseLoopback{};
}

// Runs the main loop until `done` holds, the connection or stream breaks, or the start-up
// deadline passes. Blocks at most until the deadline.
static bool pulse_wait(PulseLoopback* p, bool (*done)(PulseLoopback*)) {
    while (!done(p)) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(p->context))) return false;
        if (p->stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(p->stream))) return false;
        pa_usec_t now = pa_rtclock_now();
        if (now >= p->deadline) return false;
        if (pa_mainloop_prepare(p->mainloop, static_cast<int>(p->deadline - now)) < 0) return false;
        if (pa_mainloop_poll(p->mainloop) < 0) return false;
        if (pa_mainloop_dispatch(p->mainloop) < 0) return false;
    }
    return true;
}

static bool pulse_context_ready(PulseLoopback* p) {
    return pa_context_get_state(p->context) == PA_CONTEXT_READY;
}
static bool pulse_server_answered(PulseLoopback* p) {
    return p->server_answered;
}
static bool pulse_sink_answered(PulseLoopback* p) {
    return p->sink_answered;
}
static bool pulse_stream_ready(PulseLoopback* p) {
    return pa_stream_get_state(p->stream) == PA_STREAM_READY;
}
static bool pulse_uncork_answered(PulseLoopback* p) {
    return p->uncork_answered;
}

static void pulse_on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    PulseLoopback* p = static_cast<PulseLoopback*>(userdata);
    p->server_answered = true;
    if (!info || !info->default_sink_name) return;
    // A name too long for the buffer is refused rather than cut (it would name another sink).
    if (snprintf(p->sink, sizeof(p->sink), "%s", info->default_sink_name) >=
        static_cast<int>(sizeof(p->sink))) {
        p->sink[0] = 0;
    }
}

static void pulse_on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    PulseLoopback* p = static_cast<PulseLoopback*>(userdata);
    if (eol != 0) {
        p->sink_answered = true;
        return;
    }
    if (!info) return;
    p->spec.format = PA_SAMPLE_FLOAT32NE;
    p->spec.rate = info->sample_spec.rate;
    p->spec.channels = info->sample_spec.channels;
    p->map = info->channel_map;
    int length = info->monitor_source_name
                     ? snprintf(p->monitor, sizeof(p->monitor), "%s", info->monitor_source_name)
                     : snprintf(p->monitor, sizeof(p->monitor), "%s.monitor", p->sink);
    p->sink_found = length < static_cast<int>(sizeof(p->monitor));
}

static void pulse_on_uncork(pa_stream*, int success, void* userdata) {
    PulseLoopback* p = static_cast<PulseLoopback*>(userdata);
    p->uncork_answered = true;
    p->uncork_succeeded = success != 0;
}

// Waits for the answer to a query; the operation itself is not needed afterwards.
static bool pulse_wait_operation(PulseLoopback* p, pa_operation* operation,
                                 bool (*done)(PulseLoopback*)) {
    if (!operation) return false;
    bool answered = pulse_wait(p, done);
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answered;
}

static bool pulse_fail(PulseLoopback* p) {
    pulse_close(p);
    return false;
}

static bool pulse_open(void* context, AudioMixFormat* format) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    pulse_close(p); // an earlier attempt that failed later on
    p->deadline = pa_rtclock_now() + PULSE_START_TIMEOUT_USEC;
    p->mainloop = pa_mainloop_new();
    if (!p->mainloop) return pulse_fail(p);
    p->context = pa_context_new(pa_mainloop_get_api(p->mainloop), "Glimmerbox");
    if (!p->context) return pulse_fail(p);
    // No autospawn: without a running server there is nothing to listen to.
    if (pa_context_connect(p->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return pulse_fail(p);
    }
    if (!pulse_wait(p, pulse_context_ready)) return pulse_fail(p);

    pa_operation* query = pa_context_get_server_info(p->context, pulse_on_server_info, p);
    if (!pulse_wait_operation(p, query, pulse_server_answered) || p->sink[0] == 0) {
        return pulse_fail(p);
    }
    query = pa_context_get_sink_info_by_name(p->context, p->sink, pulse_on_sink_info, p);
    if (!pulse_wait_operation(p, query, pulse_sink_answered) || !p->sink_found ||
        !pa_sample_spec_valid(&p->spec)) {
        return pulse_fail(p);
    }
    p->frame_bytes = pa_frame_size(&p->spec);

    format->format_tag = AUDIO_FORMAT_IEEE_FLOAT;
    format->channels = p->spec.channels;
    format->sample_rate = p->spec.rate;
    format->bits_per_sample = 32;
    format->sub_format = AUDIO_SUBFORMAT_NONE;
    return true;
}

static bool pulse_initialize(void* context, const AudioMixFormat*, uint32_t* buffer_frames) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->context) return false;
    const pa_channel_map* map = pa_channel_map_compatible(&p->map, &p->spec) ? &p->map : nullptr;
    p->stream = pa_stream_new(p->context, "Glimmerbox loopback", &p->spec, map);
    if (!p->stream) return pulse_fail(p);

    // A small fragment gives 20 ms packets; a short queue keeps what a slow frame rate cannot
    // take from piling up into seconds of delay.
    pa_buffer_attr attributes;
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(PULSE_FRAGMENT_USEC, &p->spec));
    attributes.maxlength = attributes.fragsize * PULSE_FRAGMENTS_KEPT;
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(p->stream, p->monitor, &attributes, flags) < 0) {
        return pulse_fail(p);
    }
    if (!pulse_wait(p, pulse_stream_ready)) return pulse_fail(p);

    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(p->stream);
    if (!granted) return pulse_fail(p);
    *buffer_frames = static_cast<uint32_t>(granted->fragsize / p->frame_bytes);
    return true;
}

static bool pulse_start(void* context) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->stream) return false;
    pa_operation* uncork = pa_stream_cork(p->stream, 0, pulse_on_uncork, p);
    if (!pulse_wait_operation(p, uncork, pulse_uncork_answered) || !p->uncork_succeeded) {
        return pulse_fail(p);
    }
    return true;
}

static bool pulse_get_packet(void* context, AudioPacket* packet) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->stream) return false;
    // Take in whatever the server sent since the last frame, without waiting.
    for (int i = 0; i < 64 && pa_mainloop_iterate(p->mainloop, 0, nullptr) > 0; i++) {
    }
    if (pa_stream_get_state(p->stream) != PA_STREAM_READY) return false;
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(p->stream, &data, &bytes) < 0) return false;
    p->holding = bytes > 0;
    // A hole in the stream (no data but a length) is silence.
    packet->data = data;
    packet->frames = static_cast<uint32_t>(bytes / p->frame_bytes);
    packet->silent = data == nullptr && bytes > 0;
    return true;
}

static void pulse_release_packet(void* context, uint32_t) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (p->holding) pa_stream_drop(p->stream);
    p->holding = false;
}

static const AudioLoopback pulse_loopback = {
    "pulse",     &pulse,           pulse_open,           pulse_initialize,
    pulse_start, pulse_get_packet, pulse_release_packet,
};

const AudioLoopback* audio_loopback_default() {
    return &pulse_loopback;
}
