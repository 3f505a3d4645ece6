/*
 * Runs a set of indexed jobs across threads, with the calling thread taking part. run() publishes
 * the job, count and a new generation under the mutex, wakes the workers, then drains jobs itself
 * and waits on done_ until finished_ reaches count_. Every thread takes indices in drain(), one at
 * a time under the mutex. Workers sleep in work() until generation_ changes or stopping_ is set.
 * The destructor sets stopping_ and joins them.
 */
#include "graphics/draw/worker_pool.h"

#include <algorithm>

namespace tavrin::draw {

WorkerPool::WorkerPool(unsigned threads) {
    // hardware_concurrency may report 0; max keeps at least one thread.
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    wanted_ = threads == 0 ? processors : threads;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::start() {
    // Starts at 1 because the caller counts as one of the wanted_ threads.
    for (unsigned i = 1; i < wanted_; ++i) workers_.emplace_back([this] { work(); });
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& job) {
    if (count == 0) return;
    // Nothing to share out: the jobs run inline and no threads are started.
    if (wanted_ <= 1 || count == 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    if (workers_.empty()) start();
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        finished_ = 0;
        // The new generation lets each sleeping worker tell this run from a spurious wakeup or a
        // run it has already drained.
        ++generation_;
    }
    wake_.notify_all();
    drain();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_ == count_; });
    job_ = nullptr;
}

void WorkerPool::drain() {
    for (;;) {
        size_t i;
        const std::function<void(size_t)>* job;
        {
            // The job is taken with its index: a run does not return while a job it handed out
            // is unfinished, so the function stays valid until this one returns.
            std::lock_guard lock(mutex_);
            if (!job_ || next_ >= count_) return;
            i = next_++;
            job = job_;
        }
        (*job)(i);
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = ++finished_ == count_;
        }
        if (last) done_.notify_all();
    }
}

void WorkerPool::work() {
    // Starts at 0 to match generation_ before the first run, so a worker started inside run()
    // still sees the current generation as new.
    unsigned long long seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        drain();
    }
}

} // namespace tavrin::draw
