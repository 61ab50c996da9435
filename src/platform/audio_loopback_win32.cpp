// The capture layer on Windows: Core Audio in shared mode, a loopback stream on the default
// output. Built with GLIMMERBOX_AUDIO_CAPTURE_ENDPOINT (tests only) it opens the default capture
// device instead, without the loopback flag, because wine has no loopback; everything after
// that choice is the same.
#include "platform/audio_loopback.h"

#include <audioclient.h>
#include <cwchar>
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
    wchar_t* device_id;              // CoTaskMem string naming `device`; owned; may be null
    HRESULT last_error;              // the stream's last failure; S_OK while it captures
    DWORD checked_default_at;        // GetTickCount of the last look at the default endpoint
    bool moved;                      // the default endpoint is no longer `device`
};

static Wasapi wasapi;

template <typename T> static void wasapi_release(T** object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

static void wasapi_close(void*) {
    wasapi_release(&wasapi.capture);
    wasapi_release(&wasapi.client);
    wasapi_release(&wasapi.device);
    wasapi_release(&wasapi.enumerator);
    CoTaskMemFree(wasapi.mix_format);
    wasapi.mix_format = nullptr;
    CoTaskMemFree(wasapi.device_id);
    wasapi.device_id = nullptr;
    wasapi.last_error = S_OK;
    wasapi.moved = false;
}

// Core Audio answers these calls itself, without a wait worth bounding: every step is done or
// failed at once. A failed step lets go of everything the attempt had made.
static AudioStep wasapi_failed() {
    wasapi_close(nullptr);
    return AUDIO_STEP_FAILED;
}

static bool wasapi_open_device(AudioMixFormat* format) {
    // Any earlier attempt's objects go first; COM may already be set up on this thread in
    // either model, which is as good.
    wasapi_close(nullptr);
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
    if (FAILED(wasapi.device->GetId(&wasapi.device_id))) wasapi.device_id = nullptr;
    wasapi.checked_default_at = GetTickCount();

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

static AudioStep wasapi_open(void*, AudioMixFormat* format, int32_t) {
    return wasapi_open_device(format) ? AUDIO_STEP_DONE : wasapi_failed();
}

static AudioStep wasapi_initialize(void*, const AudioMixFormat*, uint32_t* buffer_frames, int32_t) {
    if (!wasapi.client) return wasapi_failed();
    // 200000 units of 100 ns: a 20 ms buffer, in the mix format itself.
    if (FAILED(wasapi.client->Initialize(AUDCLNT_SHAREMODE_SHARED, wasapi_stream_flags, 200000, 0,
                                         wasapi.mix_format, nullptr)))
        return wasapi_failed();
    UINT32 frames = 0;
    if (FAILED(wasapi.client->GetBufferSize(&frames))) return wasapi_failed();
    *buffer_frames = frames;
    return AUDIO_STEP_DONE;
}

static AudioStep wasapi_start(void*, int32_t) {
    if (!wasapi.client) return wasapi_failed();
    if (FAILED(wasapi.client->GetService(__uuidof(IAudioCaptureClient),
                                         reinterpret_cast<void**>(&wasapi.capture))))
        return wasapi_failed();
    return SUCCEEDED(wasapi.client->Start()) ? AUDIO_STEP_DONE : wasapi_failed();
}

static bool wasapi_get_packet(void*, AudioPacket* packet) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    packet->data = nullptr;
    packet->frames = 0;
    packet->silent = false;
    if (!wasapi.capture) return false;
    HRESULT result = wasapi.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(result)) {
        wasapi.last_error = result;
        return false;
    }
    packet->data = data;
    packet->frames = frames;
    packet->silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    return true;
}

static void wasapi_release_packet(void*, uint32_t frames) {
    if (!wasapi.capture) return;
    HRESULT result = wasapi.capture->ReleaseBuffer(frames);
    if (FAILED(result)) wasapi.last_error = result;
}

// Whether the default endpoint of our flow is still the one we listen to. Asked twice a second
// at most: the answer costs a round trip to the audio service.
static bool wasapi_default_moved() {
    if (wasapi.moved || !wasapi.enumerator || !wasapi.device_id) return wasapi.moved;
    DWORD now = GetTickCount();
    if (now - wasapi.checked_default_at < 500) return false;
    wasapi.checked_default_at = now;
    IMMDevice* current = nullptr;
    if (FAILED(wasapi.enumerator->GetDefaultAudioEndpoint(wasapi_flow, eConsole, &current)))
        return false; // no default output at all: the stream itself reports what it can
    wchar_t* id = nullptr;
    if (SUCCEEDED(current->GetId(&id)) && id) {
        wasapi.moved = wcscmp(id, wasapi.device_id) != 0;
        CoTaskMemFree(id);
    }
    current->Release();
    return wasapi.moved;
}

static AudioStreamStatus wasapi_status(void*) {
    if (!wasapi.capture) return AUDIO_STREAM_LOST;
    // AUDCLNT_E_DEVICE_INVALIDATED: the device was removed or disabled, or its format changed;
    // a stopped audio service fails every call the same way. Either needs a new stream.
    if (FAILED(wasapi.last_error)) return AUDIO_STREAM_LOST;
    return wasapi_default_moved() ? AUDIO_STREAM_MOVED : AUDIO_STREAM_OK;
}

static const AudioLoopback wasapi_loopback = {
    "wasapi",     nullptr,           wasapi_open,           wasapi_initialize,
    wasapi_start, wasapi_get_packet, wasapi_release_packet, wasapi_status,
    wasapi_close,
};

const AudioLoopback* audio_loopback_default() {
    return &wasapi_loopback;
}
