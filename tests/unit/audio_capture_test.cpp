#include "base/print.h"
#include "frame/audio_capture.h"
#include "support/audio_loopback_scripted.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the frame would upload: every change of the block copy that a step reports, and the copy
// after the last step that changed it.
static int uploads = 0;
static float last_upload[AUDIO_BLOCK_FLOATS];

// One capture step, as the frame takes it.
static uint32_t step(AudioCapture* capture) {
    uint32_t changes = audio_capture_frame(capture);
    uploads += static_cast<int>(changes);
    if (changes > 0) memcpy(last_upload, capture->spectrum.block, sizeof(last_upload));
    return changes;
}

static const char* const START_OK_FLOAT =
    "Initializing audio loopback...\n"
    "Initialized floating point audio with buffer of 960, frequency of 48000 and 2 channels\n";

class AudioCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uploads = 0;
        capture.loopback = &scripted.ops;
        print_set_capture(&messages);
    }
    void TearDown() override {
        print_set_capture(nullptr);
        audio_capture_release(&capture);
    }
    float chunk_at(uint32_t i) { return *dynarray_at<float>(&capture.chunk, i); }
    // A stereo float packet whose frame i holds (i, -i/2) / 1000, so its mix is i / 2000.
    void push_ramp(uint32_t frames, uint32_t first = 0) {
        std::vector<float> samples;
        for (uint32_t i = first; i < first + frames; i++) {
            samples.push_back(i / 1000.0f);
            samples.push_back(-(i / 2000.0f));
        }
        scripted.push_float(samples, 2);
    }

    ScriptedLoopback scripted;
    AudioCapture capture{};
    std::string messages;
};

TEST_F(AudioCaptureTest, MixFormatTable) {
    struct Row {
        AudioMixFormat format;
        bool accepted;
        bool float_samples;
    };
    const Row rows[] = {
        {scripted_format(AUDIO_FORMAT_PCM, 2, 44100, 16), true, false},
        {scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 2, 48000, 32), true, true},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 6, 48000, 16, AUDIO_SUBFORMAT_PCM), true, false},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 96000, 32, AUDIO_SUBFORMAT_IEEE_FLOAT), true,
         true},
        {scripted_format(AUDIO_FORMAT_PCM, 2, 48000, 24), false, false},
        {scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 2, 48000, 64), false, false},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 48000, 24, AUDIO_SUBFORMAT_PCM), false, false},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 48000, 16, AUDIO_SUBFORMAT_IEEE_FLOAT), false,
         false},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 48000, 16, AUDIO_SUBFORMAT_OTHER), false,
         false},
        {scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 48000, 16, AUDIO_SUBFORMAT_NONE), false,
         false},
        {scripted_format(2 /* ADPCM */, 2, 48000, 16), false, false},
        {scripted_format(AUDIO_FORMAT_PCM, 2, 48000, 32), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "tag " << row.format.format_tag << " bits " << row.format.bits_per_sample
                     << " sub " << int(row.format.sub_format));
        AudioCapture fresh{};
        fresh.loopback = &scripted.ops;
        scripted.format = row.format;
        messages.clear();
        EXPECT_EQ(audio_capture_start(&fresh), row.accepted);
        EXPECT_EQ(fresh.ready, row.accepted);
        if (row.accepted) {
            EXPECT_EQ(fresh.float_samples, row.float_samples);
            EXPECT_EQ(fresh.channels, row.format.channels);
            EXPECT_EQ(fresh.chunk_length, row.format.sample_rate / 50);
            char expected[200];
            snprintf(expected, sizeof(expected),
                     "Initializing audio loopback...\nInitialized %s audio with buffer of 960, "
                     "frequency of %u and %u channels\n",
                     row.float_samples ? "floating point" : "PCM", row.format.sample_rate,
                     unsigned(row.format.channels));
            EXPECT_EQ(messages, expected);
        } else {
            EXPECT_EQ(messages, "Initializing audio loopback...\nUnsupported audio format.\n");
        }
        audio_capture_release(&fresh);
    }
}

TEST_F(AudioCaptureTest, StartPreparesChunkAndZeroesTheBlock) {
    for (float& value : capture.spectrum.block)
        value = 3.0f; // left over from nowhere
    ASSERT_TRUE(audio_capture_start(&capture));
    EXPECT_EQ(messages, START_OK_FLOAT);
    EXPECT_EQ(capture.chunk_length, 960u);
    EXPECT_EQ(capture.chunk.count, 960u);
    EXPECT_EQ(capture.chunk_fill, 0u);
    EXPECT_EQ(capture.buffer_frames, 960u);
    // The zeroed copy is what the frame uploads first (the range may hold a freed block's data).
    for (float value : capture.spectrum.block)
        ASSERT_EQ(value, 0.0f);
}

TEST_F(AudioCaptureTest, EachPlatformFailureGivesTheFailureMessage) {
    for (int step = 0; step < 3; step++) {
        SCOPED_TRACE(step);
        ScriptedLoopback failing;
        failing.fail_open = step == 0;
        failing.fail_initialize = step == 1;
        failing.fail_start = step == 2;
        AudioCapture fresh{};
        fresh.loopback = &failing.ops;
        messages.clear();
        EXPECT_FALSE(audio_capture_start(&fresh));
        EXPECT_FALSE(fresh.ready);
        EXPECT_EQ(messages,
                  "Initializing audio loopback...\nFailed to initialize audio loopback.\n");
        // A later attempt against a working layer succeeds and reuses what the first one made.
        failing.fail_open = failing.fail_initialize = failing.fail_start = false;
        EXPECT_TRUE(audio_capture_start(&fresh));
        EXPECT_EQ(fresh.chunk.count, 960u);
        audio_capture_release(&fresh);
    }
}

TEST_F(AudioCaptureTest, SampleRateBelowFiftyStillMakesChunksOfOneSample) {
    scripted.format = scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 1, 20, 32);
    ASSERT_TRUE(audio_capture_start(&capture));
    EXPECT_EQ(capture.chunk_length, 1u);
    scripted.push_float({0.5f, 0.25f, 1.0f}, 1);
    step(&capture);
    EXPECT_EQ(uploads, 3);
}

TEST_F(AudioCaptureTest, FloatFramesAreSummedNotAveraged) {
    ASSERT_TRUE(audio_capture_start(&capture));
    scripted.push_float({0.25f, 0.5f, -1.0f, 0.25f, 0.0f, 0.0f}, 2);
    step(&capture);
    EXPECT_EQ(capture.chunk_fill, 3u);
    EXPECT_EQ(chunk_at(0), 0.75f);
    EXPECT_EQ(chunk_at(1), -0.75f);
    EXPECT_EQ(chunk_at(2), 0.0f);
    EXPECT_EQ(scripted.released, std::vector<uint32_t>{3});
}

TEST_F(AudioCaptureTest, SixteenBitSamplesAreDividedBy32767) {
    scripted.format = scripted_format(AUDIO_FORMAT_PCM, 1, 48000, 16);
    ASSERT_TRUE(audio_capture_start(&capture));
    scripted.push_pcm16({32767, -32768, 0, 16384}, 1);
    step(&capture);
    EXPECT_EQ(chunk_at(0), 1.0f);
    EXPECT_LT(chunk_at(1), -1.0f);
    EXPECT_NEAR(chunk_at(1), -32768.0f / 32767.0f, 1e-7f);
    EXPECT_EQ(chunk_at(2), 0.0f);
    EXPECT_NEAR(chunk_at(3), 16384.0f / 32767.0f, 1e-7f);

    // Stereo 16-bit: each sample divided, then summed.
    AudioCapture stereo{};
    ScriptedLoopback layer;
    layer.format = scripted_format(AUDIO_FORMAT_EXTENSIBLE, 2, 48000, 16, AUDIO_SUBFORMAT_PCM);
    stereo.loopback = &layer.ops;
    ASSERT_TRUE(audio_capture_start(&stereo));
    layer.push_pcm16({32767, 32767, 32767, -32767}, 2);
    audio_capture_frame(&stereo);
    EXPECT_EQ(*dynarray_at<float>(&stereo.chunk, 0), 2.0f);
    EXPECT_EQ(*dynarray_at<float>(&stereo.chunk, 1), 0.0f);
    audio_capture_release(&stereo);
}

TEST_F(AudioCaptureTest, ChunksSpanPacketsAndAreAnalysedWhenFull) {
    ASSERT_TRUE(audio_capture_start(&capture));
    push_ramp(1500);
    step(&capture);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(capture.chunk_fill, 540u);
    // The chunk analysed was frames 0..959; frames 960..1499 wait in the next one.
    std::vector<float> first(960);
    for (uint32_t i = 0; i < 960; i++)
        first[i] = i / 1000.0f + -(i / 2000.0f);
    Spectrum expected{};
    spectrum_analyse(&expected, first.data(), 960);
    EXPECT_EQ(memcmp(last_upload, expected.block, sizeof(last_upload)), 0);
    EXPECT_EQ(chunk_at(0), 960 / 1000.0f + -(960 / 2000.0f));
    EXPECT_EQ(chunk_at(539), 1499 / 1000.0f + -(1499 / 2000.0f));

    // 420 more frames complete the second chunk from two packets.
    push_ramp(420, 1500);
    step(&capture);
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(capture.chunk_fill, 0u);
    std::vector<float> second(960);
    for (uint32_t i = 0; i < 960; i++) {
        uint32_t f = 960 + i;
        second[i] = f / 1000.0f + -(f / 2000.0f);
    }
    spectrum_analyse(&expected, second.data(), 960);
    EXPECT_EQ(memcmp(last_upload, expected.block, sizeof(last_upload)), 0);
    spectrum_release(&expected);

    // One packet may complete several chunks.
    push_ramp(3 * 960 + 10);
    step(&capture);
    EXPECT_EQ(uploads, 5);
    EXPECT_EQ(capture.chunk_fill, 10u);
}

TEST_F(AudioCaptureTest, OnePacketPerFrameAndNothingWaitingChangesNothing) {
    ASSERT_TRUE(audio_capture_start(&capture));
    push_ramp(100);
    push_ramp(100);
    push_ramp(100);
    step(&capture);
    EXPECT_EQ(scripted.get_calls, 1);
    EXPECT_EQ(scripted.packets.size(), 2u);
    EXPECT_EQ(capture.chunk_fill, 100u);
    scripted.packets.clear();
    step(&capture);
    EXPECT_EQ(capture.chunk_fill, 100u);
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(scripted.released, (std::vector<uint32_t>{100, 0}));
}

TEST_F(AudioCaptureTest, FailedGetPacketReleasesZeroFramesAndChangesNothing) {
    ASSERT_TRUE(audio_capture_start(&capture));
    push_ramp(100);
    step(&capture);
    ScriptedPacket broken;
    broken.fail = true;
    broken.frames = 500;
    scripted.packets.push_back(broken);
    step(&capture);
    EXPECT_EQ(capture.chunk_fill, 100u);
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(scripted.released, (std::vector<uint32_t>{100, 0}));
}

TEST_F(AudioCaptureTest, SilentPacketDropsPartialChunkAndHalvesTheBlock) {
    ASSERT_TRUE(audio_capture_start(&capture));
    push_ramp(960 + 500); // one chunk analysed, 500 waiting
    step(&capture);
    ASSERT_EQ(uploads, 1);
    float before[AUDIO_BLOCK_FLOATS];
    memcpy(before, last_upload, sizeof(before));

    scripted.push_silent(480);
    step(&capture);
    EXPECT_EQ(capture.chunk_fill, 0u);
    EXPECT_EQ(uploads, 2);
    for (uint32_t i = 0; i < AUDIO_BLOCK_FLOATS; i++)
        ASSERT_EQ(last_upload[i], before[i] * 0.5f);
    EXPECT_EQ(scripted.released.back(), 480u);

    scripted.push_silent(480);
    scripted.push_silent(480);
    step(&capture);
    step(&capture);
    for (uint32_t i = 0; i < AUDIO_BLOCK_FLOATS; i++)
        ASSERT_EQ(last_upload[i], before[i] / 8);
    EXPECT_GT(before[0], 0.0f); // the check above compared real values

    // The next chunk starts afresh: 960 new frames make exactly one chunk.
    push_ramp(960);
    step(&capture);
    EXPECT_EQ(uploads, 5);
    EXPECT_EQ(capture.chunk_fill, 0u);
}

TEST_F(AudioCaptureTest, JoiningBuildsShareOneStartAndEachIsServed) {
    push_ramp(960);
    push_ramp(960);
    // Frame 1: the first build starts capture; the second finds it running.
    EXPECT_TRUE(audio_capture_join(&capture, 1));
    EXPECT_TRUE(audio_capture_join(&capture, 2));
    EXPECT_TRUE(audio_capture_serves(&capture, 1));
    EXPECT_TRUE(audio_capture_serves(&capture, 2));
    EXPECT_EQ(messages, START_OK_FLOAT);
    EXPECT_EQ(scripted.open_calls, 1);
    EXPECT_EQ(scripted.get_calls, 0); // joining takes no packet; the frame's step does
    step(&capture);
    EXPECT_EQ(scripted.get_calls, 1);
    EXPECT_EQ(uploads, 1); // the chunk (the frame uploads the zeroed copy of a start as well)
    // Frame 2: no second start.
    EXPECT_TRUE(audio_capture_join(&capture, 1));
    step(&capture);
    EXPECT_EQ(scripted.get_calls, 2);
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(scripted.open_calls, 1);
}

TEST_F(AudioCaptureTest, FailedStartDropsOnlyThatBuildAndOthersTryAgain) {
    EXPECT_FALSE(audio_capture_serves(&capture, 1)); // nothing runs before a start
    scripted.fail_open = true;
    EXPECT_FALSE(audio_capture_join(&capture, 1));
    // The other build tries again in the same frame, printing the messages again.
    EXPECT_FALSE(audio_capture_join(&capture, 2));
    EXPECT_EQ(scripted.open_calls, 2);
    const std::string failed =
        "Initializing audio loopback...\nFailed to initialize audio loopback.\n";
    EXPECT_EQ(messages, failed + failed);

    // Both builds that gave up stay quiet; a new build (the shader rebuilt) tries again and, the
    // audio system now answering, starts capture.
    EXPECT_FALSE(audio_capture_join(&capture, 1));
    EXPECT_FALSE(audio_capture_join(&capture, 2));
    EXPECT_EQ(scripted.open_calls, 2);
    scripted.fail_open = false;
    push_ramp(960);
    EXPECT_TRUE(audio_capture_join(&capture, 3));
    EXPECT_TRUE(capture.ready);
    step(&capture);
    EXPECT_EQ(scripted.get_calls, 1);
    EXPECT_EQ(uploads, 1); // the chunk
    // Capture runs now, yet the builds that gave up are not served until rebuilt.
    EXPECT_FALSE(audio_capture_serves(&capture, 1));
    EXPECT_FALSE(audio_capture_join(&capture, 2));
    EXPECT_TRUE(audio_capture_serves(&capture, 3));
    EXPECT_EQ(scripted.open_calls, 3);
}

TEST_F(AudioCaptureTest, UnsupportedFormatDropsTheBuild) {
    scripted.format = scripted_format(AUDIO_FORMAT_PCM, 2, 48000, 24);
    EXPECT_FALSE(audio_capture_join(&capture, 7));
    EXPECT_EQ(messages, "Initializing audio loopback...\nUnsupported audio format.\n");
    EXPECT_FALSE(capture.ready);
    EXPECT_FALSE(audio_capture_join(&capture, 7));
    EXPECT_EQ(scripted.open_calls, 1);
}

// ---- Losing the stream and getting it back -------------------------------------------------

// A clock the test moves; each reading also moves it by `fake_clock_step` (a start that loops on
// "pending" needs time to pass).
static int64_t fake_clock_ms = 0;
static int64_t fake_clock_step = 0;
static int64_t fake_clock() {
    int64_t now = fake_clock_ms;
    fake_clock_ms += fake_clock_step;
    return now;
}

static const char* const LOST_LINE = "Audio loopback lost; trying again every 2 seconds.\n";

class AudioReconnectTest : public AudioCaptureTest {
  protected:
    void SetUp() override {
        AudioCaptureTest::SetUp();
        fake_clock_ms = 100000;
        fake_clock_step = 0;
        capture.now_ms = fake_clock;
    }
    // Starts capture (stereo, 48000 Hz) and plays a loud 500 Hz tone into it until the block
    // holds it: one chunk per frame.
    void start_with_tone() {
        ASSERT_TRUE(audio_capture_start(&capture));
        for (int i = 0; i < 10; i++) {
            std::vector<float> samples;
            for (int f = 0; f < 960; f++) {
                samples.push_back(0.8f * std::sin(2.0f * 3.14159265f * 500.0f * f / 48000.0f));
                samples.push_back(0.0f);
            }
            scripted.push_float(samples, 2);
            frame();
        }
        ASSERT_GT(peak(), 0.5f);
        messages.clear();
    }
    int count_lines(const std::string& line) const {
        int n = 0;
        for (size_t at = messages.find(line); at != std::string::npos;
             at = messages.find(line, at + 1))
            n++;
        return n;
    }
    // One rendered frame, 20 ms after the last.
    void frame() {
        fake_clock_ms += 20;
        step(&capture);
    }
    float peak() const {
        float highest = 0.0f;
        for (float value : capture.spectrum.block)
            highest = std::max(highest, std::fabs(value));
        return highest;
    }
};

TEST_F(AudioReconnectTest, LostStreamDecaysRetriesEveryTwoSecondsAndComesBack) {
    start_with_tone();
    int64_t lost_at = fake_clock_ms;
    scripted.fail_open = true; // the server is gone and stays away for a while
    scripted.status = AUDIO_STREAM_LOST;
    frame();
    EXPECT_EQ(messages, LOST_LINE);
    EXPECT_EQ(scripted.close_calls, 1);
    EXPECT_TRUE(capture.ready); // passes keep the block bound while it decays

    // Seven seconds without a server: every frame halves the block, as a silent packet does, and
    // attempts begin in the frame after the loss and then every 2 s from it, none of them
    // waiting.
    float before = peak();
    scripted.longest_wait_ms = -1;
    std::vector<int64_t> attempts;
    int opens = scripted.open_calls;
    for (int i = 0; i < 350; i++) {
        float block_before[AUDIO_BLOCK_FLOATS];
        memcpy(block_before, capture.spectrum.block, sizeof(block_before));
        int uploads_before = uploads;
        frame();
        if (scripted.open_calls != opens) attempts.push_back(fake_clock_ms - lost_at);
        opens = scripted.open_calls;
        ASSERT_EQ(uploads, uploads_before + 1) << i;
        for (uint32_t k = 0; k < AUDIO_BLOCK_FLOATS; k++)
            ASSERT_EQ(capture.spectrum.block[k], block_before[k] * 0.5f) << i;
    }
    EXPECT_GT(before, 0.5f);
    EXPECT_EQ(peak(), 0.0f);
    EXPECT_EQ(memcmp(last_upload, capture.spectrum.block, sizeof(last_upload)), 0);
    EXPECT_EQ(attempts, (std::vector<int64_t>{40, 2020, 4020, 6020}));
    EXPECT_EQ(scripted.longest_wait_ms, 0);
    EXPECT_EQ(scripted.get_calls, 11); // no packet is asked for while no stream runs
    EXPECT_EQ(messages, LOST_LINE);    // the attempts are quiet

    // The server is back, now at 44100 Hz mono: the next attempt makes a stream and the
    // spectrum follows the sound again.
    scripted.fail_open = false;
    scripted.format = scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 1, 44100, 32);
    for (int i = 0; i < 100 && capture.reconnecting; i++)
        frame();
    EXPECT_FALSE(capture.reconnecting);
    EXPECT_EQ(fake_clock_ms - lost_at, 8020);
    EXPECT_EQ(messages, std::string(LOST_LINE) +
                            "Initialized floating point audio with buffer of 960, frequency of "
                            "44100 and 1 channels\n");
    EXPECT_EQ(capture.chunk_length, 882u);
    EXPECT_EQ(capture.chunk_fill, 0u);
    scripted.push_float(std::vector<float>(882, 1.0f), 1);
    frame();
    EXPECT_GT(capture.spectrum.block[0], 0.1f);

    // A second outage gets its own line.
    scripted.status = AUDIO_STREAM_LOST;
    frame();
    EXPECT_EQ(count_lines(LOST_LINE), 2);
}

// A server that takes its time: the attempt is taken up again frame after frame where it stopped,
// never waiting; one that never answers is given up when the next is due, 2 s on.
TEST_F(AudioReconnectTest, PendingAttemptsResumeWithoutWaitingAndHungOnesAreGivenUp) {
    start_with_tone();
    scripted.status = AUDIO_STREAM_LOST;
    frame();
    int64_t lost = fake_clock_ms;

    scripted.pending_steps = 1000000; // hung
    scripted.longest_wait_ms = -1;
    int closes = scripted.close_calls;
    std::vector<int64_t> given_up;
    for (int i = 0; i < 260; i++) {
        frame();
        if (scripted.close_calls != closes) given_up.push_back(fake_clock_ms - lost);
        closes = scripted.close_calls;
    }
    EXPECT_EQ(given_up, (std::vector<int64_t>{2000, 4000}));
    EXPECT_EQ(scripted.open_calls, 1 + 260); // one call per frame, all for the open step
    EXPECT_EQ(scripted.longest_wait_ms, 0);
    EXPECT_TRUE(capture.reconnecting);

    // The server now answers the third attempt after two more frames: the attempt goes on where
    // it stopped, and the stream runs without another attempt being begun.
    while (fake_clock_ms - lost < 4100)
        frame();
    int opens = scripted.open_calls;
    scripted.pending_steps = 2;
    frame();
    frame();
    EXPECT_TRUE(capture.reconnecting);
    frame();
    EXPECT_FALSE(capture.reconnecting);
    EXPECT_EQ(scripted.open_calls, opens + 3);
    EXPECT_EQ(scripted.close_calls, closes);
    EXPECT_EQ(count_lines(LOST_LINE), 1);
    EXPECT_EQ(count_lines("Initialized floating point audio"), 1);
}

// A new default output is followed at once and quietly, the block keeping its values meanwhile;
// only when the new output cannot be captured is the loss reported and the block let go.
TEST_F(AudioReconnectTest, DefaultOutputChangeIsFollowedAtOnce) {
    start_with_tone();
    float held[AUDIO_BLOCK_FLOATS];
    memcpy(held, capture.spectrum.block, sizeof(held));
    int uploads_before = uploads;
    scripted.status = AUDIO_STREAM_MOVED;
    scripted.format = scripted_format(AUDIO_FORMAT_PCM, 6, 96000, 16);
    frame();
    EXPECT_EQ(scripted.close_calls, 1);
    EXPECT_EQ(messages, "");
    frame();
    EXPECT_FALSE(capture.reconnecting);
    EXPECT_EQ(scripted.open_calls, 2);
    EXPECT_EQ(messages, "Initialized PCM audio with buffer of 960, frequency of 96000 and 6 "
                        "channels\n");
    EXPECT_EQ(uploads, uploads_before);
    EXPECT_EQ(memcmp(held, capture.spectrum.block, sizeof(held)), 0);
    EXPECT_EQ(capture.chunk_length, 1920u);

    // The next move finds an output whose format cannot be used.
    messages.clear();
    scripted.status = AUDIO_STREAM_MOVED;
    scripted.format = scripted_format(AUDIO_FORMAT_PCM, 2, 48000, 24);
    frame();
    frame();
    EXPECT_EQ(messages, LOST_LINE);
    EXPECT_TRUE(capture.reconnecting);
    EXPECT_EQ(scripted.close_calls, 3);
    frame();
    for (uint32_t k = 0; k < AUDIO_BLOCK_FLOATS; k++)
        ASSERT_EQ(capture.spectrum.block[k], held[k] * 0.5f);
}

// The first start may wait, but no longer than 2 s in all, and a step left pending goes on.
TEST_F(AudioReconnectTest, FirstStartWaitsForSlowAnswersWithinTwoSeconds) {
    fake_clock_step = 150; // every reading of the clock moves it on
    scripted.pending_steps = 4;
    ASSERT_TRUE(audio_capture_start(&capture));
    EXPECT_EQ(messages, START_OK_FLOAT);
    EXPECT_GT(scripted.longest_wait_ms, 0);
    EXPECT_LE(scripted.longest_wait_ms, AUDIO_CAPTURE_WAIT_MS);
    EXPECT_EQ(scripted.open_calls, 5); // open went on where it stopped

    AudioCapture hung{};
    ScriptedLoopback layer;
    layer.pending_steps = 1000000;
    hung.loopback = &layer.ops;
    hung.now_ms = fake_clock;
    messages.clear();
    int64_t began = fake_clock_ms;
    EXPECT_FALSE(audio_capture_start(&hung));
    EXPECT_EQ(messages, "Initializing audio loopback...\nFailed to initialize audio loopback.\n");
    EXPECT_LE(fake_clock_ms - began, AUDIO_CAPTURE_WAIT_MS + 2 * fake_clock_step);
    EXPECT_EQ(layer.close_calls, 1);
    EXPECT_FALSE(hung.ready);
    audio_capture_release(&hung);
}
