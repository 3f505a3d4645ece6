// The stream engine: the list of streams, the service pass that feeds them, and the mixer that
// the audio device pulls from.
//
// Locks, always taken in this order: the list lock (every read or write of a stream record and
// of the list), then the pass lock (held with it for a service pass); the device lock is taken
// inside them for single operations on the rings and by the device's pull.
//
// The service pass runs on the stream thread (started on first use; it sleeps 100 ms between
// passes, keeps passes at least 80 ms apart and pauses 10 ms before each stream with the locks
// released), or, under a virtual clock, from the scheduler pass through pump(): then the thread
// is never started and the same passes run every 100 ms of engine clock, in step with the
// device's consumption, so a run always gives the same output.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/byte_source.h"
#include "sound/mixer.h"
#include "sound/stream.h"

namespace tavrin {

class AudioOutput;

struct StreamStart {
    std::string name, second; // resolved names
    int volume = 1000;
    int32_t loop = 0;
    bool pan_set = false;
    int pan = 0;
    bool fast_play = false;
};

class StreamEngine {
public:
    static constexpr uint32_t kRefillThreshold = 987839;
    static constexpr uint32_t kServicePeriod = 100;
    static constexpr uint32_t kMinPassGap = 80;
    static constexpr uint32_t kStreamPause = 10;
    static constexpr uint32_t kFarFuture = 79999;

    // open_file: the bytes of a resolved name (null when it cannot be found).
    // clock: milliseconds of the clock the streams' times follow.
    using FileOpener = std::function<std::unique_ptr<ByteSource>(const std::string& name, bool hold_open)>;
    StreamEngine(FileOpener open_file, std::function<uint32_t()> clock);
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // Opens the device. threaded: service passes on the stream thread; else through pump().
    // False when the device cannot be opened: every later call then does nothing.
    bool open(AudioOutput& output, bool threaded);
    bool available() const { return output_ != nullptr; }
    // Stops the thread and the device (the output file is completed). Streams are dropped.
    void close();

    // --- Requests (script side) -----------------------------------------------------------
    int32_t create(const StreamStart& start);
    void replace(int32_t id, const std::string& name, const std::string& second, int32_t loop);
    void set_volume(int32_t id, int volume);
    void fade(int32_t id, int volume, int32_t ms);
    void fadeout(int32_t id, int32_t ms);
    void set_pan(int32_t id, int pan);
    void set_frequency(int32_t id, int hertz);
    void pause(int32_t id);
    void resume(int32_t id);
    void stop(int32_t id);
    void clear_end(int32_t id);
    int state(int32_t id);
    // The stream's current volume (the fade moves it); -1 when there is no such stream.
    int volume(int32_t id);
    // Marks every stream not alive and waits until the list is empty.
    void stop_all();

    // Files that could not be opened since the last call (for the engine thread to report).
    std::vector<std::string> take_missing_files();

    // Under a virtual clock: runs the passes due by `clock_ms` and lets the device consume up to
    // it. With the thread running, only the device's consumption.
    void pump(uint32_t clock_ms);
    // One service pass now (tests drive the engine this way).
    void service(uint32_t now);

    size_t stream_count();
    // Times a playing stream ran out of written data (the device's pull outran the refills).
    uint64_t underruns();

private:
    Stream* find(int32_t id); // list lock held
    void thread_main();
    void ensure_thread();
    void service_locked(uint32_t now, std::unique_lock<std::mutex>& list, std::unique_lock<std::mutex>& pass);
    // One stream's share of a pass; false when it is to be destroyed.
    bool service_stream(Stream& s, uint32_t now);
    bool open_stream(Stream& s, uint32_t now);
    bool open_source(Stream& s, const std::string& name);
    void write_chunks(Stream& s, int count, uint32_t now);
    size_t produce(Stream& s, uint8_t* out, size_t want);
    bool end_of_file(Stream& s);
    void apply_volume(Stream& s);
    void destroy(Stream& s);
    int64_t time_from_mark(const Stream& s, int64_t mark, uint32_t now) const;
    bool passed(int64_t time, uint32_t now) const;

    FileOpener open_file_;
    std::function<uint32_t()> clock_;
    AudioOutput* output_ = nullptr;
    bool threaded_ = false;

    std::mutex list_mutex_, pass_mutex_;
    mutable std::mutex device_mutex_;
    std::list<std::unique_ptr<Stream>> streams_; // newest first
    int32_t next_id_ = 1;
    std::vector<std::string> missing_;
    Mixer mixer_;

    std::thread thread_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};
    uint32_t last_pass_ = 0;
    bool any_pass_ = false;
    uint32_t next_virtual_pass_ = 0;
    bool virtual_started_ = false;
    std::vector<uint8_t> scratch_;
};

} // namespace tavrin
