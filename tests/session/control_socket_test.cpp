// The endpoint's sockets: private file modes, a stale socket replaced, a live
// one (another program's, another copy's) and anything else at the path left
// alone, TCP on loopback only, and clients of another user refused.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFile>
#include <fstream>

#include "control_fixture.h"
#include "session/control_sockets.h"

namespace controltest {
namespace {

constexpr uid_t unprivilegedUid = 65534;  // nobody
constexpr gid_t unprivilegedGid = 65534;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A socket file with nobody listening on it, as a program that was killed leaves it.
void leaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(ControlSocket, FolderAndSocketAreTheUsersAlone) {
    SocketFolder folder;
    psu::UnixListener listener;
    ASSERT_EQ(listener.open(folder.socketPath()), "");
    EXPECT_EQ(modeOf(folder.path + "/run") & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modeOf(folder.socketPath())));
    EXPECT_EQ(modeOf(folder.socketPath()) & 07777, 0600u);
    listener.close();
    EXPECT_EQ(modeOf(folder.socketPath()), 0u) << "the socket file stays after the end";
}

TEST(ControlSocket, AStaleSocketIsReplacedALiveOneIsNot) {
    SocketFolder folder;
    ASSERT_EQ(::mkdir((folder.path + "/run").c_str(), 0700), 0);
    leaveStaleSocket(folder.socketPath());
    psu::UnixListener first;
    EXPECT_EQ(first.open(folder.socketPath()), "");
    psutest::ControlClient c;
    EXPECT_TRUE(c.connectUnix(folder.socketPath()));

    // A second copy of the program with the same socket: refused, the first serves on.
    psu::UnixListener second;
    EXPECT_NE(second.open(folder.socketPath()).find("another copy of the program serves"), std::string::npos);
    EXPECT_TRUE(c.connectUnix(folder.socketPath()));
    first.close();

    // Another program listens there (it holds no lock of ours): left alone.
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, folder.socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    psu::UnixListener third;
    EXPECT_NE(third.open(folder.socketPath()).find("another program listens"), std::string::npos);
    EXPECT_TRUE(c.connectUnix(folder.socketPath())) << "the other program's socket was taken";
    ::close(other);
    ::unlink(folder.socketPath().c_str());

    // A file that is no socket: never removed.
    { std::ofstream(folder.socketPath()) << "mine"; }
    psu::UnixListener fourth;
    EXPECT_NE(fourth.open(folder.socketPath()).find("is not a socket"), std::string::npos);
    std::ifstream kept(folder.socketPath());
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "mine");
}

TEST(ControlSocket, PathsThatCannotServeAreNamed) {
    psu::UnixListener listener;
    EXPECT_NE(listener.open("relative/control.sock").find("absolute"), std::string::npos);
    EXPECT_NE(listener.open("/tmp/" + std::string(120, 'p')).find("too long"), std::string::npos);
    psu::TcpListener tcp;
    EXPECT_NE(tcp.open("10.1.2.3", 0).find("not a loopback address"), std::string::npos);
    EXPECT_NE(tcp.open("0.0.0.0", 0).find("not a loopback address"), std::string::npos);
    EXPECT_EQ(tcp.open("127.0.0.1", 0), "");
    EXPECT_GT(tcp.port(), 0);
}

// The credentials of a client as the endpoint sees them: this user passes.
TEST(ControlPeer, TheUsersOwnClientsPass) {
    SocketFolder folder;
    psu::LinkState link;
    LinkTarget target{link};
    psu::ControlEndpoint endpoint{target};
    endpoint.start(endpointSettings(folder.socketPath(), false, true));
    ASSERT_TRUE(endpoint.running());
    for (const bool tcp : {false, true}) {
        psutest::ControlClient c;
        ASSERT_TRUE(tcp ? c.connectTcp(endpoint.tcpPort()) : c.connectUnix(folder.socketPath()));
        EXPECT_EQ(c.ask("ZARN:STATE?").value_or("").front(), '{') << (tcp ? "tcp" : "unix");
    }
    EXPECT_TRUE(target.waitForNote("(unix socket, pid " + std::to_string(::getpid()) + ")"));
    EXPECT_TRUE(target.waitForNote("(127.0.0.1:"));
}

// The test client under another user id: it connects over TCP (the Unix socket
// does not even let it in) and is closed without a word.
TEST(ControlPeer, AClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
    SocketFolder folder;
    psu::LinkState link;
    LinkTarget target{link};
    psu::ControlEndpoint endpoint{target};
    endpoint.start(endpointSettings(folder.socketPath(), true, true));
    ASSERT_TRUE(endpoint.running());
    const uint16_t port = endpoint.tcpPort();
    const std::string socket = folder.socketPath();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedGid) != 0 || ::setuid(unprivilegedUid) != 0) _exit(10);
        // The Unix socket's folder is closed to it.
        const int u = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un ua{};
        ua.sun_family = AF_UNIX;
        std::strncpy(ua.sun_path, socket.c_str(), sizeof ua.sun_path - 1);
        if (::connect(u, reinterpret_cast<sockaddr*>(&ua), sizeof ua) == 0) _exit(11);
        const int t = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in ta{};
        ta.sin_family = AF_INET;
        ta.sin_port = htons(port);
        ta.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(t, reinterpret_cast<sockaddr*>(&ta), sizeof ta) != 0) _exit(12);
        const char line[] = "sour:volt 9\nZARN:STATE?\n";
        (void)!::write(t, line, sizeof line - 1);
        char answer[64];
        const ssize_t n = ::read(t, answer, sizeof answer);  // the end of the stream, no answer
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 the socket let it in, 12 no TCP, 13 it was answered";
    EXPECT_TRUE(target.waitForNote("refused a client of user id 65534"));
    EXPECT_TRUE(target.commands().empty());
}

// The other way round: the endpoint runs under an unprivileged user (a child of
// this test, started afresh), and root connects: its Unix socket is refused by
// SO_PEERCRED, the permissions aside (root passes them).
TEST(ControlPeer, TheUnixSocketRefusesAnotherUserByItsCredentials) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the endpoint under another user id";
    SocketFolder folder;
    ASSERT_EQ(::chown(folder.path.c_str(), unprivilegedUid, unprivilegedGid), 0);
    const std::string socket = folder.socketPath();
    const std::string noteFile = folder.path + "/notes";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedGid) != 0 || ::setuid(unprivilegedUid) != 0) _exit(10);
        ::setenv("CONTROL_PEER_SOCKET", socket.c_str(), 1);
        ::setenv("CONTROL_PEER_NOTES", noteFile.c_str(), 1);
        ::execl("/proc/self/exe", "control_test", "--gtest_filter=ControlPeerChild.*", nullptr);
        _exit(11);
    }
    // Root's client: the file modes let it in, the credentials do not.
    psutest::ControlClient c;
    ASSERT_TRUE(psutest::waitUntil([&] { return c.connectUnix(socket); }, std::chrono::seconds(20)));
    ASSERT_TRUE(c.sendLine("ZARN:STATE?"));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(c.buffered(), "") << "root's client was answered";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream notes(noteFile);
    std::string text((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("refused a client of user id 0"), std::string::npos) << text;
}

// The endpoint under the unprivileged user, for the test above: it serves until
// a client was refused and writes down what it noted.
TEST(ControlPeerChild, ServeUntilRefused) {
    const char* socket = std::getenv("CONTROL_PEER_SOCKET");
    const char* notesFile = std::getenv("CONTROL_PEER_NOTES");
    if (!socket || !notesFile) GTEST_SKIP() << "run by ControlPeer.TheUnixSocketRefusesAnotherUserByItsCredentials";
    psu::LinkState link;
    LinkTarget target{link};
    psu::ControlEndpoint endpoint{target};
    endpoint.start(endpointSettings(socket, true));
    ASSERT_TRUE(endpoint.running());
    EXPECT_TRUE(target.waitForNote("refused a client"));
    std::ofstream out(notesFile);
    for (const std::string& n : target.notes()) out << n << "\n";
}

}  // namespace
}  // namespace controltest
