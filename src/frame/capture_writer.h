// The frame writer: pipes video frames to the encoder on a thread of its own, so that the main
// thread renders the next frames while the encoder takes this one. Up to CAPTURE_WRITER_QUEUE
// frames wait in order; the main thread leaves a frame's bytes untouched until it is written.
// A few frames of slack let the renderer and an encoder that takes its input in bursts both keep
// the processor busy.
#pragma once

#include "platform/encoder.h"

#include <cstddef>
#include <cstdint>

struct CaptureWriter; // opaque; made by capture_writer_start, freed by capture_writer_stop

// The most frames handed over and not yet written.
inline constexpr uint32_t CAPTURE_WRITER_QUEUE = 8;

enum CaptureWriterStatus : int32_t {
    CAPTURE_WRITER_IDLE,    // no more frames are left to write than the caller waited for
    CAPTURE_WRITER_BUSY,    // more are
    CAPTURE_WRITER_GONE,    // the encoder went away; the frame in flight is lost
    CAPTURE_WRITER_STALLED, // the encoder took nothing for `stall_ms`; the writer gave up
};

// Starts a writer for `encoder`, which must stay running until capture_writer_stop. A frame the
// encoder takes no byte of for `stall_ms` is given up. Null when no thread could be made.
CaptureWriter* capture_writer_start(Encoder* encoder, int32_t stall_ms);

// Queues a frame behind the others; the caller has waited for room (a full queue, or a writer
// that has ended, drops it).
void capture_writer_put(CaptureWriter* writer, const uint8_t* bytes, size_t size);

// Waits up to `wait_ms` until at most `pending` frames are left to write: IDLE when so, else
// BUSY. Once GONE or STALLED it stays so, and the frames left are lost.
CaptureWriterStatus capture_writer_wait(CaptureWriter* writer, int32_t wait_ms, uint32_t pending);

// Frames written whole so far.
int32_t capture_writer_frames(CaptureWriter* writer);

// Stops the thread (within one write slice) and frees the writer. The encoder is left as it is.
void capture_writer_stop(CaptureWriter* writer);
