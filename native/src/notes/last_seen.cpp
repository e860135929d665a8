#include "notes/last_seen.hpp"

#include <functional>
#include <mutex>
#include <unordered_map>

namespace palvex::notes::detail {

namespace {

// The editor has one note open at a time; a few more entries cover notes opened lately.
constexpr std::size_t max_remembered = 64;

struct Seen {
    std::uint64_t modified = 0;
    std::size_t text_hash = 0;
    std::uint64_t age = 0;
};

struct Memory {
    std::mutex lock; // the store runs on the main thread and the deletion's worker
    std::unordered_map<std::string, Seen> by_path;
    std::uint64_t clock = 0;
};

Memory& memory() {
    static Memory instance;
    return instance;
}

} // namespace

void remember_seen(const std::string& path, std::uint64_t modified, std::string_view text) {
    Memory& m = memory();
    const std::lock_guard guard(m.lock);
    m.by_path[path] = Seen{modified, text_fingerprint(text), ++m.clock};
    if (m.by_path.size() > max_remembered) {
        auto oldest = m.by_path.begin();
        for (auto it = m.by_path.begin(); it != m.by_path.end(); ++it)
            if (it->second.age < oldest->second.age) oldest = it;
        m.by_path.erase(oldest);
    }
}

std::optional<std::size_t> seen_text(const std::string& path, std::uint64_t modified) {
    Memory& m = memory();
    const std::lock_guard guard(m.lock);
    const auto found = m.by_path.find(path);
    if (found == m.by_path.end() || found->second.modified != modified) return std::nullopt;
    return found->second.text_hash;
}

std::size_t text_fingerprint(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace palvex::notes::detail
