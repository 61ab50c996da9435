// The capture layer on Windows: Core Audio in shared mode, a loopback stream on the default
// output. Built with GLIMMERBOX_AUDIO_CAPTURE_ENDPOINT (tests only) it opens the default capture
// device instead, without the loopback flag, because wine has no loopback; everything after
// that choice is the same.
#include "platform/audio_loopback.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <windows.h>

#ifdef GLIMMERBOX_AUDIO_CAPTURE_ENDPOINT
static const EDataFlow wasapi_flow = eCapture;
static const DWORD wasapi_stream_flags = 0;
#else
static const EDataFlow wasapi_flow = eRender;
static const DWORD wasapi_stream_flags = AUDCLNT_STREAMFLAGS_LOOPBACK;
#endif

// The sub-format identifiers of an extensible format (ksmedia.h).
static const GUID wasapi_subtype_pcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
static const GUID wasapi_subtype_float = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct Wasapi {
    IMMDeviceEnumerator* enumerator; // owned; null until open succeeds that far
    IMMDevice* device;               // owned; the default endpoint
    IAudioClient* client;            // owned; the stream
    IAudioCaptureClient* capture;    // owned; valid after start
    WAVEFORMATEX* mix_format;        // CoTaskMem block from GetMixFormat; owned
};

static Wasapi wasapi;

template <typename T> static void wasapi_release(T** object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

static bool wasapi_open(void*, AudioMixFormat* format) {
    // Any earlier attempt's objects go first; COM may already be set up on this thread in
    // either model, which is as good.
    wasapi_release(&wasapi.capture);
    wasapi_release(&wasapi.client);
    wasapi_release(&wasapi.device);
    wasapi_release(&wasapi.enumerator);
    CoTaskMemFree(wasapi.mix_format);
    wasapi.mix_format = nullptr;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;

    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&wasapi.enumerator))))
        return false;
    if (FAILED(wasapi.enumerator->GetDefaultAudioEndpoint(wasapi_flow, eConsole, &wasapi.device)))
        return false;
    if (FAILED(wasapi.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&wasapi.client))))
        return false;
    if (FAILED(wasapi.client->GetMixFormat(&wasapi.mix_format))) return false;

    const WAVEFORMATEX* mix = wasapi.mix_format;
    format->format_tag = mix->wFormatTag;
    format->channels = mix->nChannels;
    format->sample_rate = mix->nSamplesPerSec;
    format->bits_per_sample = mix->wBitsPerSample;
    format->sub_format = AUDIO_SUBFORMAT_NONE;
    if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (mix->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
            format->sub_format = AUDIO_SUBFORMAT_OTHER;
        } else {
            const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix)->SubFormat;
            format->sub_format = IsEqualGUID(sub, wasapi_subtype_pcm) ? AUDIO_SUBFORMAT_PCM
                                 : IsEqualGUID(sub, wasapi_subtype_float)
                                     ? AUDIO_SUBFORMAT_IEEE_FLOAT
                                     : AUDIO_SUBFORMAT_OTHER;
        }
    }
    return true;
}

static bool wasapi_initialize(void*, const AudioMixFormat*, uint32_t* buffer_frames) {
    // 200000 units of 100 ns: a 20 ms buffer, in the mix format itself.
    if (FAILED(wasapi.client->Initialize(AUDCLNT_SHAREMODE_SHARED, wasapi_stream_flags, 200000, 0,
                                         wasapi.mix_format, nullptr)))
        return false;
    UINT32 frames = 0;
    if (FAILED(wasapi.client->GetBufferSize(&frames))) return false;
    *buffer_frames = frames;
    return true;
}

static bool wasapi_start(void*) {
    if (FAILED(wasapi.client->GetService(__uuidof(IAudioCaptureClient),
                                         reinterpret_cast<void**>(&wasapi.capture))))
        return false;
    return SUCCEEDED(wasapi.client->Start());
}

static bool wasapi_get_packet(void*, AudioPacket* packet) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    packet->data = nullptr;
    packet->frames = 0;
    packet->silent = false;
    if (FAILED(wasapi.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return false;
    packet->data = data;
    packet->frames = frames;
    packet->silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    return true;
}

static void wasapi_release_packet(void*, uint32_t frames) {
    wasapi.capture->ReleaseBuffer(frames);
}

static const AudioLoopback wasapi_loopback = {
    "wasapi",     nullptr,           wasapi_open,           wasapi_initialize,
    wasapi_start, wasapi_get_packet, wasapi_release_packet,
};

const AudioLoopback* audio_loopback_default() {
    return &wasapi_loopback;
}
