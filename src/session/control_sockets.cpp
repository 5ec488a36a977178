/*
 * Opens the listening sockets for local control and finds out who is at the other end of an
 * accepted connection. UnixListener::open keeps a fixed order: prepare the folder, take the lock,
 * clear away a dead socket file, bind, restrict the mode, and listen last; its close() also cleans
 * up when a step fails. TcpListener::open takes loopback addresses only and records the port
 * really bound. Both report failure as text, and an empty string is success. unixPeer asks the
 * kernel for the peer's credentials directly, while tcpPeerUid has to search the kernel's
 * connection table.
 */
#include "session/control_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace psu {

namespace {

// Reads errno, so it has to run before any other call, close() included, can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder of the socket: made 0700 where it is missing, one level at a time.
std::string prepareFolder(const std::string& folder) {
    struct stat st {};
    // lstat does not follow a link in the last place, so a symbolic link to a folder is refused as
    // not being a folder.
    if (::lstat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
        // Folders of this user and of root are accepted, since the upper levels such as /run
        // normally belong to root.
        if (st.st_uid != ::geteuid() && st.st_uid != 0) return folder + " belongs to another user";
        return {};
    }
    if (errno != ENOENT) return systemError(folder);
    const std::size_t slash = folder.find_last_of('/');
    // The recursion ends at the first ancestor that exists, and slash > 0 stops it below the root.
    // For /a/b/c with only /a present, /a/b is made before /a/b/c.
    if (slash != std::string::npos && slash > 0)
        if (std::string why = prepareFolder(folder.substr(0, slash)); !why.empty()) return why;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot create " + folder);
    // Whatever the umask left: only this user.
    (void)::chmod(folder.c_str(), 0700);
    return {};
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating NUL has to fit too: sun_path holds 108 bytes on Linux, so a path of 107
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file at path that nobody listens on any more (its program ended).
// False for a live one and for anything that is not a socket.
bool isStaleSocket(const std::string& path, std::string& why) {
    // When lstat fails, why stays empty, and open() goes on to bind. False with why set makes
    // open() give up.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISSOCK(st.st_mode)) {
        why = path + " exists and is not a socket; it is left alone";
        return false;
    }
    sockaddr_un address{};
    // The result needs no check here, because open() has already put the same path through
    // fillAddress.
    fillAddress(path, address);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        why = systemError("socket");
        return false;
    }
    // A socket file outlives its program, so its presence proves nothing. Connecting does: without
    // a listener behind the file the kernel answers ECONNREFUSED.
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, since closing the probe may overwrite errno.
    const int err = errno;
    ::close(probe);
    if (rc == 0 || err == EAGAIN) {
        why = "another program listens on " + path + "; it is left alone";
        return false;
    }
    if (err == ECONNREFUSED) return true;
    // Put back because systemError takes its text from errno.
    errno = err;
    why = systemError(path);
    return false;
}

}  // namespace

std::string UnixListener::open(const std::string& path) {
    // Gives up an earlier socket and lock first. Otherwise opening the same path again would fail
    // on this object's own lock, as flock treats a second open of the file as a rival.
    close();
    sockaddr_un address{};
    if (path.empty() || path.front() != '/') return "the socket path must be absolute: " + path;
    if (!fillAddress(path, address)) return "the socket path is too long (at most 107 bytes): " + path;
    if (std::string why = prepareFolder(path.substr(0, path.find_last_of('/'))); !why.empty()) return why;

    // One copy of the program per socket name: the lock says which.
    const std::string lockPath = path + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return systemError("cannot open " + lockPath);
    // The lock ends with its descriptor, even after a crash, so a left-over lock file blocks
    // nobody. It is taken before the stale check: otherwise two copies could both find the old
    // socket dead, and one could unlink the socket the other had just bound.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const std::string why = errno == EWOULDBLOCK ? "another copy of the program serves " + path
                                                     : systemError("cannot lock " + lockPath);
        close();
        return why;
    }
    std::string why;
    if (isStaleSocket(path, why)) {
        (void)::unlink(path.c_str());
    } else if (!why.empty()) {
        close();
        return why;
    }

    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        why = systemError("socket");
        close();
        return why;
    }
    // On Linux the socket's own mode becomes the file's at bind: 0600 from the
    // start, whatever the umask, and once more on the file to be sure.
    (void)::fchmod(fd_, 0600);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = systemError("cannot bind " + path);
        ::close(fd_);
        // path_ is still empty at this point, so close() removes no file and only releases the
        // lock.
        fd_ = -1;
        close();
        return why;
    }
    // Set only after bind has succeeded, because close() takes a filled path_ as a file that may
    // be its own to remove.
    path_ = path;
    struct stat st {};
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || (st.st_mode & 0077) != 0) {
        why = "cannot make " + path + " private (0600)";
        close();
        return why;
    }
    // Inode and device identify the file for close(). They come from lstat on the path, since
    // fstat on fd_ would describe the socket object instead of the file.
    inode_ = st.st_ino;
    device_ = st.st_dev;
    // Until listen is called connections are refused, so no client gets in before the mode has
    // been checked.
    if (::listen(fd_, 16) != 0) {
        why = systemError("listen");
        close();
        return why;
    }
    return {};
}

// May be called repeatedly and on a half-opened listener, since each step tests its own field. The
// lock goes last, so the next copy to get it finds the socket file already dealt with.
void UnixListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Only the file bound here: another program's that took the name since stays.
    struct stat st {};
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && st.st_dev == device_)
        (void)::unlink(path_.c_str());
    path_.clear();
    inode_ = 0;
    // The lock file stays: removing it would let two copies lock two different files.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

std::string TcpListener::open(const std::string& host, uint16_t port) {
    close();
    sockaddr_storage storage{};
    socklen_t length = 0;
    // The name is not looked up: localhost means IPv4 here, and ::1 has to be given as an address.
    const std::string address = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        // Checked once more here: nothing but loopback is ever bound.
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return host + " is not a loopback address";
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return host + " is not a loopback address";
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return host + " is not a loopback address";
    }
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return systemError("socket");
    // SO_REUSEADDR lets bind succeed while connections of an earlier run are still in TIME_WAIT; a
    // port with a live listener is still refused.
    const int one = 1;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (storage.ss_family == AF_INET6) (void)::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd_, 16) != 0) {
        // The text is built before close(), which could change errno.
        const std::string why = systemError("cannot listen on " + host + ":" + std::to_string(port));
        close();
        return why;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    // Asked from the kernel because port 0 lets it choose a free one; port_ and text_ then show
    // the real number.
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    text_ = (storage.ss_family == AF_INET6 ? "[" + address + "]" : address) + ":" + std::to_string(port_);
    return {};
}

void TcpListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    port_ = 0;
    text_.clear();
}

// The kernel records these credentials when the connection is made, so a peer that changes its
// user later still shows the earlier one.
std::optional<PeerCredentials> unixPeer(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return std::nullopt;
    return PeerCredentials{cred.uid, cred.pid};
}

namespace {

// An address and port as the kernel's socket table writes them: the address's
// 32-bit words as stored, then the port, in upper-case hex.
std::string tableAddress(const sockaddr_storage& a) {
    char text[64];
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        std::snprintf(text, sizeof text, "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        uint32_t words[4];
        std::memcpy(words, &v6.sin6_addr, sizeof words);
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                      ntohs(v6.sin6_port));
    }
    return text;
}

}  // namespace

std::optional<uid_t> tcpPeerUid(int fd) {
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return std::nullopt;
    // The peer's socket: its local end is our remote one and the other way round.
    const std::string peerEnd = tableAddress(peer);
    // For a client on port 40000 and a server on 5025 the wanted row has 9C40 as its local port
    // and 13A1 as its remote one. The server's own row has them reversed and does not match.
    const std::string ourEnd = tableAddress(local);
    std::ifstream table(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        // The queue and timer columns are pairs joined by ':', so each reads as one word and uid
        // is the eighth field.
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (localAddress == peerEnd && remoteAddress == ourEnd) return static_cast<uid_t>(uid);
    }
    // No matching row means that the owner is unknown, which stays distinct from uid 0.
    return std::nullopt;
}

std::string tcpPeerText(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
    // INET6_ADDRSTRLEN is the larger of the two address sizes, so the buffer serves both families.
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        port = ntohs(v6.sin6_port);
        return std::string("[") + host + "]:" + std::to_string(port);
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace psu
