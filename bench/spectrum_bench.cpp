// Cost of the audio analysis: one spectrum_analyse per 20 ms chunk, and one whole capture step
// (mix one 960-frame stereo packet, analyse the chunk it fills). Both must be allocation-free
// after their first call; the counters report the allocations seen during the timed loop.
#include "base/print.h"
#include "formats/spectrum.h"
#include "frame/audio_capture.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <vector>

// Every heap allocation of the process passes through these (operator new calls malloc).
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);
extern "C" void __libc_free(void* memory);

static std::atomic<long> allocations{0};

extern "C" void* malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}
extern "C" void free(void* memory) {
    __libc_free(memory);
}

static std::vector<float> test_chunk(uint32_t length) {
    std::vector<float> chunk(length);
    for (uint32_t i = 0; i < length; i++) {
        chunk[i] = 0.5f * std::sin(0.131f * i) + 0.25f * std::sin(0.0173f * i);
    }
    return chunk;
}

static void BM_SpectrumAnalyse(benchmark::State& state) {
    uint32_t length = static_cast<uint32_t>(state.range(0));
    std::vector<float> chunk = test_chunk(length);
    Spectrum spectrum{};
    long before_first = allocations.load();
    spectrum_analyse(&spectrum, chunk.data(), length); // takes the scratch array
    long first_call = allocations.load() - before_first;
    long before = allocations.load();
    for (auto _ : state) {
        spectrum_analyse(&spectrum, chunk.data(), length);
        benchmark::DoNotOptimize(spectrum.block);
    }
    long in_loop = allocations.load() - before;
    state.counters["first_call_allocations"] = static_cast<double>(first_call);
    state.counters["loop_allocations"] = static_cast<double>(in_loop);
    state.SetItemsProcessed(state.iterations()); // chunks
    spectrum_release(&spectrum);
}
// 44100, 48000 and 96000 Hz chunks.
BENCHMARK(BM_SpectrumAnalyse)->Arg(882)->Arg(960)->Arg(1920);

// A capture layer that hands out the same 960-frame stereo float packet on every call.
static std::vector<float> bench_packet;
static AudioStep bench_open(void*, AudioMixFormat* format, int32_t) {
    *format = AudioMixFormat{AUDIO_FORMAT_IEEE_FLOAT, 2, 48000, 32, AUDIO_SUBFORMAT_NONE};
    return AUDIO_STEP_DONE;
}
static AudioStep bench_initialize(void*, const AudioMixFormat*, uint32_t* frames, int32_t) {
    *frames = 960;
    return AUDIO_STEP_DONE;
}
static AudioStep bench_start(void*, int32_t) {
    return AUDIO_STEP_DONE;
}
static bool bench_get_packet(void*, AudioPacket* packet) {
    *packet = AudioPacket{bench_packet.data(), 960, false};
    return true;
}
static void bench_release_packet(void*, uint32_t) {}
static AudioStreamStatus bench_status(void*) {
    return AUDIO_STREAM_OK;
}
static void bench_close(void*) {}
static const AudioLoopback bench_loopback = {
    "bench",     nullptr,          bench_open,           bench_initialize,
    bench_start, bench_get_packet, bench_release_packet, bench_status,
    bench_close};

static void BM_AudioCaptureFrame(benchmark::State& state) {
    bench_packet = test_chunk(2 * 960);
    AudioCapture capture{};
    capture.loopback = &bench_loopback;
    std::string messages; // the start-up lines are not the benchmark's output
    print_set_capture(&messages);
    bool started = audio_capture_start(&capture);
    print_set_capture(nullptr);
    if (!started) {
        state.SkipWithError("start failed");
        return;
    }
    audio_capture_frame(&capture); // first chunk: takes the scratch array
    long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(audio_capture_frame(&capture));
        benchmark::DoNotOptimize(capture.spectrum.block[0]);
    }
    state.counters["loop_allocations"] = static_cast<double>(allocations.load() - before);
    state.SetItemsProcessed(state.iterations()); // packets, one chunk each
    audio_capture_release(&capture);
}
BENCHMARK(BM_AudioCaptureFrame);

BENCHMARK_MAIN();
