// One stream: a sound being played, from its file through its ring buffer to the mixer. The
// script side sets only the request fields (under the stream-list lock); the service pass opens
// the file, writes the ring, carries out the requests and destroys the record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sound/mixer.h"
#include "sound/sound_source.h"

namespace tavrin {

// Loop values: 0 plays once; bit 30 set: the low bits count the passes in all; others: endless.
inline constexpr int32_t kCountedLoop = 0x40000000;

// End and destroy times: none yet, to be worked out at the next write, or a clock time.
inline constexpr int64_t kNoTime = 0;
inline constexpr int64_t kTimeToCompute = -1;

struct Stream {
    int32_t id = 0;
    bool alive = true;
    std::string name, second;           // lower-cased resolved names
    std::string replace_name, replace_second;
    int32_t replace_loop = 0;
    bool replace_pending = false;
    bool on_second = false;
    int32_t loop = 0;
    bool fast_play = false;

    std::unique_ptr<SoundSource> source;
    bool opened = false;                 // the ring exists and plays
    uint32_t write_pos = 0;              // bytes, within the ring

    int volume = 1000;
    bool volume_changed = true;
    bool fading = false;
    uint32_t fade_start = 0, fade_duration = 1;
    int fade_from = 0, fade_delta = 0;
    bool fade_stop = false;

    bool pan_requested = false;
    int pan = 0;
    bool frequency_requested = false;
    int frequency = 0;                   // 0: the file's own rate
    int pause_state = 0;                 // 1 pause asked, -1 paused
    bool resume_requested = false;

    bool end_heard = false;
    int64_t end_time = kNoTime;
    int64_t destroy_time = kNoTime;
    // Where in the ring the last data before the end (or switch) lies, while a time is to be
    // worked out from it; -1 none.
    int64_t end_mark = -1;

    PlayBuffer play; // the mixer's side; guarded by the device lock
};

} // namespace tavrin
