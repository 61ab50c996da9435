// The ffmpeg program as a source of raw pictures: the argument words that make it write a video
// file's or a camera's pictures to its standard output, bottom row first (as GL takes them), and
// the reader of what it says about that output before it writes.
//
// Where a GPU converts colours cheaply, a picture comes as the stream holds it when that is
// planar 8-bit YUV (a luma plane, then the Cb and Cr planes, each tightly packed), so that neither
// the program nor the pipe pays for the conversion; anything else (alpha, RGB) comes as RGBA rows,
// as every picture does otherwise.
//
// A file's pictures come out at a constant rate (repeated or dropped where the file's timing is
// irregular), so picture k stands for the time k / rate from the file's start; a camera's come as
// they are taken.
#pragma once

#include "platform/camera.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The widest or tallest picture read; larger sizes are not taken as a size.
inline constexpr uint32_t VIDEO_STREAM_MAX_SIDE = 32768;

// How a picture's bytes are laid out.
enum VideoLayout : uint8_t {
    VIDEO_LAYOUT_RGBA = 0, // width x height RGBA
    VIDEO_LAYOUT_YUV = 1,  // luma, then Cb and Cr planes (video_stream_chroma_size each)
};

// Which YCbCr matrix the stream's colours are in.
enum VideoMatrix : uint8_t {
    VIDEO_MATRIX_BT601 = 0, // also what a stream that says nothing is taken as
    VIDEO_MATRIX_BT709 = 1,
    VIDEO_MATRIX_BT2020 = 2,
};

// What the program says its output is: the picture size, rate and layout.
struct VideoStreamInfo {
    uint32_t width;    // pixels
    uint32_t height;   // pixels
    uint32_t rate_num; // pictures per rate_den seconds; 0 when the rate was not said
    uint32_t rate_den; // 1, or 1001 for the NTSC rates
    uint8_t layout = VIDEO_LAYOUT_RGBA; // VideoLayout
    uint8_t chroma_shift_x = 0; // YUV: chroma columns are width >> this, rounded up (0 or 1)
    uint8_t chroma_shift_y = 0; // YUV: chroma rows are height >> this, rounded up (0 or 1)
    uint8_t matrix = VIDEO_MATRIX_BT601; // YUV: VideoMatrix
    bool full_range = false; // YUV: values span 0..255 rather than 16..235 (chroma 16..240)
};
static_assert(std::is_trivially_copyable_v<VideoStreamInfo>);

// The argument words for the pictures of the video file at `path`, from picture `start_picture`
// on at `info`'s rate (0: from the start, no seek; the rate is then not needed); `planar` lets
// planar YUV through, otherwise every picture comes as RGBA. Written zero-terminated into
// `storage` (`capacity` bytes) and pointed at from `words` (room for 40 with the closing null).
// Returns the word count, or -1 when they do not fit.
int32_t video_stream_file_arguments(const char* program, const char* path, int64_t start_picture,
                                    const VideoStreamInfo* info, bool planar, char* storage,
                                    size_t capacity, char** words);

// The same for a camera: "default" is the system's first camera (on DirectShow the caller names
// it; "default" is kept as written). `input` words, when not null, take the place of the camera's
// input words (a stand-in source for tests); they end with a null.
int32_t video_stream_camera_arguments(const char* program, CameraSystem system, const char* device,
                                      const char* const* input, bool planar, char* storage,
                                      size_t capacity, char** words);

// The words that make the program list the DirectShow devices on its error output.
extern const char* const video_stream_dshow_list_words[];

// The first video camera in that list (either of the forms the program has printed it in), copied
// into `name` (`size` bytes, zero-terminated). False when the list names none.
bool video_stream_first_dshow_camera(const char* said, char* name, size_t size);

// Reads the size, rate and layout of the program's output stream from the start of its error
// output. False while it has not said them yet (or never will, or in a layout not listed above).
bool video_stream_parse_info(const char* said, VideoStreamInfo* info);

// The size of each chroma plane of a YUV picture, in samples.
void video_stream_chroma_size(const VideoStreamInfo* info, uint32_t* width, uint32_t* height);

// The bytes of one picture of the output.
size_t video_stream_picture_bytes(const VideoStreamInfo* info);

// The YCbCr to RGB conversion of a YUV stream as three rows of four numbers: red is
// rows[0] * y + rows[1] * cb + rows[2] * cr + rows[3], and so on for green and blue, where y, cb
// and cr are the bytes over 255 (as a normalised texture reads them).
void video_stream_yuv_matrix(const VideoStreamInfo* info, float rows[12]);

// The picture that stands for `seconds` at the rate of `info`: floor(seconds x rate), never below
// 0.
int64_t video_stream_picture_at(const VideoStreamInfo* info, double seconds);

// Why the program ended without pictures, for a person: "it has no video stream" or "ffmpeg cannot
// decode it".
const char* video_stream_failure(const char* said);
