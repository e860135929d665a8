#pragma once
// Private to the note store: threads that help the calling thread with one piece of work at a
// time. They are started when first wanted and kept for the life of the process, since starting
// a thread can cost a millisecond on a busy machine, as much as a small listing.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace palvex::notes::detail {

class HelperThreads {
  public:
    // Has `work(n)` run for n from 1 to `helpers` (at most `max_helpers`), each on a thread of its
    // own, later or never: a helper that is still busy, or that the system runs only after the
    // next `post` or `withdraw`, skips it. So the caller must be able to do all of the work itself
    // and must never wait for a helper that has not begun.
    void post(std::function<void(unsigned)> work, unsigned helpers);
    // Lets go of the posted work once the caller is done with it.
    void withdraw();

    static constexpr unsigned max_helpers = 7;

  private:
    void serve(unsigned number);

    std::mutex mutex_;
    std::condition_variable posted_;
    // Shared, so that a helper takes its copy without allocating.
    std::shared_ptr<const std::function<void(unsigned)>> work_;
    unsigned wanted_ = 0;
    unsigned started_ = 0;
    std::uint64_t generation_ = 0;
};

// The store's helpers, made on first use and never destroyed: threads waiting for work must
// not see their pool torn down while the process exits.
HelperThreads& helper_threads();

} // namespace palvex::notes::detail
