#pragma once
// Which of the user's processes hold which sockets, read from /proc/<pid>/fd,
// and the start time and name of a process from /proc/<pid>/stat.

#include "TrafficLedger.h"

#include <cstdint>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nettop {

using HolderMap = std::unordered_map<std::uint64_t, std::vector<int>>; // socket inode -> pids, ascending

// Fills holders with the pids of uid's processes that hold each wanted inode.
// Processes whose fd folder cannot be read (other users', not dumpable) are skipped.
void scanSocketHolders(uid_t uid, const std::unordered_set<std::uint64_t>& wanted, HolderMap& holders);

// False when the process is gone or its stat file makes no sense.
bool readProcess(int pid, ProcessReading& out);

} // namespace nettop
