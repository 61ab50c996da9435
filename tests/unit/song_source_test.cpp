#include "base/print.h"
#include "frame/frame_time.h"
#include "frame/song_source.h"
#include "support/song_scripted.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// ---- The clock ----------------------------------------------------------------------------------

TEST(SongClockTest, FrameToSongFrame) {
    struct Case {
        int64_t frame;
        int32_t framerate, delay;
        bool capturing;
        int64_t expected; // (frame + 1) / rate x 48000
    };
    const Case cases[] = {
        {0, 50, 0, true, 960},      // one chunk per frame at 50 fps
        {49, 50, 0, false, 48000},  // one second
        {9, 50, 3, true, 3200},     // a capture counts every rendered frame: 10 / 150 s
        {9, 50, 3, false, 9600},    // live, the delay does not slow the clock: 10 / 50 s
        {9, 50, 1, true, 9600},     // a delay of 1 is no delay
        {0, 30, 0, true, 1600},     // 1 / 30 s, a whole number of song frames
        {2, 60, 0, true, 2400},     // 3 / 60 s
        {0, 0, 0, true, 48000},     // a frame rate below 1 counts as 1
        {99, 25, 0, false, 192000}, // a start frame of 99: its block is at 4 s
    };
    for (const Case& c : cases) {
        double seconds = frame_time_seconds(c.frame, c.framerate, c.delay, c.capturing);
        EXPECT_EQ(song_frame_at(seconds), c.expected)
            << "frame " << c.frame << " at " << c.framerate << " fps, delay " << c.delay;
    }
    // 1 / 3 s has no whole number of song frames: the frame it falls in.
    EXPECT_EQ(song_frame_at(frame_time_seconds(0, 3, 0, true)), 16000);
    EXPECT_EQ(song_frame_at(-1.0), 0);
}

// ---- The source over a scripted decoder ---------------------------------------------------------

// A stereo song whose frames carry a recognisable, non-periodic signal.
static std::vector<float> test_song(size_t frames) {
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; i++) {
        samples[2 * i] = float(0.3 * std::sin(double(i) * 0.05) + 0.1 * std::sin(double(i) * 0.71));
        samples[2 * i + 1] = float(0.2 * std::cos(double(i) * 0.013));
    }
    return samples;
}

// The block a loopback would show after hearing the song's chunks [0, chunks): each chunk's
// frames summed over the channels and analysed in order.
static void reference_block(const std::vector<float>& song, size_t first_chunk, size_t chunks,
                            Spectrum* spectrum) {
    std::vector<float> chunk(SONG_CHUNK_FRAMES);
    for (size_t c = first_chunk; c < first_chunk + chunks; c++) {
        for (size_t i = 0; i < SONG_CHUNK_FRAMES; i++) {
            size_t frame = c * SONG_CHUNK_FRAMES + i;
            chunk[i] = frame * 2 + 1 < song.size() ? song[frame * 2] + song[frame * 2 + 1] : 0.0f;
        }
        spectrum_analyse(spectrum, chunk.data(), SONG_CHUNK_FRAMES);
    }
}

class SongSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source.decoder = &decoder.ops;
        source.device = &device.ops;
        print_set_capture(&messages);
        song_path = dir.write("song.wav", "stands in for a song");
    }
    void TearDown() override {
        print_set_capture(nullptr);
        song_source_release(&source);
        spectrum_release(&reference);
    }
    // Makes the scripted song the source.
    void use(const std::vector<float>& song) {
        decoder.samples = song;
        ASSERT_TRUE(song_source_use(&source, song_path.c_str())) << messages;
        messages.clear();
        decoder.starts.clear(); // the check's own start
    }
    void expect_block_near(const Spectrum& expected, float tolerance) {
        for (uint32_t i = 0; i < AUDIO_BLOCK_FLOATS; i++)
            ASSERT_NEAR(source.spectrum.block[i], expected.block[i], tolerance) << "value " << i;
    }

    TempDir dir;
    std::string song_path;
    ScriptedDecoder decoder;
    ScriptedDevice device;
    SongSource source{};
    Spectrum reference{};
    std::string messages;
};

TEST_F(SongSourceTest, CaptureFramesHearTheChunksUpToTheirTime) {
    use(test_song(AUDIO_DECODER_RATE * 2));
    // 50 fps: one chunk per frame; 25 fps: two; 60 fps: five chunks in six frames.
    for (int32_t framerate : {50, 25, 60}) {
        song_source_rewind(&source);
        spectrum_reset(&reference);
        size_t analysed = 0;
        for (int32_t frame = 0; frame < 30; frame++) {
            double seconds = frame_time_seconds(frame, framerate, 0, true);
            size_t due = size_t(song_frame_at(seconds) / SONG_CHUNK_FRAMES);
            bool changed = song_source_frame(&source, frame, framerate, 0, true);
            EXPECT_EQ(changed, due > analysed) << framerate << " fps, frame " << frame;
            reference_block(decoder.samples, analysed, due - analysed, &reference);
            analysed = due;
            ASSERT_NO_FATAL_FAILURE(expect_block_near(reference, 1e-6f))
                << framerate << " fps, frame " << frame;
        }
    }
    // Each rewind read the song again from its start, in pieces that split frames.
    EXPECT_EQ(decoder.starts, (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(messages, "");
}

TEST_F(SongSourceTest, PastTheEndTheBlockDecaysAsOnSilence) {
    // 2.5 chunks of song: two whole chunks, then half a chunk padded with zeros.
    use(test_song(SONG_CHUNK_FRAMES * 5 / 2));
    song_source_reach(&source, SONG_CHUNK_FRAMES * 3, SONG_STALL_MS);
    reference_block(decoder.samples, 0, 3, &reference);
    expect_block_near(reference, 1e-6f);
    EXPECT_EQ(decoder.finishes, 1);
    // Three chunks past the end leave an eighth, as three silent packets do.
    song_source_reach(&source, SONG_CHUNK_FRAMES * 6, SONG_STALL_MS);
    for (float& value : reference.block)
        value *= 0.125f;
    expect_block_near(reference, 1e-7f);
    // Nothing is read again after the end, however far the frames go.
    song_source_reach(&source, AUDIO_DECODER_RATE * 100, SONG_STALL_MS);
    EXPECT_EQ(decoder.starts.size(), 1u);
}

TEST_F(SongSourceTest, JumpsStartTheDecoderAnewAfterAWarmUp) {
    use(test_song(AUDIO_DECODER_RATE * 10));
    // A start frame 5 s in: the decoder starts a second before, on the chunk grid.
    int64_t at = AUDIO_DECODER_RATE * 5 + 100;
    song_source_reach(&source, at, SONG_STALL_MS);
    ASSERT_EQ(decoder.starts.size(), 1u);
    EXPECT_EQ(decoder.starts[0], AUDIO_DECODER_RATE * 4);
    // The smoothing has forgotten where it started: the block matches a run from the beginning.
    reference_block(decoder.samples, 0, size_t(at / SONG_CHUNK_FRAMES), &reference);
    expect_block_near(reference, 1e-4f);
    // Forward by less than the skip distance reads on; back in time starts anew.
    song_source_reach(&source, at + AUDIO_DECODER_RATE, SONG_STALL_MS);
    EXPECT_EQ(decoder.starts.size(), 1u);
    song_source_reach(&source, SONG_CHUNK_FRAMES * 3, SONG_STALL_MS);
    EXPECT_EQ(decoder.starts.back(), 0);
    spectrum_reset(&reference);
    reference_block(decoder.samples, 0, 3, &reference);
    expect_block_near(reference, 1e-6f);
}

TEST_F(SongSourceTest, FrameZeroReadsAChangedFileAgain) {
    use(test_song(AUDIO_DECODER_RATE));
    song_source_frame(&source, 10, 50, 0, true);
    // The file changes on disk: the running stream goes on with what it read...
    std::vector<float> changed = test_song(AUDIO_DECODER_RATE);
    for (float& sample : changed)
        sample = -sample * 0.5f;
    decoder.samples = changed;
    song_source_rewind(&source);
    // ...and frame 0 reads the new one from its beginning.
    song_source_frame(&source, 0, 50, 0, true);
    reference_block(changed, 0, 1, &reference);
    expect_block_near(reference, 1e-6f);
    EXPECT_EQ(decoder.starts.back(), 0);
}

TEST_F(SongSourceTest, ASlowDecoderHoldsUpOnlyLiveFrames) {
    use(test_song(AUDIO_DECODER_RATE));
    device.fail_open = true;
    decoder.silent_reads = 3;
    // Live without a device: the frame clock; a decoder with nothing yet leaves the block.
    EXPECT_FALSE(song_source_frame(&source, 0, 50, 0, false));
    EXPECT_EQ(messages,
              "No audio output device: the song is not played aloud; AudioBlock follows the "
              "frames.\n");
    EXPECT_EQ(decoder.silent_reads, 2);
    // A capture frame waits for the samples: its block is exact however slow the decoder.
    EXPECT_TRUE(song_source_frame(&source, 4, 50, 0, true));
    reference_block(decoder.samples, 0, 5, &reference);
    expect_block_near(reference, 1e-6f);
    // A decoder that gives nothing for the whole wait ends the song there, with one line: the
    // capture goes on in silence rather than hang.
    messages.clear();
    decoder.stuck = true;
    song_source_frame(&source, 40, 50, 0, true);
    EXPECT_EQ(messages, "Couldn't read '" + song_path +
                            "': ffmpeg gave no samples for 10 seconds; silence from here.\n");
    EXPECT_TRUE(source.ended);
}

TEST_F(SongSourceTest, BadFilesKeepThePreviousSource) {
    use(test_song(AUDIO_DECODER_RATE));
    std::string folder = dir.path();
    struct Case {
        std::string path;
        bool fail_start;
        AudioDecoderOutcome outcome;
        bool empty; // the decoder gives no samples before its end
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("missing.flac"), false, AUDIO_DECODER_FINISHED, false, "no such file"},
        {folder, false, AUDIO_DECODER_FINISHED, false, "not a regular file"},
        {song_path, true, AUDIO_DECODER_FINISHED, false, "ffmpeg could not be started"},
        {song_path, false, AUDIO_DECODER_UNDECODABLE, true, "ffmpeg cannot decode it"},
        {song_path, false, AUDIO_DECODER_NO_AUDIO, true, "it has no audio stream"},
    };
    std::vector<float> song = decoder.samples;
    for (const Case& c : cases) {
        messages.clear();
        decoder.fail_start = c.fail_start;
        decoder.outcome = c.outcome;
        decoder.samples = c.empty ? std::vector<float>{} : song;
        EXPECT_FALSE(song_source_use(&source, c.path.c_str()));
        EXPECT_EQ(messages,
                  "Couldn't use '" + c.path + "' as the audio source: " + c.reason + ".\n");
        EXPECT_TRUE(source.active);
        EXPECT_STREQ(song_source_name(&source), song_path.c_str());
    }
    // The song in use plays on: the stream picks up where its block was.
    decoder.samples = song;
    decoder.fail_start = false;
    EXPECT_TRUE(song_source_frame(&source, 2, 50, 0, true));
    reference_block(song, 0, 3, &reference);
    expect_block_near(reference, 1e-6f);
    // An audio stream with no samples is a silent song, not an error.
    messages.clear();
    decoder.samples.clear();
    decoder.outcome = AUDIO_DECODER_FINISHED;
    EXPECT_TRUE(song_source_use(&source, song_path.c_str()));
    EXPECT_EQ(messages, "Audio source is '" + song_path + "'.\n");
    messages.clear();
    song_source_use_loopback(&source);
    EXPECT_EQ(messages, "Audio source is loopback.\n");
    EXPECT_STREQ(song_source_name(&source), "loopback");
}

TEST_F(SongSourceTest, LiveBlockFollowsWhatIsHeardAndPausesWithRendering) {
    use(test_song(AUDIO_DECODER_RATE * 4));
    song_source_set_playing(&source, true);
    // Rendering starts at frame 50 (a start frame): the song is queued from 1 s on.
    song_source_frame(&source, 50, 50, 0, false);
    ASSERT_TRUE(device.open);
    EXPECT_FALSE(device.paused);
    ASSERT_GE(device.queued.size(), 2u);
    EXPECT_EQ(device.queued[0], decoder.samples[size_t(AUDIO_DECODER_RATE) * 2]);
    // The device has played 0.1 s: the block is the spectrum up to 1.1 s, whatever the frame.
    device.played = AUDIO_DECODER_RATE / 10;
    song_source_frame(&source, 51, 50, 0, false);
    reference_block(decoder.samples, 0, size_t(AUDIO_DECODER_RATE * 11 / 10 / SONG_CHUNK_FRAMES),
                    &reference);
    expect_block_near(reference, 1e-4f);
    // It keeps a quarter of a second queued ahead of what is heard, no more.
    int64_t ahead = int64_t(device.queued.size() / 2) - device.played;
    EXPECT_GE(ahead, SONG_READ_AHEAD_FRAMES);
    EXPECT_LT(ahead, SONG_READ_AHEAD_FRAMES + 8192);
    // Pausing rendering pauses the device; the block waits with it.
    song_source_set_playing(&source, false);
    EXPECT_TRUE(device.paused);
    EXPECT_FALSE(song_source_frame(&source, 52, 50, 0, false));
    song_source_set_playing(&source, true);
    EXPECT_FALSE(device.paused);
    // A capture silences the device; frame 0 afterwards starts the song from its beginning.
    song_source_frame(&source, 60, 50, 0, true);
    EXPECT_TRUE(device.paused);
    song_source_rewind(&source);
    song_source_frame(&source, 0, 50, 0, false);
    EXPECT_FALSE(device.paused);
    EXPECT_EQ(device.queued[0], decoder.samples[0]);
    EXPECT_EQ(decoder.starts.back(), 0);
}

TEST_F(SongSourceTest, HeadlessPlaysNothing) {
    source.headless = true;
    use(test_song(AUDIO_DECODER_RATE));
    song_source_set_playing(&source, true);
    // The frame clock stands in for the device: frame 4 hears five chunks.
    EXPECT_TRUE(song_source_frame(&source, 4, 50, 0, false));
    EXPECT_FALSE(device.open);
    reference_block(decoder.samples, 0, 5, &reference);
    expect_block_near(reference, 1e-6f);
    EXPECT_EQ(messages, "Headless: the song is not played aloud; AudioBlock follows the frames.\n");
}
