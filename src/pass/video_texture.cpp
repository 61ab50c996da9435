#include "pass/video_texture.h"

#include "base/print.h"
#include "formats/video_stream.h"
#include "platform/camera.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "render/yuv_texture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// ---- Records ------------------------------------------------------------------------------------

enum VideoSlotState : uint8_t {
    VIDEO_SLOT_FREE = 0,    // the reader may take it
    VIDEO_SLOT_WRITING = 1, // the reader fills it
    VIDEO_SLOT_READY = 2,   // a whole picture, for the main thread
    VIDEO_SLOT_SHOWING = 3, // the main thread uploads it
};

struct VideoSlot {
    uint8_t* pixels;     // one picture as the stream lays it out; owned, made by the reader
                         // at its first picture
    int64_t picture;     // READY: the picture's number over every loop
    uint32_t generation; // READY: the run of requests it belongs to
    uint8_t state;       // VideoSlotState
};

struct VideoTexture {
    char* name;        // the file's path or the camera's name; owned
    bool camera;       // a camera: newest picture, no clock, no loop
    Texture* texture;  // the binding's; the main thread alone touches it
    uint32_t max_side; // the largest width or height the driver holds, in texels
    bool planar;       // pictures may come as planar YUV, converted in a draw
    std::thread reader;
    std::mutex lock; // guards everything below that the reader shares
    std::condition_variable changed;
    VideoSlot slots[VIDEO_TEXTURE_SLOTS];
    VideoStreamInfo info;        // the pictures' size and rate, once known
    bool info_known;             // the program has said them
    int64_t loop_pictures;       // pictures in one pass through the file; -1 until its end is read
    int64_t target;              // the first picture the current generation publishes
    int64_t next;                // the number the reader gives its next picture
    uint32_t generation;         // grows with every restart the main thread asks for
    std::atomic<bool> stop;      // the reader ends
    std::atomic<uint32_t> asked; // the generation the main thread asked for
    char failure[160];           // why the pictures stopped for good; empty while they go on
    // Main thread only.
    int64_t shown;     // the picture on the texture; -1 before the first
    bool failure_told; // the failure's line is printed
    YuvTexture yuv;    // the planes of a YUV stream on their way to the texture
};

static const char* const* video_camera_stand_in = nullptr;
static VideoPlanar video_planar = VIDEO_PLANAR_WHERE_WORTHWHILE;

// Whether two texts are equal, ASCII letters of either case alike.
static bool video_same_text(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// ---- Reader thread ------------------------------------------------------------------------------

// Notes that the pictures stopped for good.
static void video_fail(VideoTexture* video, const char* reason) {
    std::lock_guard<std::mutex> held(video->lock);
    if (!video->failure[0]) snprintf(video->failure, sizeof video->failure, "%s", reason);
    video->changed.notify_all();
}

// Whether the reader should drop what it does: stop, or a new request.
static bool video_interrupted(const VideoTexture* video, uint32_t generation) {
    return video->stop.load() || video->asked.load() != generation;
}

// A slot for the next picture, WRITING, or null when interrupted. A file's reader waits for a
// free one; a camera's takes the oldest waiting picture rather than fall behind.
static VideoSlot* video_take_slot(VideoTexture* video, uint32_t generation) {
    std::unique_lock<std::mutex> held(video->lock);
    for (;;) {
        if (video_interrupted(video, generation)) return nullptr;
        VideoSlot* oldest = nullptr;
        for (VideoSlot& slot : video->slots) {
            // Pictures of an older request are of no use any more.
            if (slot.state == VIDEO_SLOT_READY && slot.generation != generation)
                slot.state = VIDEO_SLOT_FREE;
            if (slot.state == VIDEO_SLOT_FREE) {
                slot.state = VIDEO_SLOT_WRITING;
                return &slot;
            }
            if (slot.state == VIDEO_SLOT_READY && (!oldest || slot.picture < oldest->picture))
                oldest = &slot;
        }
        if (video->camera && oldest) {
            oldest->state = VIDEO_SLOT_WRITING;
            return oldest;
        }
        video->changed.wait_for(held, std::chrono::milliseconds(100));
    }
}

static void video_put_slot_back(VideoTexture* video, VideoSlot* slot) {
    std::lock_guard<std::mutex> held(video->lock);
    slot->state = VIDEO_SLOT_FREE;
}

// Publishes a whole picture numbered `picture`, or drops it when it is before the target.
static void video_publish(VideoTexture* video, VideoSlot* slot, int64_t picture,
                          uint32_t generation) {
    std::lock_guard<std::mutex> held(video->lock);
    video->next = picture + 1;
    if (picture < video->target || video->asked.load() != generation) {
        slot->state = VIDEO_SLOT_FREE;
        return;
    }
    slot->picture = picture;
    slot->generation = generation;
    slot->state = VIDEO_SLOT_READY;
    video->changed.notify_all();
}

// Where one run of the program starts: its first picture within the file, and the number that
// picture has over every loop.
struct VideoRun {
    int64_t first;  // picture within the file the program starts at (0: no seek)
    int64_t number; // its number over every loop
};

// The run that reaches picture `target` soonest: a seek when it is far into the file.
static VideoRun video_plan(const VideoTexture* video, int64_t target) {
    int64_t loop = video->loop_pictures;
    int64_t within = loop > 0 ? target % loop : target;
    VideoRun run = {0, target - within};
    const VideoStreamInfo* info = &video->info;
    double skip =
        VIDEO_TEXTURE_SKIP_SECONDS * info->rate_num / (info->rate_den ? info->rate_den : 1);
    if (video->info_known && info->rate_num > 0 && double(within) > skip) {
        run.first = within;
        run.number = target;
    }
    return run;
}

struct VideoRunOutcome {
    int64_t pictures; // whole pictures read
    int32_t status;   // the program's exit status; -1: interrupted or failed to start
};

// The device to open: the camera's own name, or for "default" on DirectShow (which has no such
// name) the first camera the program lists. False, after noting the failure, when there is none.
static bool video_camera_device(VideoTexture* video, char* device, size_t size) {
    snprintf(device, size, "%s", video->name);
    if (camera_system() != CAMERA_DSHOW || strcmp(video->name, "default") != 0 ||
        video_camera_stand_in)
        return true;
    HelperProcess* list = helper_process_start(video_stream_dshow_list_words);
    if (!list) {
        video_fail(video, "ffmpeg could not be started");
        return false;
    }
    char sink[4096];
    for (int waited = 0; waited < 100; waited++) {
        if (helper_process_read(list, sink, sizeof sink, 100) == HELPER_PROCESS_END) break;
    }
    helper_process_finish(list);
    bool found = video_stream_first_dshow_camera(helper_process_said(list), device, size);
    helper_process_stop(list);
    if (!found) video_fail(video, "no camera was found");
    return found;
}

// Runs the program once from `run` and reads its pictures until its end or an interruption.
static VideoRunOutcome video_run(VideoTexture* video, VideoRun run, uint32_t generation) {
    VideoRunOutcome outcome = {0, -1};
    char storage[8192];
    char* words[40];
    char device[1024];
    if (video->camera && !video_camera_device(video, device, sizeof device)) return outcome;
    int32_t count =
        video->camera ? video_stream_camera_arguments("ffmpeg", camera_system(), device,
                                                      video_camera_stand_in, video->planar, storage,
                                                      sizeof storage, words)
                      : video_stream_file_arguments("ffmpeg", video->name, run.first, &video->info,
                                                    video->planar, storage, sizeof storage, words);
    if (count < 0) {
        video_fail(video, "its name is too long");
        return outcome;
    }
    HelperProcess* child = helper_process_start(words);
    if (!child) {
        video_fail(video, "ffmpeg could not be started");
        return outcome;
    }
    size_t picture_bytes = 0;
    VideoSlot* slot = nullptr;
    size_t filled = 0;
    uint8_t early[4096]; // output that came before the program said its size
    size_t early_size = 0;
    for (;;) {
        if (video_interrupted(video, generation)) break;
        if (picture_bytes == 0) {
            int64_t got =
                helper_process_read(child, early + early_size, sizeof early - early_size, 100);
            if (got == HELPER_PROCESS_END) {
                outcome.status = helper_process_finish(child);
                break;
            }
            early_size += size_t(got);
            VideoStreamInfo info = {};
            if (!video_stream_parse_info(helper_process_said(child), &info)) {
                if (early_size == sizeof early) {
                    video_fail(video, "ffmpeg did not say the picture size");
                    break;
                }
                continue;
            }
            if (info.width > video->max_side || info.height > video->max_side) {
                char reason[160];
                snprintf(
                    reason, sizeof reason,
                    "its pictures are %u x %u pixels; the largest this driver holds is %u x %u",
                    info.width, info.height, video->max_side, video->max_side);
                video_fail(video, reason);
                break;
            }
            std::lock_guard<std::mutex> held(video->lock);
            if (!video->info_known) {
                video->info = info;
                video->info_known = true;
                video->changed.notify_all();
            }
            picture_bytes = video_stream_picture_bytes(&info);
            continue;
        }
        if (!slot) {
            slot = video_take_slot(video, generation);
            if (!slot) break;
            if (!slot->pixels) slot->pixels = static_cast<uint8_t*>(malloc(picture_bytes));
            if (!slot->pixels) {
                video_put_slot_back(video, slot);
                video_fail(video, "not enough memory for its pictures");
                break;
            }
            size_t take = early_size < picture_bytes ? early_size : picture_bytes;
            memcpy(slot->pixels, early, take);
            memmove(early, early + take, early_size - take);
            early_size -= take;
            filled = take;
        }
        if (filled < picture_bytes) {
            int64_t got =
                helper_process_read(child, slot->pixels + filled, picture_bytes - filled, 100);
            if (got == HELPER_PROCESS_END) {
                outcome.status = helper_process_finish(child);
                break;
            }
            filled += size_t(got);
            continue;
        }
        video_publish(video, slot, run.number + outcome.pictures, generation);
        outcome.pictures++;
        slot = nullptr;
    }
    if (slot) video_put_slot_back(video, slot);
    // A program that ended badly: why, from what it said. A camera's program fails the same way
    // for a device that is not there as for one it cannot read, so the words are about the camera.
    if (outcome.status > 0 && !video_interrupted(video, generation))
        video_fail(video, !video->camera         ? video_stream_failure(helper_process_said(child))
                          : outcome.pictures > 0 ? "the camera stopped giving pictures"
                                                 : "the camera could not be opened");
    helper_process_stop(child);
    return outcome;
}

// The reader thread: runs the program from the requested picture, and again from the file's start
// at each end, until told to stop.
static void video_read(VideoTexture* video) {
    uint32_t generation = UINT32_MAX;
    VideoRun run = {0, 0};
    bool sought_past_end = false;
    while (!video->stop.load()) {
        uint32_t asked = video->asked.load();
        if (asked != generation) {
            std::lock_guard<std::mutex> held(video->lock);
            generation = asked;
            run = video_plan(video, video->target);
            video->next = run.number;
        }
        {
            std::lock_guard<std::mutex> held(video->lock);
            if (video->failure[0]) break;
        }
        VideoRunOutcome outcome = video_run(video, run, generation);
        if (outcome.status < 0 || video_interrupted(video, generation)) continue;
        if (outcome.status > 0) break; // told
        if (video->camera) {
            video_fail(video, "the camera stopped giving pictures");
            break;
        }
        std::lock_guard<std::mutex> held(video->lock);
        if (outcome.pictures == 0 && run.first > 0 && !sought_past_end) {
            // Sought past the end of a file whose length is not known yet: read it whole once.
            sought_past_end = true;
            run = VideoRun{0, run.number - run.first};
            continue;
        }
        if (outcome.pictures == 0 && run.first == 0) {
            snprintf(video->failure, sizeof video->failure, "it has no pictures");
            video->changed.notify_all();
            break;
        }
        sought_past_end = false;
        if (run.first == 0 || video->loop_pictures < 0)
            video->loop_pictures = run.first + outcome.pictures;
        // The next loop starts where this one ended; a target beyond it is planned anew.
        int64_t next = run.number - run.first + video->loop_pictures;
        run = video->target > next ? video_plan(video, video->target) : VideoRun{0, next};
        video->next = run.number;
    }
    std::lock_guard<std::mutex> held(video->lock);
    video->changed.notify_all();
}

// ---- Main thread --------------------------------------------------------------------------------

VideoTexture* video_texture_open(const char* path, bool camera, Texture* texture) {
    VideoTexture* video = new (std::nothrow) VideoTexture();
    if (!video) return nullptr;
    size_t length = strlen(path) + 1;
    video->name = static_cast<char*>(malloc(length));
    if (!video->name) {
        delete video;
        return nullptr;
    }
    memcpy(video->name, path, length);
    video->camera = camera;
    video->texture = texture;
    video->max_side = texture_max_size();
    video->planar = video_planar == VIDEO_PLANAR_ALWAYS ||
                    (video_planar == VIDEO_PLANAR_WHERE_WORTHWHILE && yuv_texture_worthwhile());
    video->loop_pictures = -1;
    video->shown = -1;
    static const uint8_t clear[4] = {0, 0, 0, 0};
    texture_replace_rgba(texture, clear, 1, 1);
    video->reader = std::thread(video_read, video);
    return video;
}

bool video_texture_is_camera(const VideoTexture* video) {
    return video->camera;
}

int64_t video_texture_shown(const VideoTexture* video) {
    return video->shown;
}

// Converts a YUV picture into the texture on the GPU.
static void video_show_yuv(VideoTexture* video, const VideoStreamInfo* info, const uint8_t* bytes) {
    YuvPlanes planes = {};
    planes.width = info->width;
    planes.height = info->height;
    video_stream_chroma_size(info, &planes.chroma_width, &planes.chroma_height);
    size_t luma = size_t(info->width) * info->height;
    size_t chroma = size_t(planes.chroma_width) * planes.chroma_height;
    planes.luma = bytes;
    planes.cb = bytes + luma;
    planes.cr = bytes + luma + chroma;
    video_stream_yuv_matrix(info, planes.matrix);
    if (yuv_texture_draw(&video->yuv, video->texture, &planes)) return;
    std::lock_guard<std::mutex> held(video->lock);
    if (!video->failure[0])
        snprintf(video->failure, sizeof video->failure, "its colours cannot be converted here");
}

// Uploads the picture of a READY slot (taken as SHOWING) outside the lock, then frees the slot.
static void video_show(VideoTexture* video, std::unique_lock<std::mutex>* held, VideoSlot* slot) {
    slot->state = VIDEO_SLOT_SHOWING;
    VideoStreamInfo info = video->info;
    held->unlock();
    if (info.layout == VIDEO_LAYOUT_YUV)
        video_show_yuv(video, &info, slot->pixels);
    else
        texture_replace_rgba(video->texture, slot->pixels, info.width, info.height);
    held->lock();
    video->shown = slot->picture;
    slot->state = VIDEO_SLOT_FREE;
    video->changed.notify_all();
}

// Tells a failure once and leaves the texture transparent black.
static void video_tell_failure(VideoTexture* video) {
    if (video->failure_told) return;
    video->failure_told = true;
    print_message("Couldn't read %s '%s': %s; the sampler reads transparent black.\n",
                  video->camera ? "camera" : "video", video->name, video->failure);
    static const uint8_t clear[4] = {0, 0, 0, 0};
    texture_replace_rgba(video->texture, clear, 1, 1);
}

// A camera: the newest picture, any older ones dropped.
static void video_frame_camera(VideoTexture* video, std::unique_lock<std::mutex>* held) {
    VideoSlot* newest = nullptr;
    for (VideoSlot& slot : video->slots) {
        if (slot.state != VIDEO_SLOT_READY) continue;
        if (newest && newest->picture > slot.picture) {
            slot.state = VIDEO_SLOT_FREE;
            continue;
        }
        if (newest) newest->state = VIDEO_SLOT_FREE;
        newest = &slot;
    }
    if (newest) video_show(video, held, newest);
}

// Asks the reader for pictures from `picture` on; what it decoded before is dropped.
static void video_restart(VideoTexture* video, int64_t picture) {
    video->target = picture;
    video->next = picture;
    video->generation++;
    // The texture keeps its picture until the first of the new ones comes.
    video->shown = -1;
    for (VideoSlot& slot : video->slots)
        if (slot.state == VIDEO_SLOT_READY) slot.state = VIDEO_SLOT_FREE;
    video->asked.store(video->generation);
    video->changed.notify_all();
}

// Shows the newest waiting picture at or before `picture`, dropping the ones before it. False when
// none is there.
static bool video_take_until(VideoTexture* video, std::unique_lock<std::mutex>* held,
                             int64_t picture) {
    VideoSlot* best = nullptr;
    for (VideoSlot& slot : video->slots) {
        if (slot.state != VIDEO_SLOT_READY || slot.picture > picture) continue;
        if (slot.generation != video->generation) continue;
        if (best && best->picture > slot.picture) {
            slot.state = VIDEO_SLOT_FREE;
            continue;
        }
        if (best) best->state = VIDEO_SLOT_FREE;
        best = &slot;
    }
    if (!best) return false;
    if (best->picture == video->shown) {
        best->state = VIDEO_SLOT_FREE;
        video->changed.notify_all();
        return true;
    }
    video_show(video, held, best);
    return true;
}

void video_texture_frame(VideoTexture* video, double seconds, bool capturing) {
    std::unique_lock<std::mutex> held(video->lock);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(capturing ? VIDEO_TEXTURE_STALL_MS : 0);
    if (video->camera) {
        if (!video->failure[0]) video_frame_camera(video, &held);
    } else {
        while (!video->info_known && !video->failure[0] && capturing &&
               video->changed.wait_until(held, deadline) != std::cv_status::timeout) {
        }
        if (video->info_known && !video->failure[0]) {
            int64_t picture = video_stream_picture_at(&video->info, seconds);
            double rate = double(video->info.rate_num) / video->info.rate_den;
            // Behind what this request gives or what is shown (pictures once passed never come
            // again), or far ahead of the reader: start again there.
            if (picture < video->target || picture < video->shown ||
                double(picture - video->next) > VIDEO_TEXTURE_SKIP_SECONDS * rate)
                video_restart(video, picture);
            for (;;) {
                video_take_until(video, &held, picture);
                if (!capturing || video->shown == picture || video->failure[0]) break;
                if (video->changed.wait_until(held, deadline) == std::cv_status::timeout) {
                    snprintf(video->failure, sizeof video->failure,
                             "ffmpeg gave no picture for %d seconds",
                             VIDEO_TEXTURE_STALL_MS / 1000);
                    break;
                }
            }
        } else if (capturing && !video->failure[0]) {
            snprintf(video->failure, sizeof video->failure, "ffmpeg gave no picture for %d seconds",
                     VIDEO_TEXTURE_STALL_MS / 1000);
        }
    }
    bool failed = video->failure[0] != 0;
    held.unlock();
    if (failed) video_tell_failure(video);
}

void video_texture_release(VideoTexture* video) {
    if (!video) return;
    video->stop.store(true);
    {
        std::lock_guard<std::mutex> held(video->lock);
        video->changed.notify_all();
    }
    if (video->reader.joinable()) video->reader.join();
    for (VideoSlot& slot : video->slots)
        free(slot.pixels);
    yuv_texture_release(&video->yuv);
    free(video->name);
    delete video;
}

void video_texture_set_planar(VideoPlanar planar) {
    video_planar = planar;
}

void video_texture_set_camera_stand_in(const char* const* input) {
    video_camera_stand_in = input;
}

bool video_texture_is_video_file(const char* path) {
    size_t length = strlen(path);
    for (const char* picture : {".png", ".jpg", ".jpeg"}) {
        size_t suffix = strlen(picture);
        if (length >= suffix && video_same_text(path + length - suffix, picture)) return false;
    }
    FILE* file = files_open_regular(path);
    if (!file) return false;
    // Pictures are told by their content, whatever their name: PNG and JPEG signatures.
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const uint8_t jpeg[3] = {0xFF, 0xD8, 0xFF};
    uint8_t start[8] = {};
    size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    bool is_png = got == sizeof start && memcmp(start, png, sizeof png) == 0;
    bool is_jpeg = got >= sizeof jpeg && memcmp(start, jpeg, sizeof jpeg) == 0;
    return !is_png && !is_jpeg;
}
