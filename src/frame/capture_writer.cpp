#include "frame/capture_writer.h"

#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// How long one wait on the encoder lasts before the writer looks at its flags again, in ms.
static const int32_t CAPTURE_WRITER_SLICE_MS = 100;

struct CaptureWriter {
    std::mutex lock;                // guards the fields below the thread
    std::condition_variable change; // a frame was handed over, finished, or the writer must stop
    std::thread thread;             // runs capture_writer_run until `stopping`
    Encoder* encoder;               // borrowed; only the writer thread writes to it while it runs
    int32_t stall_ms;               // how long the encoder may take nothing
    struct {
        const uint8_t* bytes; // borrowed until written
        size_t size;
    } queue[CAPTURE_WRITER_QUEUE]; // frames left to write, a ring from queue_start; the first is
                                   // being written
    uint32_t queue_start;          // index of the oldest frame left
    uint32_t queue_count;          // frames left to write
    int32_t frames;                // frames written whole
    CaptureWriterStatus status;    // IDLE while writing goes on, or how it ended
    bool stopping;                 // the thread must end
};

// Writes one frame. Returns IDLE when all of it went out.
static CaptureWriterStatus capture_writer_write(CaptureWriter* writer, const uint8_t* bytes,
                                                size_t size) {
    size_t done = 0;
    int64_t progress_ms = clock_now_ms();
    while (done < size) {
        int64_t written =
            encoder_write(writer->encoder, bytes + done, size - done, CAPTURE_WRITER_SLICE_MS);
        if (written == ENCODER_GONE) return CAPTURE_WRITER_GONE;
        done += size_t(written);
        if (written > 0) {
            progress_ms = clock_now_ms();
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(writer->lock);
            if (writer->stopping) return CAPTURE_WRITER_GONE;
        }
        if (clock_now_ms() - progress_ms >= writer->stall_ms) return CAPTURE_WRITER_STALLED;
    }
    return CAPTURE_WRITER_IDLE;
}

static void capture_writer_run(CaptureWriter* writer) {
    std::unique_lock<std::mutex> guard(writer->lock);
    for (;;) {
        writer->change.wait(guard,
                            [writer] { return writer->stopping || writer->queue_count > 0; });
        if (writer->stopping) return;
        const uint8_t* bytes = writer->queue[writer->queue_start].bytes;
        size_t size = writer->queue[writer->queue_start].size;
        guard.unlock();
        CaptureWriterStatus result = capture_writer_write(writer, bytes, size);
        guard.lock();
        writer->status = result;
        if (result == CAPTURE_WRITER_IDLE) {
            writer->frames += 1;
            writer->queue_start = (writer->queue_start + 1) % CAPTURE_WRITER_QUEUE;
            writer->queue_count -= 1;
        }
        writer->change.notify_all();
        if (result != CAPTURE_WRITER_IDLE) return; // nothing more can go out
    }
}

CaptureWriter* capture_writer_start(Encoder* encoder, int32_t stall_ms) {
    CaptureWriter* writer = new (std::nothrow) CaptureWriter();
    if (!writer) return nullptr;
    writer->encoder = encoder;
    writer->stall_ms = stall_ms;
    writer->status = CAPTURE_WRITER_IDLE;
    // No exceptions in this program: a thread that cannot be made ends it, as running out of
    // memory would.
    writer->thread = std::thread(capture_writer_run, writer);
    return writer;
}

void capture_writer_put(CaptureWriter* writer, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> guard(writer->lock);
    if (writer->status != CAPTURE_WRITER_IDLE || writer->queue_count == CAPTURE_WRITER_QUEUE)
        return;
    uint32_t end = (writer->queue_start + writer->queue_count) % CAPTURE_WRITER_QUEUE;
    writer->queue[end].bytes = bytes;
    writer->queue[end].size = size;
    writer->queue_count += 1;
    writer->change.notify_all();
}

CaptureWriterStatus capture_writer_wait(CaptureWriter* writer, int32_t wait_ms, uint32_t pending) {
    std::unique_lock<std::mutex> guard(writer->lock);
    auto settled = [writer, pending] {
        return writer->status != CAPTURE_WRITER_IDLE || writer->queue_count <= pending;
    };
    if (!writer->change.wait_for(guard, std::chrono::milliseconds(wait_ms), settled))
        return CAPTURE_WRITER_BUSY;
    return writer->status;
}

int32_t capture_writer_frames(CaptureWriter* writer) {
    std::lock_guard<std::mutex> guard(writer->lock);
    return writer->frames;
}

void capture_writer_stop(CaptureWriter* writer) {
    if (!writer) return;
    {
        std::lock_guard<std::mutex> guard(writer->lock);
        writer->stopping = true;
        writer->change.notify_all();
    }
    writer->thread.join();
    delete writer;
}
