// The words that make ffmpeg write raw pictures, and the reading of what it says about them.
#include "formats/video_stream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::string joined(char** words, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; i++)
        text += (i ? " " : "") + std::string(words[i]);
    EXPECT_EQ(words[count], nullptr);
    return text;
}

static const std::string front = "ffmpeg -nostdin -hide_banner -nostats -loglevel info ";
static const std::string output =
    " -map 0:v:0 -an -sn -map_metadata -1 -map_chapters -1 -vf "
    "setpts=PTS-STARTPTS,format=rgba,vflip -f rawvideo -pix_fmt rgba pipe:1";
// Planar: the stream's own planar YUV, anything else as RGBA.
static const std::string planar_output =
    " -map 0:v:0 -an -sn -map_metadata -1 -map_chapters -1 -vf "
    "setpts=PTS-STARTPTS,vflip,format=yuv420p|yuvj420p|yuv422p|yuvj422p|yuv444p|yuvj444p|rgba -f "
    "rawvideo pipe:1";

TEST(VideoStreamTest, FileWordsSeekHalfAPictureBeforeTheOneAsked) {
    char storage[4096];
    char* words[40];
    VideoStreamInfo rate25 = {64, 48, 25, 1}, ntsc = {64, 48, 30000, 1001};
    struct Case {
        int64_t start;
        const VideoStreamInfo* info;
        bool planar;
        std::string expected;
    } cases[] = {
        {0, nullptr, false, front + "-i clip.mp4 -vsync cfr" + output},
        {0, &rate25, true, front + "-i clip.mp4 -vsync cfr" + planar_output},
        // Picture 100 at 25 a second starts at 4 s; the seek lands between 99 and 100.
        {100, &rate25, false, front + "-ss 3.980000 -i clip.mp4 -vsync cfr" + output},
        {1, &ntsc, true, front + "-ss 0.016683 -i clip.mp4 -vsync cfr" + planar_output},
    };
    for (const Case& c : cases) {
        int32_t count = video_stream_file_arguments("ffmpeg", "clip.mp4", c.start, c.info, c.planar,
                                                    storage, sizeof storage, words);
        ASSERT_GT(count, 0);
        EXPECT_EQ(joined(words, count), c.expected) << c.start;
    }
    // Words that do not fit are refused, never cut.
    std::string long_path(5000, 'a');
    EXPECT_EQ(video_stream_file_arguments("ffmpeg", long_path.c_str(), 0, nullptr, true, storage,
                                          sizeof storage, words),
              -1);
}

TEST(VideoStreamTest, CameraWordsForEachSystemAndAStandIn) {
    char storage[4096];
    char* words[40];
    const std::string timing = " -vsync passthrough";
    const char* const stand_in[] = {"-re", "-f", "lavfi", "-i", "testsrc", nullptr};
    struct Case {
        CameraSystem system;
        const char* device;
        const char* const* input;
        std::string expected;
    } cases[] = {
        {CAMERA_V4L2, "default", nullptr,
         front + "-fflags nobuffer -f v4l2 -i /dev/video0" + timing + output},
        {CAMERA_V4L2, "/dev/video2", nullptr,
         front + "-fflags nobuffer -f v4l2 -i /dev/video2" + timing + output},
        {CAMERA_DSHOW, "USB Camera", nullptr,
         front + "-fflags nobuffer -f dshow -i video=USB Camera" + timing + output},
        {CAMERA_V4L2, "default", stand_in, front + "-re -f lavfi -i testsrc" + timing + output},
    };
    for (const Case& c : cases) {
        int32_t count = video_stream_camera_arguments("ffmpeg", c.system, c.device, c.input, false,
                                                      storage, sizeof storage, words);
        ASSERT_GT(count, 0);
        EXPECT_EQ(joined(words, count), c.expected) << c.device;
    }
}

TEST(VideoStreamTest, InfoComesFromTheOutputStreamLine) {
    const std::string input =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'c.mp4':\n"
        "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), "
        "yuv444p(progressive), 6x4 [SAR 1:1 DAR 3:2], 28 kb/s, 25 fps, 25 tbr, 12800 tbn\n"
        "Stream mapping:\n  Stream #0:0 -> #0:0 (h264 (native) -> rawvideo (native))\n";
    auto output_line = [](const std::string& size, const std::string& rate) {
        return "Output #0, rawvideo, to 'pipe:1':\n  Metadata:\n    encoder         : Lavf59\n"
               "  Stream #0:0(und): Video: rawvideo (RGBA / 0x41424752), rgba(pc, "
               "gbr/unknown/unknown, progressive), " +
               size + " [SAR 1:1 DAR 3:2], q=2-31, 19 kb/s, " + rate + " fps, 25 tbn (default)\n";
    };
    struct Case {
        std::string said;
        bool known;
        VideoStreamInfo expected;
    } cases[] = {
        {input + output_line("1920x1080", "25"), true, {1920, 1080, 25, 1}},
        {input + output_line("641x479", "29.97"), true, {641, 479, 30000, 1001}},
        {input + output_line("64x48", "59.94"), true, {64, 48, 60000, 1001}},
        {input + output_line("64x48", "12.5"), true, {64, 48, 12500, 1000}},
        {input + output_line("64x48", "1k"), true, {64, 48, 1000, 1}},
        // Metadata of the file, printed before the stream's line, cannot pass for it.
        {input +
             "Output #0, rawvideo, to 'pipe:1':\n  Metadata:\n    title           : x: Video: "
             "a, 9x9, 1 fps\n" +
             output_line("64x48", "25").substr(output_line("64x48", "25").find("  Stream")),
         true,
         {64, 48, 25, 1}},
        // ffmpeg 4 (the Windows build the tests use) indents the stream's line by four blanks,
        // and on Windows its lines end in CR LF.
        {input +
             "Output #0, rawvideo, to 'pipe:1':\r\n  Metadata:\r\n    encoder         : "
             "Lavf58.24.101\r\n    Stream #0:0(und): Video: rawvideo (RGBA / 0x41424752), rgba, "
             "32x24 [SAR 1:1 DAR 4:3], q=2-31, 614 kb/s, 25 fps, 25 tbn, 25 tbc (default)\r\n",
         true,
         {32, 24, 25, 1}},
        // Only the input said so far (its size is not the output's), or the line is not whole.
        {input, false, {}},
        {input + output_line("64x48", "25").substr(0, 150), false, {}},
    };
    for (const Case& c : cases) {
        VideoStreamInfo info = {};
        EXPECT_EQ(video_stream_parse_info(c.said.c_str(), &info), c.known) << c.said;
        if (!c.known) continue;
        EXPECT_EQ(info.width, c.expected.width);
        EXPECT_EQ(info.height, c.expected.height);
        EXPECT_EQ(info.rate_num, c.expected.rate_num);
        EXPECT_EQ(info.rate_den, c.expected.rate_den);
    }
}

TEST(VideoStreamTest, TheLayoutAndColoursComeFromThePixelFormat) {
    auto said = [](const std::string& format) {
        return "Output #0, rawvideo, to 'pipe:1':\n"
               "  Stream #0:0(und): Video: rawvideo (I420 / 0x30323449), " +
               format + ", 321x241, q=2-31, 25 fps, 25 tbn (default)\n";
    };
    struct Case {
        std::string format;
        bool known;
        uint8_t layout, shift_x, shift_y, matrix;
        bool full_range;
        size_t bytes; // of one 321 x 241 picture
    } cases[] = {
        {"yuv420p(progressive)", true, VIDEO_LAYOUT_YUV, 1, 1, VIDEO_MATRIX_BT601, false,
         321 * 241 + 2 * 161 * 121},
        {"yuv420p(tv, bt709, progressive)", true, VIDEO_LAYOUT_YUV, 1, 1, VIDEO_MATRIX_BT709, false,
         321 * 241 + 2 * 161 * 121},
        // The matrix is the first of matrix/primaries/transfer.
        {"yuv420p(tv, bt2020nc/bt2020/smpte2084)", true, VIDEO_LAYOUT_YUV, 1, 1,
         VIDEO_MATRIX_BT2020, false, 321 * 241 + 2 * 161 * 121},
        {"yuv420p(tv, unknown/bt709/bt709)", true, VIDEO_LAYOUT_YUV, 1, 1, VIDEO_MATRIX_BT601,
         false, 321 * 241 + 2 * 161 * 121},
        {"yuv422p(pc, progressive)", true, VIDEO_LAYOUT_YUV, 1, 0, VIDEO_MATRIX_BT601, true,
         321 * 241 + 2 * 161 * 241},
        {"yuvj420p(progressive)", true, VIDEO_LAYOUT_YUV, 1, 1, VIDEO_MATRIX_BT601, true,
         321 * 241 + 2 * 161 * 121},
        {"yuv444p", true, VIDEO_LAYOUT_YUV, 0, 0, VIDEO_MATRIX_BT601, false, 321 * 241 * 3},
        {"rgba(pc, gbr/unknown/unknown, progressive)", true, VIDEO_LAYOUT_RGBA, 0, 0, 0, true,
         321 * 241 * 4},
        // A format the list never lets through cannot be read.
        {"nv12(tv, progressive)", false, 0, 0, 0, 0, false, 0},
        {"yuv420p10le", false, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        VideoStreamInfo info = {};
        ASSERT_EQ(video_stream_parse_info(said(c.format).c_str(), &info), c.known);
        if (!c.known) continue;
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.chroma_shift_x, c.shift_x);
        EXPECT_EQ(info.chroma_shift_y, c.shift_y);
        EXPECT_EQ(info.matrix, c.matrix);
        EXPECT_EQ(info.full_range, c.full_range);
        EXPECT_EQ(video_stream_picture_bytes(&info), c.bytes);
    }
}

TEST(VideoStreamTest, PictureAtATimeAndWhyAProgramFailed) {
    VideoStreamInfo rate25 = {1, 1, 25, 1}, ntsc = {1, 1, 30000, 1001};
    EXPECT_EQ(video_stream_picture_at(&rate25, 0.0), 0);
    EXPECT_EQ(video_stream_picture_at(&rate25, 3.0 / 25.0), 3); // not 2 by rounding
    EXPECT_EQ(video_stream_picture_at(&rate25, 0.0399), 0);
    EXPECT_EQ(video_stream_picture_at(&rate25, -1.0), 0);
    EXPECT_EQ(video_stream_picture_at(&ntsc, 1001.0 / 30000.0 * 7), 7);
    EXPECT_EQ(video_stream_picture_at(&ntsc, 1.0), 29);
    EXPECT_STREQ(video_stream_failure("Stream map '0:v:0' matches no streams."),
                 "it has no video stream");
    EXPECT_STREQ(video_stream_failure("notes.txt: Invalid data found when processing input"),
                 "ffmpeg cannot decode it");
}

TEST(VideoStreamTest, TheFirstDirectShowCameraInEitherListForm) {
    struct Case {
        const char* said;
        const char* camera; // null: none
    } cases[] = {
        {"[dshow @ 01] \"Microphone (Realtek)\" (audio)\n"
         "[dshow @ 01]   Alternative name \"@device_cm_{33D9A762}\\wave_{X}\"\n"
         "[dshow @ 01] \"Integrated Camera\" (video)\n"
         "[dshow @ 01]   Alternative name \"@device_pnp_\\\\?\\usb#vid\"\n"
         "dummy: Immediate exit requested\n",
         "Integrated Camera"},
        {"[dshow @ 02] DirectShow video devices (some may be both video and audio devices)\n"
         "[dshow @ 02]  \"USB Camera\"\n"
         "[dshow @ 02]     Alternative name \"@device_pnp_x\"\n"
         "[dshow @ 02] DirectShow audio devices\n"
         "[dshow @ 02]  \"Line In\"\n",
         "USB Camera"},
        {"[dshow @ 03] DirectShow video devices\n[dshow @ 03] Could not enumerate video devices\n"
         "[dshow @ 03] DirectShow audio devices\n[dshow @ 03]  \"Line In\"\n",
         nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char name[64] = "unchanged";
        bool found = video_stream_first_dshow_camera(c.said, name, sizeof name);
        EXPECT_EQ(found, c.camera != nullptr) << c.said;
        EXPECT_STREQ(name, c.camera ? c.camera : "unchanged");
    }
}
