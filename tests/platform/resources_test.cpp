/*
 * Checks how limits on cores, memory and tasks are worked out from the system's text. Most tests
 * hand literal text, in the formats of cgroup files and of /proc, straight to one parsing
 * function, and expect nullopt where the text sets no limit or can't be read. The last two set a
 * real limit and ask ProbeResources about it. They do so in a thread and in a forked child, so
 * that the limit ends there and doesn't reach the tests that follow.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace textdemo {
namespace {

// The answer is quota divided by period, rounded up to whole cores: 150000 / 100000 is 1.5 and
// gives 2, and 10000 / 100000 is 0.1 and gives 1, so a small quota doesn't come out as zero cores.
TEST(Resources, ReadsCpuQuotas)
{
    struct Case {
        const char* name;
        const char* cpu_max;
        std::optional<std::size_t> cores;
    };
    const Case cases[] = {
        {      "no quota",    "max 100000\n", std::nullopt},
        {     "two cores", "200000 100000\n",            2},
        {"one and a half",   "150000 100000",            2},
        {       "a tenth",    "10000 100000",            1},
        {         "empty",                "", std::nullopt},
        {       "garbage",         "a b c\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CoresOfCpuMax(c.cpu_max), c.cores);
    }
    // In v1 the quota and the period come as two texts, and -1 in place of "max" means no quota.
    EXPECT_EQ(CoresOfCfsQuota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(CoresOfCfsQuota("300000\n", "100000\n"), 3u);
}

TEST(Resources, ReadsMemoryLimits)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<uint64_t> bytes;
    };
    // A v1 group without a limit shows a huge number, not a word: 9223372036854771712 is 2^63 -
    // 4096, the largest signed value cut down to a 4096-byte page. It has to count as no limit.
    const Case cases[] = {
        {   "v2 none",                 "max\n",      std::nullopt},
        {   "a limit",          "1073741824\n", uint64_t{1} << 30},
        {   "v1 none", "9223372036854771712\n",      std::nullopt},
        {"unreadable",                      "",      std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesOfMemoryLimit(c.text), c.bytes);
    }
}

// Under a faked v1 limit of 800 MB with 610 MB used, nearly all of it the
// cache of earlier renders' files, a render is not refused: what counts is
// the usage less the inactive file pages.
TEST(Resources, TheWorkingSetLeavesOutTheCacheThatCanBeDropped)
{
    constexpr uint64_t kMb = uint64_t{1} << 20;
    // The group's own inactive_file is 10 MB here and the total with its children 580 MB. Taking
    // the first would give 600 MB instead of the expected 30.
    const std::string v1_stat = "cache 629145600\nrss 20971520\ninactive_file 10485760\n"
                                "active_file 5242880\ntotal_cache 629145600\n"
                                "total_inactive_file 608174080\n";
    const std::string v2_stat = "anon 20971520\nfile 629145600\nactive_file 20971520\n"
                                "inactive_file 608174080\nslab 1048576\n";
    struct Case {
        const char* name;
        std::string usage;
        std::string stat;
        std::optional<uint64_t> bytes;
    };
    // The usage of 639631360 bytes is 610 MB, less 580 MB of inactive file pages. Without a stat
    // text the whole usage counts. When the cache exceeds the usage the result stops at 0, since
    // an unsigned subtraction would wrap to a huge number.
    const Case cases[] = {
        {   "v1: the group with its children", "639631360\n",                     v1_stat, 610 * kMb - 580 * kMb},
        {               "v1: the group alone", "639631360\n", "inactive_file 608174080\n",              30 * kMb},
        {                                "v2", "639631360\n",                     v2_stat,              30 * kMb},
        {                    "no memory.stat", "639631360\n",                          "",             610 * kMb},
        {"more cache than usage (read apart)",   "1048576\n",                     v2_stat,                     0},
        {                  "usage unreadable",            "",                     v2_stat,          std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkingSetBytes(c.usage, c.stat), c.bytes);
    }
}

// A limit of tasks: the group's pids.max ("max" limits nothing), and the
// threads that count against the user's limit, from each process's status
// (only those of the user's whose real id it is).
TEST(Resources, ReadsTheLimitsOfTasks)
{
    EXPECT_EQ(TasksOfPidsMax("12\n"), 12u);
    EXPECT_EQ(TasksOfPidsMax("max\n"), std::nullopt);
    EXPECT_EQ(TasksOfPidsMax(""), std::nullopt);
    // The four numbers of a Uid line are the real, effective, saved and filesystem ids, so this
    // process belongs to 65534 although it acts as root.
    const std::string status = "Name:\ttextdemo\nUid:\t65534\t0\t0\t0\nGid:\t65534\t65534\t"
                               "65534\t65534\nThreads:\t7\n";
    EXPECT_EQ(ThreadsOfUser(status, 65534), 7u);
    // Only the real id counts: root's effective id beside it does not.
    EXPECT_EQ(ThreadsOfUser(status, 0), std::nullopt);
    // A matching id without a Threads line gives nullopt, not a count of zero.
    EXPECT_EQ(ThreadsOfUser("Uid:\t65534\t65534\t65534\t65534\n", 65534), std::nullopt);
    EXPECT_EQ(ThreadsOfUser("", 65534), std::nullopt);
}

// A job's groups, as a hybrid machine (v1 controllers beside a v2 tree) and a
// container (its own group mounted as the root) show them.
TEST(Resources, FindsTheGroupsDirectory)
{
    // Each line is hierarchy, controllers, path. The v2 tree has number 0 and an empty controller
    // list, so an empty name asks for it.
    const char* proc_cgroup = "12:cpu,cpuacct:/job/7\n"
                              "4:memory:/job/7\n"
                              "0::/user.slice/run-1.scope\n";
    EXPECT_EQ(CgroupOf(proc_cgroup, ""), "/user.slice/run-1.scope");
    // The name has to be found inside the list "cpu,cpuacct".
    EXPECT_EQ(CgroupOf(proc_cgroup, "cpu"), "/job/7");
    EXPECT_EQ(CgroupOf(proc_cgroup, "memory"), "/job/7");
    EXPECT_EQ(CgroupOf(proc_cgroup, "pids"), std::nullopt);
    // A v2 line doesn't answer for a named v1 controller.
    EXPECT_EQ(CgroupOf("0::/\n", "memory"), std::nullopt);

    // The fourth field is the directory of the hierarchy that is mounted and the fifth is where
    // it's mounted. The memory mount shows only /job, so that prefix comes off a group's path:
    // /job/7 is found at /sys/fs/cgroup/memory/7.
    const char* mountinfo =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
        "rw,cpu,cpuacct\n"
        "40 36 0:36 /job /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    struct Case {
        const char* name;
        const char* controller;
        const char* group;
        std::optional<std::string> directory;
    };
    // The prefix must end at a slash: /jobs/7 starts with the letters of /job but lies outside
    // that mount, as "/" does.
    const Case cases[] = {
        {                 "v2",       "", "/user.slice/a", "/sys/fs/cgroup/unified/user.slice/a"},
        {            "v2 root",       "",             "/",              "/sys/fs/cgroup/unified"},
        {       "v1 two names",    "cpu",        "/job/7",    "/sys/fs/cgroup/cpu,cpuacct/job/7"},
        {   "v1 mounted below", "memory",        "/job/7",             "/sys/fs/cgroup/memory/7"},
        {"at the mount's root", "memory",          "/job",               "/sys/fs/cgroup/memory"},
        {    "above the mount", "memory",             "/",                          std::nullopt},
        {   "a sibling's name", "memory",       "/jobs/7",                          std::nullopt},
        {      "no such mount",   "pids",        "/job/7",                          std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CgroupDirectory(mountinfo, c.controller, c.group), c.directory);
    }
}

TEST(Resources, CountsOnlyTheCoresOfTheAffinityMask)
{
    std::size_t cores = 0;
    bool pinned = false;
    // An affinity mask belongs to a thread, so pinning this one leaves the test's own thread as it
    // was.
    std::thread probe([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The core the thread is running on is one it's allowed to use; a fixed number such as 0
        // might not be.
        CPU_SET(sched_getcpu(), &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        cores = ProbeResources().cores;
    });
    // The join comes before either variable is read, so they need no lock.
    probe.join();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(cores, 1u);
}

// Under RLIMIT_AS what is already mapped (the program and its libraries)
// is not there to take.
TEST(Resources, AnAddressSpaceLimitLeavesWhatIsNotMappedYet)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
    // The limit holds for a whole process, so a child takes it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t{4} << 30, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            // Status 2 tells a limit that couldn't be set from a wrong answer, which is 1. _exit
            // also skips the exit handlers and buffered output inherited from the parent.
            _exit(2);
        }
        const UsableResources usable = ProbeResources();
        // Headroom must be strictly below the limit, because the running program has already
        // mapped part of the 4 GB.
        const bool right = usable.memory && usable.memory->address_space &&
                           usable.memory->limit_bytes == (uint64_t{4} << 30) &&
                           usable.memory->headroom_bytes < usable.memory->limit_bytes &&
                           usable.memory->description == "4096 MB of address space";
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace textdemo
