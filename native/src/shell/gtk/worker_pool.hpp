#pragma once
// The shell's worker threads: a few threads that run tasks nobody waits for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace palvex::shell::gtk {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Lets running tasks end; tasks not yet started are dropped.
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. A task that fails is recorded as a crash and the pool goes on.
    void spawn(std::function<void()> task);
    // As the destructor; later tasks are dropped. Idempotent.
    void stop();

private:
    void work();

    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_; // started on the first task
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace palvex::shell::gtk
