#include "formats/video_stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

// Copies the words of `list` (null-terminated) into `storage` after the `count` already there.
static int32_t video_stream_store(const char* const* list, int32_t count, char* storage,
                                  size_t capacity, size_t* used, char** words) {
    for (; *list; list++) {
        size_t length = strlen(*list) + 1;
        if (*used + length > capacity || count >= 39) return -1;
        memcpy(storage + *used, *list, length);
        words[count++] = storage + *used;
        *used += length;
    }
    words[count] = nullptr;
    return count;
}

// What every run writes: only the first video stream, rows bottom first. Its first picture is at
// time 0 even after a seek (which leaves it a little after), so that the constant rate neither
// repeats it nor counts from elsewhere. The file's metadata and chapters are left out, so that the
// description of the output holds no text of the file's (see the parse below). Planar, the format
// filter lets the program keep the stream's own planar YUV and convert only what is not in the
// list (into the nearest of it: RGBA for alpha or RGB, 4:2:0 for 10-bit or grey); otherwise every
// picture is converted to RGBA.
static const char* const video_stream_output_planar[] = {
    "-map",
    "0:v:0",
    "-an",
    "-sn",
    "-map_metadata",
    "-1",
    "-map_chapters",
    "-1",
    "-vf",
    "setpts=PTS-STARTPTS,vflip,format=yuv420p|yuvj420p|yuv422p|yuvj422p|yuv444p|yuvj444p|rgba",
    "-f",
    "rawvideo",
    "pipe:1",
    nullptr};
// RGBA is made before the flip: converting rows read backwards costs ffmpeg a tenth more.
static const char* const video_stream_output_rgba[] = {
    "-map", "0:v:0",         "-an",      "-sn",  "-map_metadata",
    "-1",   "-map_chapters", "-1",       "-vf",  "setpts=PTS-STARTPTS,format=rgba,vflip",
    "-f",   "rawvideo",      "-pix_fmt", "rgba", "pipe:1",
    nullptr};

// The pixel formats of that list as they lay out bytes.
struct VideoStreamFormat {
    const char* name;
    VideoLayout layout;
    uint8_t shift_x, shift_y;
    bool full_range; // the JPEG forms: full range whatever else is said
};
static const VideoStreamFormat video_stream_formats[] = {
    {"rgba", VIDEO_LAYOUT_RGBA, 0, 0, true},    {"yuv420p", VIDEO_LAYOUT_YUV, 1, 1, false},
    {"yuvj420p", VIDEO_LAYOUT_YUV, 1, 1, true}, {"yuv422p", VIDEO_LAYOUT_YUV, 1, 0, false},
    {"yuvj422p", VIDEO_LAYOUT_YUV, 1, 0, true}, {"yuv444p", VIDEO_LAYOUT_YUV, 0, 0, false},
    {"yuvj444p", VIDEO_LAYOUT_YUV, 0, 0, true},
};

// The front words: no keyboard, no progress, and the info level, at which the program describes
// its output before it writes.
static int32_t video_stream_front(const char* program, char* storage, size_t capacity, size_t* used,
                                  char** words) {
    const char* const front[] = {program,     "-nostdin", "-hide_banner", "-nostats",
                                 "-loglevel", "info",     nullptr};
    return video_stream_store(front, 0, storage, capacity, used, words);
}

int32_t video_stream_file_arguments(const char* program, const char* path, int64_t start_picture,
                                    const VideoStreamInfo* info, bool planar, char* storage,
                                    size_t capacity, char** words) {
    size_t used = 0;
    int32_t count = video_stream_front(program, storage, capacity, &used, words);
    if (count < 0) return -1;
    char start[48];
    if (start_picture > 0 && info && info->rate_num > 0) {
        // Half a picture before it: the first picture at or after the seek is that picture, with
        // no rounding of its time to either side.
        double seconds =
            (static_cast<double>(start_picture) - 0.5) * info->rate_den / info->rate_num;
        snprintf(start, sizeof start, "%.6f", seconds);
        const char* const seek[] = {"-ss", start, nullptr};
        count = video_stream_store(seek, count, storage, capacity, &used, words);
        if (count < 0) return -1;
    }
    // A constant rate, so that a picture's place in the stream says its time.
    const char* const input[] = {"-i", path, "-vsync", "cfr", nullptr};
    count = video_stream_store(input, count, storage, capacity, &used, words);
    if (count < 0) return -1;
    return video_stream_store(planar ? video_stream_output_planar : video_stream_output_rgba, count,
                              storage, capacity, &used, words);
}

int32_t video_stream_camera_arguments(const char* program, CameraSystem system, const char* device,
                                      const char* const* input, bool planar, char* storage,
                                      size_t capacity, char** words) {
    size_t used = 0;
    int32_t count = video_stream_front(program, storage, capacity, &used, words);
    if (count < 0) return -1;
    char named[1024];
    if (!input) {
        bool first = strcmp(device, "default") == 0;
        if (system == CAMERA_V4L2) {
            snprintf(named, sizeof named, "%s", first ? "/dev/video0" : device);
        } else {
            if (snprintf(named, sizeof named, "video=%s", device) >= int(sizeof named)) return -1;
        }
        // Pictures are taken as they come: no waiting to fill a buffer of them first.
        const char* const v4l2[] = {"-fflags", "nobuffer", "-f", "v4l2", "-i", named, nullptr};
        const char* const dshow[] = {"-fflags", "nobuffer", "-f", "dshow", "-i", named, nullptr};
        input = system == CAMERA_V4L2 ? v4l2 : dshow;
        count = video_stream_store(input, count, storage, capacity, &used, words);
    } else {
        count = video_stream_store(input, count, storage, capacity, &used, words);
    }
    if (count < 0) return -1;
    // Every picture as it was taken, none repeated to fill a rate.
    const char* const timing[] = {"-vsync", "passthrough", nullptr};
    count = video_stream_store(timing, count, storage, capacity, &used, words);
    if (count < 0) return -1;
    return video_stream_store(planar ? video_stream_output_planar : video_stream_output_rgba, count,
                              storage, capacity, &used, words);
}

// The rate from its printed form ("25", "29.97", "1k"): the NTSC rates, which print rounded,
// become their exact fractions.
static bool video_stream_rate(const char* text, VideoStreamInfo* info) {
    char* end = nullptr;
    double rate = strtod(text, &end);
    if (end == text || !(rate > 0.0) || rate > 1e6) return false;
    if (*end == 'k') rate *= 1000.0;
    for (uint32_t whole : {24u, 30u, 48u, 60u, 120u, 240u}) {
        double ntsc = whole * 1000.0 / 1001.0;
        if (std::fabs(rate - ntsc) < 0.006) {
            info->rate_num = whole * 1000;
            info->rate_den = 1001;
            return true;
        }
    }
    double rounded = std::floor(rate + 0.5);
    if (std::fabs(rate - rounded) < 1e-9 && rounded >= 1.0) {
        info->rate_num = static_cast<uint32_t>(rounded);
        info->rate_den = 1;
    } else {
        // A rate with decimals: kept to a thousandth.
        info->rate_num = static_cast<uint32_t>(std::floor(rate * 1000.0 + 0.5));
        info->rate_den = 1000;
    }
    return true;
}

// Reads the pixel format that follows the codec ("rawvideo (I420 / 0x30323449), ") on the stream's
// line, which ends at `end`, with its range and matrix when said ("yuv420p(tv, bt709/bt709/bt709,
// progressive)"). False for a format not in the list.
static bool video_stream_pixel_format(const char* codec, const char* end, VideoStreamInfo* info) {
    const char* c = codec;
    while (c < end && *c != ',' && *c != '(')
        c++;
    if (c < end && *c == '(') {
        // The codec's tag, which may hold any character but a closing parenthesis.
        while (c < end && *c != ')')
            c++;
        if (c < end) c++;
    }
    if (end - c < 2 || c[0] != ',' || c[1] != ' ') return false;
    c += 2;
    const char* name = c;
    while (c < end && ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
        c++;
    std::string_view format(name, size_t(c - name));
    const VideoStreamFormat* known = nullptr;
    for (const VideoStreamFormat& f : video_stream_formats)
        if (format == f.name) known = &f;
    if (!known) return false;
    info->layout = known->layout;
    info->chroma_shift_x = known->shift_x;
    info->chroma_shift_y = known->shift_y;
    info->full_range = known->full_range;
    info->matrix = VIDEO_MATRIX_BT601;
    if (c >= end || *c != '(') return true;
    const char* close = static_cast<const char*>(memchr(c, ')', size_t(end - c)));
    if (!close) return true;
    // Comma-separated tags: a range ("tv", "pc"), then the matrix as the first of
    // "matrix/primaries/transfer" or alone when all three agree, then the field order.
    for (const char* tag = c + 1; tag < close;) {
        const char* tag_end = tag;
        while (tag_end < close && *tag_end != ',')
            tag_end++;
        std::string_view text(tag, size_t(tag_end - tag));
        std::string_view matrix = text.substr(0, text.find('/'));
        if (text == "pc") info->full_range = true;
        if (matrix == "bt709") info->matrix = VIDEO_MATRIX_BT709;
        if (matrix == "bt2020nc" || matrix == "bt2020c") info->matrix = VIDEO_MATRIX_BT2020;
        tag = tag_end < close ? tag_end + 1 : close;
        while (tag < close && *tag == ' ')
            tag++;
    }
    return true;
}

bool video_stream_parse_info(const char* said, VideoStreamInfo* info) {
    const char* output = strstr(said, "Output #0");
    if (!output) return false;
    // The stream's own line, indented by two blanks (ffmpeg 5 on) or four (before). The file's
    // metadata and chapters, whose text could say anything, are not in this part: the words
    // above leave them out of the output.
    const char* video = nullptr;
    const char* line_end = nullptr;
    for (const char* line = strchr(output, '\n'); line && !video; line = line_end) {
        line++;
        line_end = strchr(line, '\n');
        if (!line_end) return false; // the line is not whole yet
        const char* text = line + strspn(line, " ");
        const char* kind = strstr(line, ": Video: ");
        if (strncmp(text, "Stream #0:", 10) == 0 && kind && kind < line_end) video = kind;
    }
    if (!video) return false;
    VideoStreamInfo found = {};
    // The size is the first "<digits>x<digits>" that starts a comma-separated field.
    for (const char* c = video; c < line_end && found.width == 0; c++) {
        if (c[0] != ',' || c[1] != ' ') continue;
        unsigned width = 0, height = 0;
        int taken = 0;
        if (sscanf(c + 2, "%ux%u%n", &width, &height, &taken) == 2 && taken > 0 && width > 0 &&
            height > 0 && width <= VIDEO_STREAM_MAX_SIDE && height <= VIDEO_STREAM_MAX_SIDE) {
            found.width = width;
            found.height = height;
        }
    }
    if (found.width == 0) return false;
    if (!video_stream_pixel_format(video + strlen(": Video: "), line_end, &found)) return false;
    for (const char* c = video; c + 4 < line_end; c++) {
        if (memcmp(c, " fps", 4) != 0) continue;
        const char* start = c;
        while (start > video && start[-1] != ' ')
            start--;
        video_stream_rate(start, &found);
        break;
    }
    *info = found;
    return true;
}

void video_stream_chroma_size(const VideoStreamInfo* info, uint32_t* width, uint32_t* height) {
    uint32_t sx = info->chroma_shift_x, sy = info->chroma_shift_y;
    *width = (info->width + (1u << sx) - 1) >> sx;
    *height = (info->height + (1u << sy) - 1) >> sy;
}

size_t video_stream_picture_bytes(const VideoStreamInfo* info) {
    size_t luma = size_t(info->width) * info->height;
    if (info->layout != VIDEO_LAYOUT_YUV) return luma * 4;
    uint32_t chroma_width = 0, chroma_height = 0;
    video_stream_chroma_size(info, &chroma_width, &chroma_height);
    return luma + 2 * size_t(chroma_width) * chroma_height;
}

void video_stream_yuv_matrix(const VideoStreamInfo* info, float rows[12]) {
    // The luma weights of red and blue for each matrix; green's is what remains.
    static const double weights[3][2] = {{0.299, 0.114}, {0.2126, 0.0722}, {0.2627, 0.0593}};
    const double* k = weights[info->matrix <= VIDEO_MATRIX_BT2020 ? info->matrix : 0];
    double kr = k[0], kb = k[1], kg = 1.0 - kr - kb;
    // Y' = y * y_scale + y_offset in 0..1, chroma likewise in -0.5..0.5, from bytes over 255.
    double y_scale = info->full_range ? 1.0 : 255.0 / 219.0;
    double y_offset = info->full_range ? 0.0 : -16.0 / 219.0;
    double c_scale = info->full_range ? 1.0 : 255.0 / 224.0;
    double c_offset = -128.0 / (info->full_range ? 255.0 : 224.0);
    // Each colour as weights of Y', Cb' and Cr'.
    const double colour[3][3] = {
        {1.0, 0.0, 2.0 * (1.0 - kr)},
        {1.0, -2.0 * kb * (1.0 - kb) / kg, -2.0 * kr * (1.0 - kr) / kg},
        {1.0, 2.0 * (1.0 - kb), 0.0},
    };
    for (int i = 0; i < 3; i++) {
        const double* w = colour[i];
        rows[4 * i + 0] = float(w[0] * y_scale);
        rows[4 * i + 1] = float(w[1] * c_scale);
        rows[4 * i + 2] = float(w[2] * c_scale);
        rows[4 * i + 3] = float(w[0] * y_offset + (w[1] + w[2]) * c_offset);
    }
}

int64_t video_stream_picture_at(const VideoStreamInfo* info, double seconds) {
    if (info->rate_num == 0 || info->rate_den == 0) return 0;
    // A hair above the product, so that a time meant as a whole picture (k / rate) is not floored
    // to the picture before by its rounding.
    double picture = std::floor(seconds * info->rate_num / info->rate_den + 1e-6);
    return picture > 0 ? static_cast<int64_t>(picture) : 0;
}

const char* video_stream_failure(const char* said) {
    if (strstr(said, "matches no streams") || strstr(said, "does not contain any stream"))
        return "it has no video stream";
    return "ffmpeg cannot decode it";
}

const char* const video_stream_dshow_list_words[] = {
    "ffmpeg", "-nostdin", "-hide_banner", "-list_devices", "true",
    "-f",     "dshow",    "-i",           "dummy",         nullptr};

bool video_stream_first_dshow_camera(const char* said, char* name, size_t size) {
    // Older programs list the video devices under a heading, newer ones mark each "(video)".
    bool video_section = false;
    for (const char* line = said; *line;) {
        const char* end = strchr(line, '\n');
        if (!end) end = line + strlen(line);
        std::string_view text(line, size_t(end - line));
        line = *end ? end + 1 : end;
        if (text.find("DirectShow video devices") != std::string_view::npos) {
            video_section = true;
            continue;
        }
        if (text.find("DirectShow audio devices") != std::string_view::npos) {
            video_section = false;
            continue;
        }
        size_t open = text.find('"');
        if (open == std::string_view::npos ||
            text.find("Alternative name") != std::string_view::npos)
            continue;
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) continue;
        std::string_view after = text.substr(close + 1);
        bool video = after.find("(video)") != std::string_view::npos ||
                     (video_section && after.find("(audio)") == std::string_view::npos);
        if (!video || close - open - 1 + 1 > size) continue;
        memcpy(name, text.data() + open + 1, close - open - 1);
        name[close - open - 1] = '\0';
        return true;
    }
    return false;
}
