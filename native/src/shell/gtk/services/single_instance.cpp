// One running instance per user and display. The lock file decides who runs: flock dies with
// its holder, so a crashed run leaves nothing that blocks the next start. The socket beside it
// is how a later start reaches the running one; a stale socket file is simply replaced by the
// next holder of the lock.
#include "shell/gtk/services/single_instance_detail.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "base/os_error.hpp"
#include "shell/gtk/services/xdg_dirs.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace palvex::shell::gtk {
namespace {

// The hand-over: u32 length of the rest, u32 argument count, each argument and then the
// working folder as u32 length and bytes; little-endian. The answer is one byte.
constexpr std::uint32_t max_message = 1 << 20;
constexpr char acknowledgement = 'K';

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

bool get_u32(std::string_view& in, std::uint32_t& value) {
    if (in.size() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool get_text(std::string_view& in, std::string& text) {
    std::uint32_t size = 0;
    if (!get_u32(in, size) || in.size() < size) return false;
    text.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

std::string encode(const std::vector<std::string>& args, const std::string& cwd) {
    std::string body;
    put_u32(body, static_cast<std::uint32_t>(args.size()));
    for (const auto& arg : args) {
        put_u32(body, static_cast<std::uint32_t>(arg.size()));
        body += arg;
    }
    put_u32(body, static_cast<std::uint32_t>(cwd.size()));
    body += cwd;
    std::string message;
    put_u32(message, static_cast<std::uint32_t>(body.size()));
    return message + body;
}

bool decode(std::string_view body, std::vector<std::string>& args, std::string& cwd) {
    std::uint32_t count = 0;
    if (!get_u32(body, count) || count > body.size() / 4) return false;
    args.resize(count);
    for (auto& arg : args)
        if (!get_text(body, arg)) return false;
    return get_text(body, cwd) && body.empty();
}

// Both ends check who is on the other side: the socket's mode already keeps other users out,
// and this holds even where a folder's permissions do not.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

sockaddr_un socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

class Primary final : public SingleInstance {
public:
    Primary(int lock_fd, int listen_fd, fs::path socket_path)
        : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

    ~Primary() override {
        connections_.clear();
        if (accept_source_) g_source_remove(accept_source_);
        unlink(socket_path_.c_str());
        close(listen_fd_);
        close(lock_fd_); // releases the lock; the lock file stays, as others may hold it open
    }

    Primary(const Primary&) = delete;
    Primary& operator=(const Primary&) = delete;

    void listen(std::function<void(std::vector<std::string>, std::string)> on_second) override {
        on_second_ = std::move(on_second);
        if (!accept_source_) watch_listener();
    }

private:
    // A later start that connects but never finishes its message is dropped after this.
    static constexpr guint connection_timeout_ms = 10000;
    // How long accepting rests when the process is out of descriptors; well inside the 10 s
    // that a later start waits for its answer.
    static constexpr guint accept_pause_ms = 250;

    struct Connection {
        Primary* owner;
        int fd;
        std::string buffer;
        guint read_source = 0;
        guint timeout_source = 0;
        ~Connection() {
            if (read_source) g_source_remove(read_source);
            if (timeout_source) g_source_remove(timeout_source);
            close(fd);
        }
    };

    void watch_listener() {
        accept_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, on_connection, this);
    }

    static gboolean on_connection(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<Primary*>(data);
        for (;;) {
            int fd = accept4(self->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
                // Out of descriptors (or memory): the connection stays queued and the socket
                // stays readable, so watching on would wake the loop again at once, for as long
                // as the shortage lasts. Rest instead; the queued start keeps waiting.
                self->accept_source_ = g_timeout_add(accept_pause_ms, on_pause_over, self);
                return G_SOURCE_REMOVE;
            }
            if (!peer_is_this_user(fd)) {
                close(fd);
                continue;
            }
            auto& connection = self->connections_.emplace_back(new Connection{self, fd, {}});
            connection->read_source = g_unix_fd_add(fd, G_IO_IN, on_readable, connection.get());
            connection->timeout_source = g_timeout_add(connection_timeout_ms, on_timeout, connection.get());
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_pause_over(gpointer data) {
        static_cast<Primary*>(data)->watch_listener();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_timeout(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->timeout_source = 0;
        connection->owner->drop(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        Primary* self = connection->owner;
        bool open = true;
        char chunk[4096];
        for (;;) {
            ssize_t n = read(connection->fd, chunk, sizeof chunk);
            if (n > 0) {
                connection->buffer.append(chunk, static_cast<std::size_t>(n));
                if (connection->buffer.size() <= max_message + 4) continue;
                open = false; // larger than any hand-over: not one of ours
                break;
            }
            if (n < 0 && errno == EINTR) continue;
            open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }

        std::string_view in = connection->buffer;
        std::uint32_t size = 0;
        bool sized = get_u32(in, size);
        if (open && (!sized || (size <= max_message && in.size() < size))) return G_SOURCE_CONTINUE;

        std::vector<std::string> args;
        std::string cwd;
        bool whole = sized && size <= max_message && in.size() == size && decode(in, args, cwd);
        if (whole) send(connection->fd, &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        connection->read_source = 0;
        self->drop(connection);
        if (whole && self->on_second_) {
            auto on_second = self->on_second_; // the handler may end this instance
            on_second(std::move(args), std::move(cwd));
        }
        return G_SOURCE_REMOVE;
    }

    void drop(Connection* connection) {
        connections_.remove_if([&](const auto& c) { return c.get() == connection; });
    }

    int lock_fd_;
    int listen_fd_;
    fs::path socket_path_;
    guint accept_source_ = 0;
    std::function<void(std::vector<std::string>, std::string)> on_second_;
    std::list<std::unique_ptr<Connection>> connections_;
};

// Polls `fd` for `events` until `deadline`; false when the time ran out or the poll failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Hands the arguments and working folder to the running instance. Every failure only means
// that the running instance is not told; the later start ends either way.
void hand_over(const InstancePaths& paths, const std::vector<std::string>& args, const std::string& cwd,
               const HandOverLimits& limits) {
    sockaddr_un address = socket_address(paths.socket);
    int fd = -1;
    for (int look = 0; look < limits.looks; ++look) {
        if (look > 0) std::this_thread::sleep_for(limits.gap);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        close(fd);
        fd = -1;
    }
    if (fd < 0) return;
    if (!peer_is_this_user(fd)) {
        close(fd);
        return;
    }

    const Clock::time_point deadline = Clock::now() + limits.wait;
    std::string message = encode(args, cwd);
    for (std::size_t sent = 0; sent < message.size();) {
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_for(fd, POLLOUT, deadline)) break;
        } else {
            break;
        }
    }
    char answer = 0;
    while (wait_for(fd, POLLIN, deadline)) {
        ssize_t n = read(fd, &answer, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        break;
    }
    close(fd);
}

// The fallback folder and its missing parents, made as the base-directory rules ask (mode
// 0700); the folder itself must then be this user's alone.
Outcome private_folder(const fs::path& folder) {
    std::vector<fs::path> missing;
    struct stat info{};
    for (fs::path p = folder; p != p.root_path() && lstat(p.c_str(), &info) != 0; p = p.parent_path())
        missing.push_back(p);
    for (auto p = missing.rbegin(); p != missing.rend(); ++p)
        if (mkdir(p->c_str(), 0700) != 0 && errno != EEXIST)
            return fail("Cannot create " + p->string() + ": " + os_error_text(errno));
    if (lstat(folder.c_str(), &info) != 0)
        return fail("Cannot create " + folder.string() + ": " + os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return fail("The folder " + folder.string() + " is not private to this user.");
    return {};
}

// $XDG_RUNTIME_DIR as the base-directory rules describe it: this user's, and nobody else may
// create files in it. Anything less and another user could take the names first.
bool usable_runtime_folder(const char* folder) {
    struct stat info{};
    return folder && folder[0] == '/' && stat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == getuid() && (info.st_mode & 022) == 0 && access(folder, W_OK | X_OK) == 0;
}

// The X server that the program would show its windows on, from $DISPLAY
// ("[host]:server[.screen]"): the screens of one server are one desktop, and "unix:N" is ":N".
// Without a display, the name alone.
std::string display_part() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return {};
    std::string_view name = display;
    std::string key(name);
    if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = name.substr(0, colon);
        std::string_view server = name.substr(colon + 1);
        server = server.substr(0, server.find('.'));
        key = std::string(host == "unix" ? "" : host) + ":" + std::string(server);
    }
    // Kept readable where it is short and plain; else a digest keeps the socket path short.
    bool plain =
        key.size() <= 32 &&
        key.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:_-") == std::string::npos;
    if (plain) return "-" + key;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("-") + digest;
}

bool fits_a_socket(const InstancePaths& paths) {
    return paths.socket.native().size() < sizeof(sockaddr_un::sun_path);
}

} // namespace

Result<InstancePaths> instance_paths(const std::string& identifier) {
    const std::string display = display_part();
    auto in = [](const fs::path& folder, const std::string& name) {
        return InstancePaths{folder / (name + ".lock"), folder / (name + ".sock")};
    };
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (usable_runtime_folder(runtime)) {
        InstancePaths paths = in(runtime, identifier + "-" + std::to_string(getuid()) + display);
        if (fits_a_socket(paths)) return paths;
    }
    // GLib's own stand-in for a missing runtime folder: the user's cache folder, in the home
    // folder, where no other user can make the folder first (the shared temporary folder
    // would let anyone do that, and so keep the program from starting). The folder already
    // names the program and belongs to the user: short names leave room in the socket path.
    auto cache = cache_home_folder();
    if (!cache) return fail(cache.error());
    const fs::path folder = *cache / identifier;
    if (auto made = private_folder(folder); !made) return fail(made.error());
    InstancePaths paths = in(folder, "instance" + display);
    if (!fits_a_socket(paths))
        return fail("The path " + paths.socket.string() + " is too long for a socket.");
    return paths;
}

Result<std::unique_ptr<SingleInstance>> claim_single_instance_at(const InstancePaths& paths,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& cwd,
                                                                 const HandOverLimits& limits) {
    // Close-on-exec above all: a program launched from here (a file manager, a browser)
    // that inherited the lock would keep every later start from running.
    int lock_fd = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail("Cannot open " + paths.lock.string() + ": " + os_error_text(errno));
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(lock_fd);
        if (error != EWOULDBLOCK)
            return fail("Cannot lock " + paths.lock.string() + ": " + os_error_text(error));
        hand_over(paths, args, cwd, limits);
        return nullptr;
    }

    auto failed = [&](int fd, const char* what) {
        int error = errno;
        if (fd >= 0) close(fd);
        close(lock_fd);
        return fail(std::string("Cannot ") + what + " " + paths.socket.string() + ": " + os_error_text(error));
    };
    if (unlink(paths.socket.c_str()) != 0 && errno != ENOENT) return failed(-1, "remove");
    int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0) return failed(-1, "create");
    sockaddr_un address = socket_address(paths.socket);
    if (bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failed(listen_fd, "create");
    // Nobody can connect before listen(), so the mode is right before anyone could.
    if (chmod(paths.socket.c_str(), 0600) != 0 || ::listen(listen_fd, 16) != 0) {
        unlink(paths.socket.c_str());
        return failed(listen_fd, "listen on");
    }
    return std::unique_ptr<SingleInstance>(std::make_unique<Primary>(lock_fd, listen_fd, paths.socket));
}

Result<std::unique_ptr<SingleInstance>> claim_single_instance(const std::string& identifier,
                                                               const std::vector<std::string>& args,
                                                               const std::string& cwd) {
    auto paths = instance_paths(identifier);
    if (!paths) return fail(paths.error());
    return claim_single_instance_at(*paths, args, cwd, HandOverLimits{});
}

} // namespace palvex::shell::gtk
