// Sound buffers by file name, delivered later through a callback: wave files
// are read whole into a buffer on the loading worker; finished loads are
// handed out on the main thread during the audio manager's update. Requests
// for a file already loading share the load, and loaded buffers of up to
// 6 MB stay in a least-recently-used cache that hands out duplicates.
//
// Threads: the worker runs only SoundRequest::Load; the request array,
// the waiters and the cache belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/LStr.h"
#include "platform/PlatSound.h"
#include "services/AsynchScheduler.h"

class AudioSound;

// Receives the buffer (one reference, the receiver's) or none.
using SoundBufferCallback = void (*)(plat::SoundBuffer* buffer, AudioSound* sound);

constexpr uint32_t kSoundCacheBudget = 6291456;  // 0x600000 bytes
constexpr uint32_t kStreamBufferBytes = 1310720;

class SoundRequest : public AsynchRequest {
public:
    struct Waiter {
        SoundBufferCallback callback;
        AudioSound* sound;
    };

    SoundRequest(const char* name, uint32_t deviceFlags, bool cache, void* decoder);
    ~SoundRequest() override;

    void Run(float elapsed) override;
    void Load();

    LStr m_name;
    void* m_decoder;
    uint32_t m_deviceFlags;
    bool m_cache;
    int32_t m_size = 0;
    plat::SoundBuffer* m_buffer = nullptr;
    std::vector<Waiter> m_waiters;
    // Written last by the worker (release), read first by the main thread (acquire).
    std::atomic<bool> m_done{false};
    // Set when the stream that owns the decoder went first: the request
    // frees it when it goes.
    void (*m_freeDecoder)(void* decoder) = nullptr;
};

void SetUpSoundRequests();
void RequestSoundBuffer(const char* fileName, uint32_t deviceFlags, AudioSound* sound,
                        SoundBufferCallback callback, bool cache, float delay, void* decoder = nullptr);
void WithdrawSoundRequest(AudioSound* sound, SoundBufferCallback callback);
void DeliverFinishedRequests();
void CancelAllSoundRequests();
void ShutDownSoundRequests();
plat::SoundBuffer* GetCachedDuplicate(const char* fileName);
// A stream going while its buffer still loads: the request that may still
// write the decoder takes it over and frees it. False when no request holds
// it (the caller frees it).
bool HandStreamDecoderToRequest(void* decoder, void (*freeDecoder)(void* decoder));
// The largest Ogg file a stream reads.
constexpr uint32_t kStreamFileLimit = 64u << 20;
plat::SoundBuffer* LoadSoundBuffer(int32_t* size, const char* fileName, uint32_t deviceFlags, void* decoder);

// Inspection for tests and the benchmark.
int32_t SoundRequestCount();
uint32_t SoundCacheTotalBytes();
int32_t SoundCacheEntryCount();
// Names from the newest to the oldest.
std::vector<LStr> SoundCacheNamesByRecency();
bool SoundCacheHas(const char* fileName);
// Loads actually run (worker or synchronous) and cache evictions since start.
uint32_t SoundLoadCount();
uint32_t SoundCacheEvictionCount();
AsynchScheduler* GetSoundRequestScheduler();
