#pragma once
// TCP socket byte counters from the kernel's socket diagnostics (netlink
// sock_diag): one dump per address family, with tcp_info for each socket.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nettop {

struct TcpSocket {
    std::uint64_t inode = 0;
    std::uint64_t cookie = 0;
    std::uint64_t received = 0; // tcpi_bytes_received
    std::uint64_t acked = 0;    // tcpi_bytes_acked
};

// Appends every TCP socket of uid that has an inode (sockets still open in
// some process) to out. False with error set when the kernel refuses the dump.
bool dumpTcpSockets(uid_t uid, std::vector<TcpSocket>& out, std::string& error);

} // namespace nettop
