// Planar YUV pictures made into an RGBA texture on the GPU.
//
// A video's pictures come from the decoder as a luma plane and two chroma planes; on a GPU,
// uploading those (1.5 bytes a pixel for 4:2:0) and converting them in one small draw costs less
// than converting to RGBA on the CPU and uploading 4 bytes a pixel. The planes are uploaded to R8
// textures and a draw into the picture's own RGBA texture (through a framebuffer of its own)
// applies the matrix. Chroma is taken from the sample that covers each pixel, as the decoder's own
// conversion does. Every GL binding the draw changes is put back, so the passes' caches stay true.
#pragma once

#include "render/texture.h"

#include <cstdint>
#include <type_traits>

// One picture's planes, tightly packed, rows bottom first (the picture flipped as a whole, so a
// chroma row covers the luma rows counted in pairs from the top).
struct YuvPlanes {
    const uint8_t* luma;    // width x height bytes; borrowed for the call
    const uint8_t* cb;      // chroma_width x chroma_height bytes; borrowed
    const uint8_t* cr;      // chroma_width x chroma_height bytes; borrowed
    uint32_t width;         // pixels
    uint32_t height;        // pixels
    uint32_t chroma_width;  // width or width / 2 rounded up
    uint32_t chroma_height; // height or height / 2 rounded up
    float matrix[12];       // rows of (y, cb, cr, 1) giving red, green, blue; y, cb, cr in 0..1
};

// The planes' textures and the framebuffer that draws into a picture's texture; all zeros is an
// empty one, made at the first draw.
struct YuvTexture {
    uint32_t planes[3];   // GL R8 textures: luma, Cb, Cr; 0 before the first draw
    uint32_t framebuffer; // GL framebuffer; 0 before the first draw
    uint32_t width;       // the luma texture's size, in texels
    uint32_t height;
    uint32_t chroma_width; // the chroma textures' size, in texels
    uint32_t chroma_height;
};
static_assert(std::is_trivially_copyable_v<YuvTexture>);

// Uploads `picture`'s planes and draws them as RGBA into `target` (made width x height RGBA
// when it is another size), replacing its level 0. False, with nothing drawn, when the draw
// cannot be made (the program did not build or the framebuffer is not complete).
bool yuv_texture_draw(YuvTexture* yuv, Texture* target, const YuvPlanes* picture);

// Whether converting in a draw beats taking RGBA from the decoder on this GL driver: false on
// software rasterizers (Mesa's llvmpipe converts a 1080p picture in about 40 ms of CPU, the
// decoder's own conversion takes a few), true on a GPU. Asked once, then remembered.
bool yuv_texture_worthwhile();

// Deletes the planes' textures and the framebuffer; the record is empty again.
void yuv_texture_release(YuvTexture* yuv);

// Deletes the conversion program every YuvTexture shares (gl_shutdown calls it).
void yuv_texture_shutdown();
