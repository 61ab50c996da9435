// A video file or a camera as a sampler's texture.
//
// The pictures are decoded by the ffmpeg program (formats/video_stream.h), as a song is: a reader
// thread of the texture's own reads them from the program's output into a few picture slots, so
// memory stays flat however long the video is, and the main thread alone uploads them.
//
// A video file's picture is the one at the time a frame stands for (looping at the file's end):
// live, the newest picture decoded at or before that time; during a capture, exactly that picture,
// waited for, so a captured video is the same however slowly it is drawn. A time behind the
// pictures decoded (rendering stopped, a capture's slower clock), or far ahead of them, starts
// the program again there. A camera's picture is the newest it gave.
//
// Until the first picture, and for good after a failure (the program cannot be started, cannot
// decode the file, or dies), the texture is one texel of transparent black; the failure is told
// in one line at the next frame.
#pragma once

#include "render/texture.h"

#include <cstdint>

struct VideoTexture;

// Pictures decoded ahead of the one shown (and the one being read).
inline constexpr uint32_t VIDEO_TEXTURE_SLOTS = 3;
// How long a capture frame waits for its picture before the video counts as failed, in ms.
inline constexpr int32_t VIDEO_TEXTURE_STALL_MS = 10000;
// A time this many seconds past the pictures being decoded starts the program there (a seek)
// instead of decoding up to it.
inline constexpr double VIDEO_TEXTURE_SKIP_SECONDS = 2.0;

// Starts decoding the video file at `path` (a readable regular file, checked by the caller) or,
// with `camera`, the camera named `path` ("default": the system's first). `texture` is the
// binding's texture, which the frames fill; it must outlive the video texture. Null when no thread
// can be made.
VideoTexture* video_texture_open(const char* path, bool camera, Texture* texture);

// The frame that stands for `seconds` (see the top of this file): brings the picture that stands
// for it (a video file) or the newest one (a camera) onto the texture, waiting for it while
// `capturing`. Main thread only.
void video_texture_frame(VideoTexture* video, double seconds, bool capturing);

// Whether the video is a camera's.
bool video_texture_is_camera(const VideoTexture* video);

// The picture the texture shows, counted from the file's start over every loop; -1 before the
// first.
int64_t video_texture_shown(const VideoTexture* video);

// Stops the program and the thread and frees the record; the texture stays with its binding.
void video_texture_release(VideoTexture* video);

// Whether a video's pictures come from the decoder as planar YUV and are converted to RGBA in a
// draw, or come as RGBA: the first where the GL driver converts cheaply (a GPU), the second on a
// software rasterizer.
enum VideoPlanar : uint8_t {
    VIDEO_PLANAR_WHERE_WORTHWHILE = 0,
    VIDEO_PLANAR_ALWAYS = 1,
    VIDEO_PLANAR_NEVER = 2,
};

// Tests and benchmarks: the choice for videos opened from now on, whatever the driver.
void video_texture_set_planar(VideoPlanar planar);

// Tests: input words (ending with a null; borrowed until set again) that take the place of every
// camera's device, so that the camera path runs without one. Null: the real devices.
void video_texture_set_camera_stand_in(const char* const* input);

// Whether `path` names a video rather than a picture: a readable regular file that neither ends
// in ".png", ".jpg" or ".jpeg" nor starts with the PNG or JPEG signature.
bool video_texture_is_video_file(const char* path);
