#include "platform/audio_playback.h"

#include "platform/audio_decoder.h"

#include <SDL2/SDL.h>

// SDL's own thread plays what is queued; nothing here runs on it.
struct SdlPlayback {
    SDL_AudioDeviceID device; // 0 when closed
    uint32_t device_frames;   // frames the device's own buffer holds
};
static SdlPlayback sdl_playback = {};

static bool sdl_playback_open(void* context) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (playback->device) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted = {};
    wanted.freq = int(AUDIO_DECODER_RATE);
    wanted.format = AUDIO_F32LSB;
    wanted.channels = uint8_t(AUDIO_DECODER_CHANNELS);
    wanted.samples = 1024;
    SDL_AudioSpec got = {};
    // SDL converts to whatever the device takes; the queue stays in the decoder's format.
    playback->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (!playback->device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    playback->device_frames = got.samples;
    return true;
}

static void sdl_playback_queue(void* context, const float* samples, uint32_t frames) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (playback->device)
        SDL_QueueAudio(playback->device, samples, frames * AUDIO_DECODER_FRAME_BYTES);
}

static uint32_t sdl_playback_pending(void* context) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (!playback->device) return 0;
    uint32_t queued = SDL_GetQueuedAudioSize(playback->device) / AUDIO_DECODER_FRAME_BYTES;
    // Frames taken from the queue sit in the device's buffer for up to one buffer's time; half of
    // it on average.
    return queued + (queued > 0 ? playback->device_frames / 2 : 0);
}

static void sdl_playback_pause(void* context, bool paused) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (playback->device) SDL_PauseAudioDevice(playback->device, paused ? 1 : 0);
}

static void sdl_playback_clear(void* context) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (playback->device) SDL_ClearQueuedAudio(playback->device);
}

static void sdl_playback_close(void* context) {
    SdlPlayback* playback = static_cast<SdlPlayback*>(context);
    if (!playback->device) return;
    SDL_CloseAudioDevice(playback->device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    playback->device = 0;
}

const AudioPlayback* audio_playback_default() {
    static const AudioPlayback table = {"SDL",
                                        &sdl_playback,
                                        sdl_playback_open,
                                        sdl_playback_queue,
                                        sdl_playback_pending,
                                        sdl_playback_pause,
                                        sdl_playback_clear,
                                        sdl_playback_close};
    return &table;
}
