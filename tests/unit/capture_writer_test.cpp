#include "frame/capture_writer.h"

#include "support/encoder_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// A generous bound for waits that end by themselves: these tests check results, not time.
static const int32_t wait_ms = 20000;

// Waits until every frame is written or writing has ended.
static CaptureWriterStatus settle(CaptureWriter* writer) {
    CaptureWriterStatus status = CAPTURE_WRITER_BUSY;
    for (int i = 0; i < 10 && status == CAPTURE_WRITER_BUSY; i++)
        status = capture_writer_wait(writer, wait_ms, 0);
    return status;
}

TEST(CaptureWriter, WritesQueuedFramesInOrderAndCountsThem) {
    TempDir dir;
    std::string line = encoder_child_command(dir.file("out"), 0);
    Encoder encoder = {};
    ASSERT_TRUE(encoder_start(&encoder, line.c_str()));
    CaptureWriter* writer = capture_writer_start(&encoder, wait_ms);
    ASSERT_NE(writer, nullptr);
    // Frames far larger than a pipe, each with bytes of its own, handed over one after another
    // without waiting: the queue keeps them in order.
    std::vector<uint8_t> frames[3] = {std::vector<uint8_t>(3 << 20, 'a'),
                                      std::vector<uint8_t>(3 << 20, 'b'),
                                      std::vector<uint8_t>(3 << 20, 'c')};
    for (auto& frame : frames)
        capture_writer_put(writer, frame.data(), frame.size());
    EXPECT_EQ(settle(writer), CAPTURE_WRITER_IDLE);
    EXPECT_EQ(capture_writer_frames(writer), 3);
    capture_writer_stop(writer);
    EXPECT_EQ(encoder_close(&encoder, wait_ms), 0);
    std::string out = dir.read("out");
    ASSERT_EQ(out.size(), size_t(9) << 20);
    EXPECT_EQ(out.find('b'), size_t(3) << 20);
    EXPECT_EQ(out.rfind('a'), (size_t(3) << 20) - 1);
    EXPECT_EQ(out.find('c'), size_t(6) << 20);
    EXPECT_EQ(out.rfind('b'), (size_t(6) << 20) - 1);
}

TEST(CaptureWriter, AnEncoderThatGoesOrStallsEndsTheWriting) {
    // An encoder that exits is waited for as long as it takes to start and go (wine starts a
    // program slowly); one that takes nothing is given up after a short stall.
    const struct {
        std::string command;
        CaptureWriterStatus status;
        int32_t stall_ms;
    } cases[] = {{encoder_child_command("", 2), CAPTURE_WRITER_GONE, wait_ms},
                 {encoder_child_hanging_command(), CAPTURE_WRITER_STALLED, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Encoder encoder = {};
        ASSERT_TRUE(encoder_start(&encoder, c.command.c_str()));
        CaptureWriter* writer = capture_writer_start(&encoder, c.stall_ms);
        ASSERT_NE(writer, nullptr);
        std::vector<uint8_t> frame(4 << 20);
        capture_writer_put(writer, frame.data(), frame.size());
        EXPECT_EQ(settle(writer), c.status);
        // It stays so: no frame is taken any more.
        capture_writer_put(writer, frame.data(), frame.size());
        EXPECT_EQ(capture_writer_wait(writer, 0, 0), c.status);
        EXPECT_EQ(capture_writer_frames(writer), 0);
        capture_writer_stop(writer);
        encoder_close(&encoder, 100);
        EXPECT_FALSE(encoder.running);
    }
}

TEST(CaptureWriter, StoppingWhileTheEncoderTakesNothingReturns) {
    Encoder encoder = {};
    ASSERT_TRUE(encoder_start(&encoder, encoder_child_hanging_command().c_str()));
    CaptureWriter* writer = capture_writer_start(&encoder, 3600 * 1000);
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> frame(4 << 20);
    for (int i = 0; i < 3; i++)
        capture_writer_put(writer, frame.data(), frame.size());
    // None goes out, so all three are left, whatever is waited for short of three.
    EXPECT_EQ(capture_writer_wait(writer, 50, 2), CAPTURE_WRITER_BUSY);
    EXPECT_EQ(capture_writer_wait(writer, 0, 3), CAPTURE_WRITER_IDLE);
    capture_writer_stop(writer); // returns although the frames never went out
    EXPECT_EQ(encoder_close(&encoder, 100), ENCODER_STOPPED);
}
