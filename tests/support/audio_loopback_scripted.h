// A capture layer that plays back a script, for testing audio capture without an audio system.
// Put `&scripted.ops` into AudioCapture::loopback before the first start.
#pragma once

#include "platform/audio_loopback.h"

#include <cstdint>
#include <deque>
#include <vector>

struct ScriptedPacket {
    std::vector<uint8_t> bytes; // interleaved frames in the mix format
    uint32_t frames = 0;        // frames reported
    bool silent = false;        // reported as silence (bytes may be empty)
    bool fail = false;          // get_packet fails for this packet
};

struct ScriptedLoopback {
    AudioLoopback ops;            // the table to hand to AudioCapture; context is this
    AudioMixFormat format{};      // what open reports
    uint32_t buffer_frames = 960; // what initialize reports
    bool fail_open = false;       // open fails
    int fail_opens = 0;           // opens still to fail before they succeed again
    bool fail_initialize = false; // initialize fails
    bool fail_start = false;      // start fails
    int pending_steps = 0;        // set-up calls still to answer "pending" before going on
    AudioStreamStatus status = AUDIO_STREAM_OK; // what status reports
    std::deque<ScriptedPacket> packets;         // waiting packets; empty: nothing waiting
    int open_calls = 0;                         // times open was called
    int get_calls = 0;                          // times get_packet was called
    int close_calls = 0;                        // times close was called
    bool stream_open = false;       // start succeeded and close has not been called since
    int32_t longest_wait_ms = -1;   // largest wait_ms given to a set-up call since cleared
    std::vector<uint32_t> released; // frame counts given to release_packet, in order

    ScriptedLoopback();
    ScriptedLoopback(const ScriptedLoopback&) = delete;
    ScriptedLoopback& operator=(const ScriptedLoopback&) = delete;

    // Queues a packet of float frames (channels samples each, interleaved).
    void push_float(const std::vector<float>& samples, uint16_t channels);
    // Queues a packet of 16-bit frames.
    void push_pcm16(const std::vector<int16_t>& samples, uint16_t channels);
    // Queues a silent packet of `frames` frames with no data.
    void push_silent(uint32_t frames);
};

// A mix format record.
AudioMixFormat scripted_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               uint8_t sub_format = AUDIO_SUBFORMAT_NONE);
