#include "notes/helper_threads.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace palvex::notes::detail {

void HelperThreads::post(std::function<void(unsigned)> work, unsigned helpers) {
    helpers = std::min(helpers, max_helpers);
    auto shared = std::make_shared<const std::function<void(unsigned)>>(std::move(work));
    const std::lock_guard lock(mutex_);
    // A thread that the system cannot start leaves its share to the caller.
    for (; started_ < helpers; ++started_) {
        try {
            std::thread(&HelperThreads::serve, this, started_ + 1).detach();
        } catch (const std::system_error&) {
            break;
        }
    }
    work_.swap(shared); // the previous work is released after the lock
    wanted_ = helpers;
    ++generation_;
    posted_.notify_all();
}

void HelperThreads::withdraw() {
    std::shared_ptr<const std::function<void(unsigned)>> done;
    const std::lock_guard lock(mutex_);
    done.swap(work_); // released after the lock
    wanted_ = 0;
}

void HelperThreads::serve(unsigned number) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (number > wanted_ || !work_) continue;
        auto work = work_;
        lock.unlock();
        (*work)(number);
        work.reset(); // the work's state goes with its last holder, not with the next post
        lock.lock();
    }
}

HelperThreads& helper_threads() {
    static auto* const helpers = new HelperThreads();
    return *helpers;
}

} // namespace palvex::notes::detail
