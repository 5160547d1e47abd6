/*
 * Asks the kernel's netlink socket diagnostics for the TCP sockets in the listed states and keeps
 * the byte counters of the ones that belong to one uid. dumpTcpSockets opens a single netlink
 * socket and runs two dumps on it, IPv4 and then IPv6. Each dump is read to its NLMSG_DONE before
 * the next request goes out. A socket is kept only when it has a nonzero inode, belongs to uid and
 * carries a tcp_info attribute long enough to hold both counters.
 */
#include "SockDiag.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettop {
namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so that only one object
// ever closes it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Every state a socket with an owner can be in. TIME_WAIT sockets belong to
// nobody and carry no tcp_info; listeners move no data.
constexpr std::uint32_t kStates = (1u << 1) /* ESTABLISHED */ | (1u << 2) /* SYN_SENT */
    | (1u << 3) /* SYN_RECV */ | (1u << 4) /* FIN_WAIT1 */ | (1u << 5) /* FIN_WAIT2 */
    | (1u << 7) /* CLOSE */ | (1u << 8) /* CLOSE_WAIT */ | (1u << 9) /* LAST_ACK */
    | (1u << 11) /* CLOSING */;

// Bytes of tcp_info up to the end of tcpi_bytes_received, which lies past tcpi_bytes_acked; a
// shorter attribute lacks the counters read below and is skipped.
constexpr std::size_t kInfoNeeded = offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t);

bool dumpFamily(int fd, std::uint8_t family, uid_t uid, std::vector<TcpSocket>& out, std::string& error)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } msg;
    std::memset(&msg, 0, sizeof msg);
    msg.header.nlmsg_len = sizeof msg;
    msg.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    msg.header.nlmsg_seq = family;
    msg.request.sdiag_family = family;
    msg.request.sdiag_protocol = IPPROTO_TCP;
    // Extension bits are numbered from one, so INET_DIAG_INFO is asked for with bit INET_DIAG_INFO
    // - 1.
    msg.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    msg.request.idiag_states = kStates;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        error = std::string("sock_diag request: ") + std::strerror(errno);
        return false;
    }

    // Static, so the 64 KiB buffer is reused across calls instead of sitting on the stack; the
    // alignment lets the first header be read in place.
    alignas(nlmsghdr) static char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("sock_diag reply: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            error = "sock_diag reply: connection closed";
            return false;
        }
        int len = int(got);
        // NLMSG_OK stops at a cut or partial header; a batch that ends without NLMSG_DONE leads to
        // the next recv.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                error = std::string("sock_diag: ") + std::strerror(e->error < 0 ? -e->error : EPROTO);
                return false;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // The request does not filter by uid, so other users' sockets are dropped here.
            if (diag->idiag_inode == 0 || diag->idiag_uid != uid)
                continue;
            TcpSocket s;
            s.inode = diag->idiag_inode;
            // The cookie's low word is in [0] and its high word in [1]: [0]=5, [1]=1 gives
            // 0x100000005.
            s.cookie = (std::uint64_t(diag->id.idiag_cookie[1]) << 32) | diag->id.idiag_cookie[0];
            // The attributes follow the fixed message and fill the rest of the netlink message.
            int attrLen = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            bool haveInfo = false;
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag + 1)); RTA_OK(a, attrLen);
                 a = RTA_NEXT(a, attrLen)) {
                if (a->rta_type != INET_DIAG_INFO || RTA_PAYLOAD(a) < kInfoNeeded)
                    continue;
                tcp_info info;
                std::memset(&info, 0, sizeof info);
                // Copies at most the local struct; a shorter payload leaves the remaining fields
                // zero.
                std::memcpy(&info, RTA_DATA(a), RTA_PAYLOAD(a) < sizeof info ? RTA_PAYLOAD(a) : sizeof info);
                s.received = info.tcpi_bytes_received;
                s.acked = info.tcpi_bytes_acked;
                haveInfo = true;
            }
            if (haveInfo)
                out.push_back(s);
        }
    }
}

} // namespace

bool dumpTcpSockets(uid_t uid, std::vector<TcpSocket>& out, std::string& error)
{
    Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) {
        error = std::string("sock_diag socket: ") + std::strerror(errno);
        return false;
    }
    // IPv4 connections accepted on a dual-stack listener show up in the IPv6 dump.
    return dumpFamily(fd.get(), AF_INET, uid, out, error) && dumpFamily(fd.get(), AF_INET6, uid, out, error);
}

} // namespace nettop
