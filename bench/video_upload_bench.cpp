// What bringing one 1920 x 1080 video picture onto its texture costs on this GL driver: RGBA rows
// uploaded as they are, against the three YUV 4:2:0 planes uploaded and converted in a draw. Each
// iteration ends with glFinish, so the driver's deferred work is counted (on a software driver
// that is CPU time the capture's encoder would otherwise have).
//
// Usage: video_upload_bench (Google Benchmark flags). Needs a display (run under xvfb-run).
#include "formats/video_stream.h"
#include "render/gl_setup.h"
#include "render/texture.h"
#include "render/yuv_texture.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

static const uint32_t bench_width = 1920, bench_height = 1080;

static bool bench_gl() {
    static bool ready = false;
    if (ready) return true;
    AppWindow* window = gl_test_window();
    if (!window) return false;
    gl_setup(&window->width, &window->height);
    ready = true;
    return true;
}

// A picture that changes from one iteration to the next, as a video's do.
static std::vector<uint8_t> bench_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = uint8_t(i * 7 + i / 4096);
    return bytes;
}

static void BM_UploadRgba(benchmark::State& state) {
    if (!bench_gl()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint8_t> pixels = bench_bytes(size_t(bench_width) * bench_height * 4);
    Texture* texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
    texture_create(texture);
    for (auto _ : state) {
        pixels[0]++;
        texture_replace_rgba(texture, pixels.data(), bench_width, bench_height);
        glFinish();
    }
    texture_release(texture);
}
BENCHMARK(BM_UploadRgba)->Unit(benchmark::kMillisecond);

static void BM_ConvertYuv420(benchmark::State& state) {
    if (!bench_gl()) {
        state.SkipWithError("no GL context");
        return;
    }
    VideoStreamInfo info = {bench_width, bench_height,       25,   1, VIDEO_LAYOUT_YUV, 1,
                            1,           VIDEO_MATRIX_BT709, false};
    std::vector<uint8_t> bytes = bench_bytes(video_stream_picture_bytes(&info));
    YuvPlanes planes = {};
    planes.width = bench_width;
    planes.height = bench_height;
    video_stream_chroma_size(&info, &planes.chroma_width, &planes.chroma_height);
    planes.luma = bytes.data();
    planes.cb = planes.luma + size_t(bench_width) * bench_height;
    planes.cr = planes.cb + size_t(planes.chroma_width) * planes.chroma_height;
    video_stream_yuv_matrix(&info, planes.matrix);
    Texture* texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
    texture_create(texture);
    YuvTexture yuv = {};
    for (auto _ : state) {
        bytes[0]++;
        if (!yuv_texture_draw(&yuv, texture, &planes)) state.SkipWithError("no conversion");
        glFinish();
    }
    yuv_texture_release(&yuv);
    texture_release(texture);
}
BENCHMARK(BM_ConvertYuv420)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
