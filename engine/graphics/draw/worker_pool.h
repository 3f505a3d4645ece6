// A small pool of worker threads for work that splits into independent jobs (the bands of the
// high-quality scaler). The threads start on the first call that can use them, one per processor
// less the calling thread, which works too; they sleep between calls and live as long as the pool.
// run() returns when every job is done, so callers never see a half-finished result.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::draw {

class WorkerPool {
public:
    // `threads` 0: one per processor. 1 runs everything on the calling thread.
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls job(0) ... job(count - 1), spread over the threads, and waits for all of them.
    // Not reentrant: one run at a time, from one thread.
    void run(size_t count, const std::function<void(size_t)>& job);

    // Threads that take part in a run, the caller included.
    unsigned thread_count() const { return wanted_; }
    // Whether the worker threads have been started.
    bool started() const { return !workers_.empty(); }

private:
    void start();
    void work();
    // Takes jobs of the current run until none is left.
    void drain();

    unsigned wanted_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0, next_ = 0, finished_ = 0;
    unsigned long long generation_ = 0;
    bool stopping_ = false;
};

} // namespace tavrin::draw
