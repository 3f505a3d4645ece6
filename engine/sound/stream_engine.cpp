/*
 * Feeds each stream's ring from its sound source and turns script requests into changes the mixer
 * sees. Request methods only set fields on a Stream record under the list lock, and a service pass
 * does the rest. service_stream opens the source on a record's first pass, applies pause, resume,
 * frequency and gains under the device lock, refills the ring when enough room has opened, moves
 * fades on, and checks end and destroy times. write_chunks fills the ring through produce, which
 * calls end_of_file at each file end to loop, switch files or finish. time_from_mark turns a ring
 * position into the clock time it will play.
 */
#include "sound/stream_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/audio_output.h"

namespace tavrin {

namespace {

// 8-bit PCM is unsigned, so its midpoint 128 is silence; the other depths are signed, with silence
// at 0.
uint8_t silence_byte(const PcmFormat& f) { return f.bits == 8 ? 128 : 0; }

bool counted(int32_t loop) { return (loop & kCountedLoop) != 0; }

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Fast voice play: the chunk is cut into segments that end on the steepest downward zero crossing
// between samples 256 and 510 of each 512-sample window, and every other segment is dropped,
// starting with the first. 16-bit mono only. Returns the new length in bytes.
size_t shorten_for_fast_play(uint8_t* data, size_t bytes) {
    auto* samples = reinterpret_cast<int16_t*>(data);
    size_t count = bytes / 2;
    std::vector<int16_t> kept;
    kept.reserve(count / 2 + 512);
    size_t segment_start = 0;
    bool keep = false;
    // Example with 1024 samples: window 0 cuts at, say, 300, and samples 0..299 are dropped;
    // window 512 cuts at, say, 800, and 300..799 are kept; keep is then false again, so the tail
    // 800..1023 is dropped too.
    for (size_t window = 0; window < count; window += 512) {
        // With no downward crossing in the window, the segment ends at the window's end (or the
        // data's end).
        size_t cut = std::min(window + 512, count);
        int best_drop = -1;
        // The i + 1 < count test keeps the look-ahead sample inside the data in a short last
        // window.
        for (size_t i = window + 256; i < window + 510 && i + 1 < count; ++i) {
            int a = samples[i], b = samples[i + 1];
            if (a >= 0 && b < 0 && a - b > best_drop) {
                best_drop = a - b;
                cut = i + 1;
            }
        }
        if (keep) kept.insert(kept.end(), samples + segment_start, samples + cut);
        keep = !keep;
        segment_start = cut;
    }
    if (keep && segment_start < count) kept.insert(kept.end(), samples + segment_start, samples + count);
    // The kept segments are a subset of the input, so copying them back in place always fits.
    std::memcpy(data, kept.data(), kept.size() * 2);
    return kept.size() * 2;
}

} // namespace

StreamEngine::StreamEngine(FileOpener open_file, std::function<uint32_t()> clock)
    : open_file_(std::move(open_file)), clock_(std::move(clock)) {}

// Closing here joins the thread before the members it uses are destroyed.
StreamEngine::~StreamEngine() { close(); }

bool StreamEngine::open(AudioOutput& output, bool threaded) {
    if (output_) return true;
    // The callback runs on the device's side and mixes under the device lock, so rings are never
    // changed mid-mix.
    bool ok = output.open([this](int16_t* out, int frames) {
        std::lock_guard device(device_mutex_);
        mixer_.mix(out, frames);
    });
    // A second open while one device is open returns true at once and keeps the first device.
    if (!ok) return false;
    {
        std::lock_guard device(device_mutex_);
        mixer_.set_device_rate(output.rate());
    }
    // output_ is set last; every request and pass checks it first, so nothing runs against a
    // device that failed to open.
    output_ = &output;
    threaded_ = threaded;
    return true;
}

void StreamEngine::close() {
    // The thread is joined first, so no pass can touch the list or device while they are torn
    // down; quit_ is set before the notify so the wait predicate sees it.
    if (thread_.joinable()) {
        quit_ = true;
        wake_.notify_all();
        thread_.join();
    }
    if (output_) {
        output_->close();
        output_ = nullptr;
    }
    // List lock before device lock, the order every other path uses.
    std::lock_guard list(list_mutex_);
    std::lock_guard device(device_mutex_);
    for (auto& s : streams_) mixer_.remove(&s->play);
    streams_.clear();
}

// --- Requests ----------------------------------------------------------------------------------

Stream* StreamEngine::find(int32_t id) {
    // Ids start at 1, so a zero or negative id never matches; the list is scanned newest first.
    if (id <= 0) return nullptr;
    for (auto& s : streams_)
        if (s->id == id) return s.get();
    return nullptr;
}

int32_t StreamEngine::create(const StreamStart& start) {
    // 0 means no stream; without a device nothing is queued. The file is opened by the next pass,
    // not here.
    if (!output_) return 0;
    ensure_thread();
    auto s = std::make_unique<Stream>();
    s->name = start.name;
    s->second = start.second;
    s->volume = std::clamp(start.volume, 0, 1000);
    s->loop = start.loop;
    s->fast_play = start.fast_play;
    if (start.pan_set) {
        s->pan_requested = true;
        s->pan = start.pan;
    }
    std::lock_guard list(list_mutex_);
    s->id = next_id_++;
    if (next_id_ <= 0) next_id_ = 1;
    int32_t id = s->id;
    streams_.push_front(std::move(s));
    return id;
}

void StreamEngine::replace(int32_t id, const std::string& name, const std::string& second, int32_t loop) {
    std::lock_guard list(list_mutex_);
    Stream* s = find(id);
    if (!s) return;
    s->replace_name = name;
    s->replace_second = second;
    s->replace_pending = true;
    if (s->alive) {
        // The old end is forgotten, so state() reports 1 again until the replacement's end is
        // heard.
        s->end_heard = false;
        s->end_time = kNoTime;
        s->replace_loop = loop;
        s->loop = 1; // the current file plays to its end, then the replacement takes over
    }
}

void StreamEngine::set_volume(int32_t id, int volume) {
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) {
        s->volume = std::clamp(volume, 0, 1000);
        // A set volume cancels any fade; the flag makes the next pass rebuild the gains.
        s->volume_changed = true;
        s->fading = false;
    }
}

void StreamEngine::fade(int32_t id, int volume, int32_t ms) {
    uint32_t now = clock_();
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) {
        s->fading = true;
        s->fade_start = now;
        // A duration of at least 1 keeps the division in the pass defined. Example: 1000 to 200
        // over 400 ms gives fade_delta -800; after 100 ms the volume is 1000 - 800 x 100 / 400 =
        // 800.
        s->fade_duration = ms < 1 ? 1u : static_cast<uint32_t>(ms);
        s->fade_from = s->volume;
        s->fade_delta = std::clamp(volume, 0, 1000) - s->volume;
        s->fade_stop = false;
    }
}

void StreamEngine::fadeout(int32_t id, int32_t ms) {
    fade(id, 0, ms);
    std::lock_guard list(list_mutex_);
    // fade_stop makes the pass mark the stream not alive when the fade reaches its end.
    if (Stream* s = find(id)) s->fade_stop = true;
}

void StreamEngine::set_pan(int32_t id, int pan) {
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) {
        s->pan_requested = true;
        s->pan = std::clamp(pan, -10000, 10000);
    }
}

void StreamEngine::set_frequency(int32_t id, int hertz) {
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) {
        s->frequency_requested = true;
        s->frequency = hertz;
    }
}

void StreamEngine::pause(int32_t id) {
    std::lock_guard list(list_mutex_);
    // 1 asks; the pass stops playback and sets -1. If a resume is also pending, the pass applies
    // the pause first, then the resume, so the stream plays.
    if (Stream* s = find(id)) s->pause_state = 1;
}

void StreamEngine::resume(int32_t id) {
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) s->resume_requested = true;
}

void StreamEngine::stop(int32_t id) {
    std::lock_guard list(list_mutex_);
    // Only marked; the next pass destroys the record and removes it from the mixer.
    if (Stream* s = find(id)) s->alive = false;
}

void StreamEngine::clear_end(int32_t id) {
    std::lock_guard list(list_mutex_);
    if (Stream* s = find(id)) {
        s->end_heard = false;
        s->end_time = kNoTime;
    }
}

int StreamEngine::state(int32_t id) {
    std::lock_guard list(list_mutex_);
    Stream* s = find(id);
    if (!s || !s->alive) return 0;
    // 0: no stream or stopped; -1: its end was heard; 1: still playing.
    return s->end_heard ? -1 : 1;
}

int StreamEngine::volume(int32_t id) {
    std::lock_guard list(list_mutex_);
    Stream* s = find(id);
    return s ? s->volume : -1;
}

size_t StreamEngine::stream_count() {
    std::lock_guard list(list_mutex_);
    return streams_.size();
}

void StreamEngine::stop_all() {
    if (!output_) return;
    ensure_thread();
    {
        std::lock_guard list(list_mutex_);
        for (auto& s : streams_) s->alive = false;
    }
    if (!threaded_) {
        // One pass suffices: service_stream returns false for every record that is not alive,
        // opened or not.
        service(clock_()); // the pass destroys every stream that is not alive
        return;
    }
    // The thread empties the list; this polls every 50 ms without holding the lock in between.
    for (;;) {
        {
            std::lock_guard list(list_mutex_);
            if (streams_.empty()) return;
        }
        sleep_ms(50);
    }
}

uint64_t StreamEngine::underruns() {
    std::lock_guard device(device_mutex_);
    return mixer_.underruns();
}

std::vector<std::string> StreamEngine::take_missing_files() {
    std::lock_guard list(list_mutex_);
    return std::exchange(missing_, {});
}

// --- Passes ------------------------------------------------------------------------------------

void StreamEngine::ensure_thread() {
    // Started lazily by create or stop_all, and only in threaded mode.
    if (threaded_ && output_ && !thread_.joinable()) thread_ = std::thread([this] { thread_main(); });
}

void StreamEngine::thread_main() {
    while (!quit_) {
        {
            std::unique_lock wake(wake_mutex_);
            // The wait ends early only when quit_ is set.
            wake_.wait_for(wake, std::chrono::milliseconds(kServicePeriod), [this] { return quit_.load(); });
        }
        if (quit_) break;
        uint32_t now = clock_();
        std::unique_lock list(list_mutex_);
        // Unsigned subtraction keeps the gap right across clock wrap; a pass that came too soon
        // after another (such as one run through service) is skipped, and continue drops the list
        // lock.
        if (any_pass_ && now - last_pass_ < kMinPassGap) continue;
        std::unique_lock pass(pass_mutex_);
        service_locked(now, list, pass);
    }
}

void StreamEngine::pump(uint32_t clock_ms) {
    if (!output_) return;
    if (threaded_ || !output_->runs_on_engine_clock()) {
        output_->advance_to(clock_ms);
        return;
    }
    if (!virtual_started_) {
        virtual_started_ = true;
        next_virtual_pass_ = clock_ms;
    }
    // The signed difference survives clock wrap. Example: a first call at 1000 runs the pass at
    // 1000; a call at 1250 runs passes at 1100 and 1200 and leaves the next at 1300.
    while (static_cast<int32_t>(clock_ms - next_virtual_pass_) >= 0) {
        // The device is moved to each pass time first, so the pass sees the consumption up to
        // then.
        output_->advance_to(next_virtual_pass_);
        service(next_virtual_pass_);
        next_virtual_pass_ += kServicePeriod;
    }
    output_->advance_to(clock_ms);
}

void StreamEngine::service(uint32_t now) {
    std::unique_lock list(list_mutex_);
    std::unique_lock pass(pass_mutex_);
    service_locked(now, list, pass);
}

void StreamEngine::service_locked(uint32_t now, std::unique_lock<std::mutex>& list,
                                  std::unique_lock<std::mutex>& pass) {
    // With streams_ empty the pass does nothing and last_pass_ stays as it was.
    if (!output_ || streams_.empty()) return;
    last_pass_ = now;
    any_pass_ = true;
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (threaded_) {
            // Scripts may ask for things meanwhile; only this thread removes records, so the
            // iterator stays good.
            pass.unlock();
            // Locks are released in reverse order and retaken list first, keeping the lock order.
            list.unlock();
            sleep_ms(kStreamPause);
            list.lock();
            pass.lock();
            if (quit_) return;
            // The clock is reread after the pause, so each stream is judged at its own time.
            now = clock_();
        }
        Stream& s = **it;
        if (service_stream(s, now)) {
            ++it;
        } else {
            destroy(s);
            it = streams_.erase(it);
        }
    }
}

bool StreamEngine::passed(int64_t time, uint32_t now) const {
    uint32_t t = static_cast<uint32_t>(time);
    // A time counts as passed when now is at or after it in wrapping arithmetic, or when it lies
    // more than kFarFuture ms ahead. Example: now 1000, time 900 gives 100 >= 0; a time 99000 ms
    // ahead exceeds 79999, so it counts as passed too.
    return static_cast<int32_t>(now - t) >= 0 || static_cast<int32_t>(t - now) > static_cast<int32_t>(kFarFuture);
}

bool StreamEngine::service_stream(Stream& s, uint32_t now) {
    if (!s.opened) {
        if (!s.alive) return false;
        // A file that cannot be opened destroys the record in this pass.
        if (!open_stream(s, now)) return false;
    }
    if (!s.alive) return false;

    {
        std::lock_guard device(device_mutex_);
        if (s.pause_state == 1) {
            s.play.playing = false;
            s.pause_state = -1;
        }
        if (s.resume_requested) {
            s.play.playing = true;
            s.pause_state = 0;
            s.resume_requested = false;
        }
        if (s.frequency_requested) {
            s.play.frequency = s.frequency <= 0 ? s.play.format.rate
                                                : static_cast<uint32_t>(std::clamp(s.frequency, 100, 200000));
            s.frequency_requested = false;
        }
    }
    if (s.volume_changed || s.pan_requested) {
        s.volume_changed = false;
        s.pan_requested = false;
        apply_volume(s);
    }

    uint32_t play;
    {
        std::lock_guard device(device_mutex_);
        play = s.play.play_byte();
    }
    // Bytes between the write position and the play position going round the ring, that is, the
    // room free to write.
    uint32_t free = (play + kRingBytes - s.write_pos) % kRingBytes;
    if (free > kRefillThreshold) write_chunks(s, 1, now);

    if (s.fading) {
        // The absolute difference makes a clock earlier than fade_start still count as elapsed
        // time.
        uint32_t elapsed = now >= s.fade_start ? now - s.fade_start : s.fade_start - now;
        if (elapsed > s.fade_duration) elapsed = s.fade_duration;
        // The 64-bit product keeps fade_delta x elapsed from overflowing before the division.
        s.volume = s.fade_from + static_cast<int>(static_cast<int64_t>(s.fade_delta) * elapsed / s.fade_duration);
        apply_volume(s);
        if (elapsed >= s.fade_duration) {
            s.fading = false;
            if (s.fade_stop) s.alive = false;
        }
    }

    // The > 0 tests skip kNoTime and kTimeToCompute; only real clock times are compared.
    if (!s.end_heard && s.end_time > 0 && passed(s.end_time, now)) s.end_heard = true;
    if (s.destroy_time > 0 && passed(s.destroy_time, now)) s.alive = false;
    return s.alive;
}

bool StreamEngine::open_source(Stream& s, const std::string& name) {
    // The second argument is true unless the name contains ".wav".
    std::unique_ptr<ByteSource> bytes = open_file_(name, name.find(".wav") == std::string::npos);
    std::unique_ptr<SoundSource> source = bytes ? open_sound_source(name, std::move(bytes)) : nullptr;
    if (!source) {
        // Recorded for take_missing_files; a format mismatch below is not recorded.
        missing_.push_back(name);
        return false;
    }
    // A later file must keep the ring's format; one that does not ends the sound there.
    if (s.opened && !(source->format() == s.play.format)) return false;
    s.source = std::move(source);
    return true;
}

bool StreamEngine::open_stream(Stream& s, uint32_t now) {
    if (!open_source(s, s.name)) return false;
    const PcmFormat& format = s.source->format();
    {
        std::lock_guard device(device_mutex_);
        s.play.format = format;
        // The whole ring starts as silence, so unwritten bytes play silent.
        s.play.ring.assign(kRingBytes, silence_byte(format));
        s.play.position = 0;
        s.play.frequency = format.rate;
        if (s.frequency_requested) {
            if (s.frequency > 0) s.play.frequency = static_cast<uint32_t>(std::clamp(s.frequency, 100, 200000));
            s.frequency_requested = false;
        }
    }
    s.opened = true;
    s.write_pos = 0;
    // Two chunks go in before the mixer sees the stream, and the gains are set before mixer_.add,
    // so the first mix already uses them.
    write_chunks(s, 2, now);
    apply_volume(s);
    s.volume_changed = false;
    s.pan_requested = false;
    std::lock_guard device(device_mutex_);
    // A pause asked before the open leaves the stream added but not playing, already marked
    // paused.
    s.play.playing = s.pause_state == 0;
    if (s.pause_state == 1) s.pause_state = -1;
    mixer_.add(&s.play);
    return true;
}

void StreamEngine::apply_volume(Stream& s) {
    std::lock_guard device(device_mutex_);
    s.play.gains = volume_pan_gains(s.volume, s.pan);
}

void StreamEngine::destroy(Stream& s) {
    std::lock_guard device(device_mutex_);
    s.play.playing = false;
    mixer_.remove(&s.play);
    s.source.reset();
}

// --- Writing ---------------------------------------------------------------------------------

void StreamEngine::write_chunks(Stream& s, int count, uint32_t now) {
    if (!s.source) return;
    const uint32_t align = s.play.format.block_align;
    size_t want = static_cast<size_t>(count) * s.source->chunk_bytes();
    // At most half the ring, cut down to whole blocks. Example: chunk 4411 bytes, count 2,
    // block_align 4: 8822 becomes 8820.
    want = std::min<size_t>(want, kRingBytes / 2);
    want -= want % align;
    scratch_.resize(want);
    // Reset so produce can record the first file end within this chunk only.
    s.end_mark = -1;
    size_t length = produce(s, scratch_.data(), want);
    if (s.fast_play && s.play.format.bits == 16 && s.play.format.channels == 1 && length > 0) {
        size_t shorter = shorten_for_fast_play(scratch_.data(), length);
        // Fast play drops about half the data, so the end mark is scaled by the same ratio.
        if (s.end_mark >= 0) s.end_mark = s.end_mark * static_cast<int64_t>(shorter) / static_cast<int64_t>(length);
        length = shorter;
    }
    int64_t mark = s.end_mark >= 0 ? (s.write_pos + s.end_mark) % kRingBytes : -1;
    {
        std::lock_guard device(device_mutex_);
        // The copy wraps: the part past the ring's end goes to its start.
        size_t first = std::min<size_t>(length, kRingBytes - s.write_pos);
        std::memcpy(s.play.ring.data() + s.write_pos, scratch_.data(), first);
        std::memcpy(s.play.ring.data(), scratch_.data() + first, length - first);
        s.play.write_byte = static_cast<uint32_t>((s.write_pos + length) % kRingBytes);
        // Once a destroy time exists the mixer is told the stream is draining.
        s.play.draining = s.destroy_time != kNoTime;
    }
    s.write_pos = static_cast<uint32_t>((s.write_pos + length) % kRingBytes);
    // The end is heard when the play position reaches the last byte of data; the stream is
    // destroyed once everything queued (the rest of the chunk is silence) has played.
    if (mark >= 0 && s.end_time == kTimeToCompute) s.end_time = time_from_mark(s, mark, now);
    if (s.destroy_time == kTimeToCompute) s.destroy_time = time_from_mark(s, s.write_pos, now);
}

// The clock time at which the play position reaches `mark` (a byte of the ring).
int64_t StreamEngine::time_from_mark(const Stream& s, int64_t mark, uint32_t now) const {
    uint32_t play, frequency;
    {
        std::lock_guard device(device_mutex_);
        play = s.play.play_byte();
        frequency = s.play.frequency;
    }
    // Bytes still to play before the mark. Example: 44100 Hz with block_align 4 plays 176400 bytes
    // a second; 88200 queued bytes give now + 500 ms.
    uint64_t queued = (static_cast<uint64_t>(mark) + kRingBytes - play) % kRingBytes;
    uint64_t bytes_per_second = static_cast<uint64_t>(frequency) * s.play.format.block_align;
    uint32_t t = now + static_cast<uint32_t>(queued * 1000 / (bytes_per_second ? bytes_per_second : 1));
    // 0 is kNoTime, so a result that wraps to 0 becomes 1.
    return t == 0 ? 1 : static_cast<int64_t>(t);
}

size_t StreamEngine::produce(Stream& s, uint8_t* out, size_t want) {
    const uint8_t silence = silence_byte(s.play.format);
    size_t filled = 0;
    bool data_since_end = true;
    while (filled < want) {
        size_t got = s.source ? s.source->read(out + filled, want - filled) : 0;
        filled += got;
        if (got > 0) {
            data_since_end = true;
            continue;
        }
        // A zero read before the end means less than a whole block remains; the chunk comes back
        // short, and write_chunks advances by the bytes actually filled.
        if (s.source && !s.source->at_end()) break; // the rest is too small for a whole block
        bool error = !s.source || s.source->failed();
        size_t data_end = filled;
        // Two ends with no data between them (an empty file set to loop) would spin forever, so
        // the rest of the chunk is filled with silence.
        if (error || !data_since_end) {
            // A read or decoding error, or a loop that gives no data at all: silence to the end
            // of the chunk.
            std::memset(out + filled, silence, want - filled);
            filled = want;
        }
        data_since_end = false;
        bool more = end_of_file(s);
        if (s.end_mark < 0 && s.end_time == kTimeToCompute) s.end_mark = static_cast<int64_t>(data_end); // the first end in the chunk
        if (!more) {
            // The file is over: the rest is silence, never the file's start again.
            std::memset(out + filled, silence, want - filled);
            filled = want;
        }
    }
    return filled;
}

// The end of the current file's data. True when more data follows (a loop, the second file or a
// replacement); false when the sound is over.
bool StreamEngine::end_of_file(Stream& s) {
    // Counted loop example: kCountedLoop | 3 becomes | 2, then | 1, then 0 at the third end, so
    // three passes in all.
    if (counted(s.loop)) s.loop = (s.loop & ~kCountedLoop) <= 1 ? 0 : s.loop - 1;

    // A replacement takes over at the end of the only file, or at the end of the second one.
    if (s.replace_pending && (s.second.empty() || s.on_second)) {
        s.replace_pending = false;
        s.name = s.replace_name;
        s.second = s.replace_second;
        s.loop = s.replace_loop;
        s.on_second = false;
        // The old sound's end is marked here, so the end of what was playing is heard at this
        // point.
        if (s.end_time == kNoTime) s.end_time = kTimeToCompute;
        if (open_source(s, s.name)) return true;
        s.source.reset();
        if (s.destroy_time == kNoTime) s.destroy_time = kTimeToCompute;
        return false;
    }
    // The second file is entered once, and only when the first is set to loop.
    if (!s.second.empty() && !s.on_second && s.loop != 0) {
        s.on_second = true;
        if (open_source(s, s.second)) return true;
        s.source.reset();
        if (s.end_time == kNoTime) s.end_time = kTimeToCompute;
        if (s.destroy_time == kNoTime) s.destroy_time = kTimeToCompute;
        return false;
    }
    if (!s.end_heard && s.end_time == kNoTime) s.end_time = kTimeToCompute;
    if (s.loop == 0) {
        // Also after the end was heard (a counted loop's last pass): the stream must still end.
        if (s.destroy_time == kNoTime) s.destroy_time = kTimeToCompute;
        return false;
    }
    // Looping rewinds the current file; a failed rewind ends the sound.
    return s.source && s.source->rewind();
}

} // namespace tavrin
