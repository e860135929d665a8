/*
 * Runs queued tasks on threads started only as needed: spawn queues a task under the mutex and
 * adds a thread only when queued tasks outnumber idle workers, each worker waits on the condition
 * variable for work, and stop drops the queue, wakes every worker and joins them.
 */
#include "shell/gtk/worker_pool.hpp"

#include "shell/tasks.hpp"

namespace palvex::shell::gtk {

WorkerPool::WorkerPool(std::size_t threads) : size_(threads == 0 ? 1 : threads) {}

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        // The threads are joined after the lock is released, so that waking workers can take it
        // and see stopping_; a second stop finds no threads left to join.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads)
        t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
        // Threads start as work comes, up to the pool's size, only when none is idle.
        if (idle_ < queue_.size() && threads_.size() < size_)
            threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run_task_guarded(task);
    }
}

} // namespace palvex::shell::gtk
