#pragma once

// What the process may really use of the machine: the cores it may run on
// and the memory it may still take. A container or a job's limits make these
// far smaller than the machine's own counts, and work sized by the machine
// would then be killed or starved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textdemo {

struct MemoryLimit {
    // Bytes the process may still take under the tightest limit.
    uint64_t headroom_bytes = 0;
    // The whole of that limit.
    uint64_t limit_bytes = 0;
    // Virtual reservations count against it (RLIMIT_AS): thread stacks and
    // the allocator's arenas as well as what is touched.
    bool address_space = false;
    // The limit in words, for messages: "1024 MB of address space".
    std::string description;
};

struct ThreadLimit {
    // Threads the process may still start under the tightest limit.
    std::size_t spare = 0;
    // That limit in words, for messages: "the user's 8 processes and
    // threads".
    std::string description;
};

struct UsableResources {
    // At least 1.
    std::size_t cores = 1;
    // Unset when nothing but the machine's own memory limits the process.
    std::optional<MemoryLimit> memory;
    // Unset when nothing but the kernel's own table limits the threads.
    std::optional<ThreadLimit> threads;
};

// Reads the CPU affinity mask, the cgroup's CPU quota, memory limit and
// limit of tasks (v2 and v1, with every parent group's), RLIMIT_AS,
// RLIMIT_DATA and RLIMIT_NPROC.
UsableResources ProbeResources();

// The cores a cgroup v2 cpu.max ("200000 100000", "max 100000") or a v1
// quota and period grant, rounded up; unset when unlimited or unreadable.
std::optional<std::size_t> CoresOfCpuMax(std::string_view cpu_max);
std::optional<std::size_t> CoresOfCfsQuota(std::string_view quota_us, std::string_view period_us);

// A memory.max, memory.high or memory.limit_in_bytes value in bytes; unset
// for "max" and for v1's "no limit", a number near 2^63.
std::optional<uint64_t> BytesOfMemoryLimit(std::string_view text);

// What of a group's memory use counts against its limit: the usage (the
// text of memory.current or memory.usage_in_bytes) less the page cache
// that the kernel drops before it reclaims anything else, as memory.stat
// gives it (v2's inactive_file; v1's total_inactive_file, the group with
// its children, where it is given). Earlier renders' files in the cache do
// not count. Unset when the usage is unreadable.
std::optional<uint64_t> WorkingSetBytes(std::string_view usage, std::string_view memory_stat);

// A pids.max value: unset for "max" or what does not parse.
std::optional<uint64_t> TasksOfPidsMax(std::string_view text);

// The threads a process's /proc/PID/status counts ("Threads:"), if its
// real user (the first of "Uid:") is `uid`; unset otherwise.
std::optional<uint64_t> ThreadsOfUser(std::string_view status, unsigned uid);

// The process's group in the hierarchy of /proc/self/cgroup's text: the v2
// one for an empty controller, else the v1 one that has it.
std::optional<std::string> CgroupOf(std::string_view proc_cgroup, std::string_view controller);

// Where a group of a hierarchy is seen in the file system, by the lines of
// /proc/self/mountinfo: cgroup2 mounts for an empty controller, else the v1
// mount of that controller. A group outside every mount's root has none.
std::optional<std::string> CgroupDirectory(std::string_view mountinfo, std::string_view controller,
                                           const std::string& group);

} // namespace textdemo
