// The capture layer over PulseAudio (and PipeWire's PulseAudio service): a record stream on the
// monitor of the default sink, in 32-bit float samples at the sink's rate and channel count.
//
// The asynchronous API runs on a pa_mainloop that only the main thread iterates. The set-up steps
// wait for the server's answers no longer than their caller allows and otherwise pick up where
// they stopped, so a missing or hung server never freezes the window; each frame iterates the
// loop without blocking before peeking at the next fragment. A subscription to server events
// notices when the default sink changes. No thread is started.
#include "platform/audio_loopback.h"

#include <cstdio>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

static constexpr pa_usec_t PULSE_FRAGMENT_USEC = 20000; // one packet, 20 ms
static constexpr uint32_t PULSE_FRAGMENTS_KEPT = 5;     // older audio is dropped
static constexpr int PULSE_ITERATIONS_PER_CALL = 64;    // bound on the non-blocking turns per call

struct PulseLoopback {
    pa_mainloop* mainloop; // owned; iterated from the main thread only
    pa_context* context;   // owned; the connection to the server
    pa_stream* stream;     // owned; the record stream on the monitor source
    pa_usec_t deadline;    // rtclock time when the current call stops waiting
    pa_sample_spec spec;   // float samples at the sink's rate and channel count
    pa_channel_map map;    // the sink's channel map
    size_t frame_bytes;    // bytes of one frame of spec
    char sink[256];        // default sink name; valid after the server's answer
    char monitor[256];     // the sink's monitor source name; valid after the sink's answer
    bool server_asked;     // the server info query was sent
    bool server_answered;  // ... and came back
    bool sink_asked;       // the sink info query was sent
    bool sink_answered;    // ... and came back
    bool sink_found;       // ... and described the sink
    bool opened;           // open finished; a further open starts afresh
    bool uncork_asked;     // the uncork request was sent
    bool uncork_answered;  // ... and came back
    bool uncork_succeeded; // ... successfully
    bool default_moved;    // the server's default sink is no longer `sink`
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

static bool pulse_broken(PulseLoopback* p) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(p->context))) return true;
    return p->stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(p->stream));
}

// Runs the main loop until `done` holds, the connection or stream breaks, or the current call's
// deadline passes; once it has passed, the loop still takes in what has already arrived, without
// blocking. Blocks at most until the deadline.
static AudioStep pulse_wait(PulseLoopback* p, bool (*done)(PulseLoopback*)) {
    for (int late_turns = 0;;) {
        if (done(p)) return AUDIO_STEP_DONE;
        if (pulse_broken(p)) return AUDIO_STEP_FAILED;
        pa_usec_t now = pa_rtclock_now();
        if (now >= p->deadline) {
            int dispatched = pa_mainloop_iterate(p->mainloop, 0, nullptr);
            if (dispatched < 0) return AUDIO_STEP_FAILED;
            if (dispatched == 0 || ++late_turns >= PULSE_ITERATIONS_PER_CALL) {
                if (done(p)) return AUDIO_STEP_DONE;
                return pulse_broken(p) ? AUDIO_STEP_FAILED : AUDIO_STEP_PENDING;
            }
            continue;
        }
        if (pa_mainloop_prepare(p->mainloop, static_cast<int>(p->deadline - now)) < 0) {
            return AUDIO_STEP_FAILED;
        }
        if (pa_mainloop_poll(p->mainloop) < 0) return AUDIO_STEP_FAILED;
        if (pa_mainloop_dispatch(p->mainloop) < 0) return AUDIO_STEP_FAILED;
    }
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

// The answer to the query sent when the server said it changed: has the default sink moved?
static void pulse_on_server_changed(pa_context*, const pa_server_info* info, void* userdata) {
    PulseLoopback* p = static_cast<PulseLoopback*>(userdata);
    if (!info || !p->opened) return;
    const char* name = info->default_sink_name ? info->default_sink_name : "";
    if (strcmp(name, p->sink) != 0) p->default_moved = true;
}

static void pulse_on_event(pa_context* context, pa_subscription_event_type_t type, uint32_t,
                           void* userdata) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    pa_operation* query = pa_context_get_server_info(context, pulse_on_server_changed, userdata);
    if (query) pa_operation_unref(query);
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

// Sends a query whose answer arrives through its callback; the operation itself is not needed.
static bool pulse_ask(pa_operation* operation) {
    if (!operation) return false;
    pa_operation_unref(operation);
    return true;
}

// Ends a step: a failure lets go of everything, so the next open starts afresh.
static AudioStep pulse_step_end(PulseLoopback* p, AudioStep step) {
    if (step == AUDIO_STEP_FAILED) pulse_close(p);
    return step;
}

static void pulse_begin_call(PulseLoopback* p, int32_t wait_ms) {
    p->deadline = pa_rtclock_now() + static_cast<pa_usec_t>(wait_ms > 0 ? wait_ms : 0) * 1000;
}

static AudioStep pulse_open(void* context, AudioMixFormat* format, int32_t wait_ms) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (p->opened || p->stream) pulse_close(p); // a stream of an earlier attempt
    pulse_begin_call(p, wait_ms);
    if (!p->mainloop) {
        p->mainloop = pa_mainloop_new();
        if (!p->mainloop) return pulse_step_end(p, AUDIO_STEP_FAILED);
        p->context = pa_context_new(pa_mainloop_get_api(p->mainloop), "Glimmerbox");
        if (!p->context) return pulse_step_end(p, AUDIO_STEP_FAILED);
        // No autospawn: without a running server there is nothing to listen to.
        if (pa_context_connect(p->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return pulse_step_end(p, AUDIO_STEP_FAILED);
        }
    }
    AudioStep step = pulse_wait(p, pulse_context_ready);
    if (step != AUDIO_STEP_DONE) return pulse_step_end(p, step);

    if (!p->server_asked) {
        // Server events tell when the default sink changes, so that capture can follow it.
        pa_context_set_subscribe_callback(p->context, pulse_on_event, p);
        if (!pulse_ask(
                pa_context_subscribe(p->context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) ||
            !pulse_ask(pa_context_get_server_info(p->context, pulse_on_server_info, p))) {
            return pulse_step_end(p, AUDIO_STEP_FAILED);
        }
        p->server_asked = true;
    }
    step = pulse_wait(p, pulse_server_answered);
    if (step != AUDIO_STEP_DONE) return pulse_step_end(p, step);
    if (p->sink[0] == 0) return pulse_step_end(p, AUDIO_STEP_FAILED);

    if (!p->sink_asked) {
        if (!pulse_ask(
                pa_context_get_sink_info_by_name(p->context, p->sink, pulse_on_sink_info, p))) {
            return pulse_step_end(p, AUDIO_STEP_FAILED);
        }
        p->sink_asked = true;
    }
    step = pulse_wait(p, pulse_sink_answered);
    if (step != AUDIO_STEP_DONE) return pulse_step_end(p, step);
    if (!p->sink_found || !pa_sample_spec_valid(&p->spec)) {
        return pulse_step_end(p, AUDIO_STEP_FAILED);
    }
    p->frame_bytes = pa_frame_size(&p->spec);
    p->opened = true;

    format->format_tag = AUDIO_FORMAT_IEEE_FLOAT;
    format->channels = p->spec.channels;
    format->sample_rate = p->spec.rate;
    format->bits_per_sample = 32;
    format->sub_format = AUDIO_SUBFORMAT_NONE;
    return AUDIO_STEP_DONE;
}

static AudioStep pulse_initialize(void* context, const AudioMixFormat*, uint32_t* buffer_frames,
                                  int32_t wait_ms) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->opened) return AUDIO_STEP_FAILED;
    pulse_begin_call(p, wait_ms);
    if (!p->stream) {
        const pa_channel_map* map =
            pa_channel_map_compatible(&p->map, &p->spec) ? &p->map : nullptr;
        p->stream = pa_stream_new(p->context, "Glimmerbox loopback", &p->spec, map);
        if (!p->stream) return pulse_step_end(p, AUDIO_STEP_FAILED);

        // A small fragment gives 20 ms packets; a short queue keeps what a slow frame rate cannot
        // take from piling up into seconds of delay.
        pa_buffer_attr attributes;
        attributes.fragsize =
            static_cast<uint32_t>(pa_usec_to_bytes(PULSE_FRAGMENT_USEC, &p->spec));
        attributes.maxlength = attributes.fragsize * PULSE_FRAGMENTS_KEPT;
        attributes.tlength = static_cast<uint32_t>(-1);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        // Not moved elsewhere when the sink goes away: the stream fails instead, and capture
        // starts over on the monitor of whatever sink is then the default.
        pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
            PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(p->stream, p->monitor, &attributes, flags) < 0) {
            return pulse_step_end(p, AUDIO_STEP_FAILED);
        }
    }
    AudioStep step = pulse_wait(p, pulse_stream_ready);
    if (step != AUDIO_STEP_DONE) return pulse_step_end(p, step);

    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(p->stream);
    if (!granted) return pulse_step_end(p, AUDIO_STEP_FAILED);
    *buffer_frames = static_cast<uint32_t>(granted->fragsize / p->frame_bytes);
    return AUDIO_STEP_DONE;
}

static AudioStep pulse_start(void* context, int32_t wait_ms) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->stream) return AUDIO_STEP_FAILED;
    pulse_begin_call(p, wait_ms);
    if (!p->uncork_asked) {
        if (!pulse_ask(pa_stream_cork(p->stream, 0, pulse_on_uncork, p))) {
            return pulse_step_end(p, AUDIO_STEP_FAILED);
        }
        p->uncork_asked = true;
    }
    AudioStep step = pulse_wait(p, pulse_uncork_answered);
    if (step == AUDIO_STEP_DONE && !p->uncork_succeeded) step = AUDIO_STEP_FAILED;
    return pulse_step_end(p, step);
}

static bool pulse_get_packet(void* context, AudioPacket* packet) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->stream) return false;
    // Take in whatever the server sent since the last frame, without waiting.
    for (int i = 0;
         i < PULSE_ITERATIONS_PER_CALL && pa_mainloop_iterate(p->mainloop, 0, nullptr) > 0; i++) {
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

// Reads the states that the last get_packet's turns of the main loop left; asks nothing.
static AudioStreamStatus pulse_status(void* context) {
    PulseLoopback* p = static_cast<PulseLoopback*>(context);
    if (!p->stream || pulse_broken(p)) return AUDIO_STREAM_LOST;
    if (pa_stream_get_state(p->stream) != PA_STREAM_READY) return AUDIO_STREAM_LOST;
    return p->default_moved ? AUDIO_STREAM_MOVED : AUDIO_STREAM_OK;
}

static void pulse_close_loopback(void* context) {
    pulse_close(static_cast<PulseLoopback*>(context));
}

static const AudioLoopback pulse_loopback = {
    "pulse",
    &pulse,
    pulse_open,
    pulse_initialize,
    pulse_start,
    pulse_get_packet,
    pulse_release_packet,
    pulse_status,
    pulse_close_loopback,
};

const AudioLoopback* audio_loopback_default() {
    return &pulse_loopback;
}
