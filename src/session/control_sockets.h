#pragma once
// The control endpoint's listening sockets and who is at the other end of an
// accepted one. POSIX only; every descriptor is non-blocking and close-on-exec.
//
// The Unix socket: its folder is created 0700 when missing (an existing one must
// be a real folder of this user or of root), the socket itself is 0600. A lock
// file beside it (<socket>.lock, flock) says which copy of the program serves
// the name: a socket file left by a program that ended is replaced, a live one is
// never taken over (neither one of another copy, which holds the lock, nor one
// of another program, which answers a connect). Anything else at the path is
// left alone. The TCP socket listens on a loopback address only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace psu {

class UnixListener {
public:
    UnixListener() = default;
    ~UnixListener() { close(); }
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // Empty when listening; otherwise why not (nothing is left open then).
    std::string open(const std::string& path);
    // Stops listening and removes the socket file, if it is still the one bound here.
    void close();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    int lockFd_ = -1;
    std::string path_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener() { close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // host: 127.x.x.x, ::1 or localhost (127.0.0.1); port 0: the system chooses.
    // Empty when listening; otherwise why not.
    std::string open(const std::string& host, uint16_t port);
    void close();
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    const std::string& addressText() const { return text_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string text_;
};

// The user id of the process at the other end of an accepted Unix socket
// (SO_PEERCRED), and its process id.
struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};
std::optional<PeerCredentials> unixPeer(int fd);
// The user id that owns the other end of an accepted loopback TCP connection,
// from the kernel's socket table (/proc/net/tcp, tcp6): both ends are on this
// machine, so the peer's socket is listed with its owner.
std::optional<uid_t> tcpPeerUid(int fd);
// "127.0.0.1:40712" of the other end.
std::string tcpPeerText(int fd);

}  // namespace psu
