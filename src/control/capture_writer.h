// The frame writer: pipes each video frame to the encoder on a thread of its own, so that the
// main thread renders the next frame while the encoder takes this one. One frame is in flight at
// a time; the main thread hands a frame over only when the writer is idle, and leaves its bytes
// untouched until the writer is idle again.
#pragma once

#include "platform/encoder.h"

#include <cstddef>
#include <cstdint>

struct CaptureWriter; // opaque; made by capture_writer_start, freed by capture_writer_stop

enum CaptureWriterStatus : int32_t {
    CAPTURE_WRITER_IDLE,    // every frame handed over is written
    CAPTURE_WRITER_BUSY,    // still writing the last frame
    CAPTURE_WRITER_GONE,    // the encoder went away; the frame in flight is lost
    CAPTURE_WRITER_STALLED, // the encoder took nothing for `stall_ms`; the writer gave up
};

// Starts a writer for `encoder`, which must stay running until capture_writer_stop. A frame the
// encoder takes no byte of for `stall_ms` is given up. Null when no thread could be made.
CaptureWriter* capture_writer_start(Encoder* encoder, int32_t stall_ms);

// Hands a frame to an idle writer.
void capture_writer_put(CaptureWriter* writer, const uint8_t* bytes, size_t size);

// Waits up to `wait_ms` for the writer to finish the frame in flight. Returns its status; once
// GONE or STALLED it stays so.
CaptureWriterStatus capture_writer_wait(CaptureWriter* writer, int32_t wait_ms);

// Frames written whole so far.
int32_t capture_writer_frames(CaptureWriter* writer);

// Stops the thread (within one write slice) and frees the writer. The encoder is left as it is.
void capture_writer_stop(CaptureWriter* writer);
