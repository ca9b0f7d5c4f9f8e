/*
 * Gathers CPU affinity, resource limits and control group files into one count of cores and the
 * tightest memory and thread limits. The parsers work on text alone and leave their result unset
 * when it is missing or malformed, so ProbeResources can pass an empty string for an unreadable
 * file and carry on. For each controller it visits the process's own group first, then the
 * parents, and small helpers keep the tighter of the limit held and the one just found. Memory and
 * thread limits are ranked by what is left under them, not by their size.
 */
#include "platform/resources.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace textdemo {

namespace {

// v1 reports "no limit" as the largest multiple of the page size below
// 2^63; anything this large limits nothing.
inline constexpr uint64_t kNoLimitBytes = uint64_t{1} << 62;
inline constexpr uint64_t kMegabyte = 1024 * 1024;

// The result is a view into the caller's text, so it must not outlive it. Newlines go from the end
// only; a leading one stays and makes WholeNumber refuse the text.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// The whole of the trimmed text has to be the number: "42\n" gives 42 and "-1" gives -1, while "",
// "max", "12 kB" and a value beyond int64_t give unset. Callers check the sign themselves.
std::optional<int64_t> WholeNumber(std::string_view text)
{
    text = Trimmed(text);
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [after, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || after != end) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts: "a  b" split at spaces gives "a", "" and "b", and an empty text gives one
// empty part. The parts are views into the text passed in.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        // With no separator left, at is npos and substr takes all that remains as the last part.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// Copies until the stream ends instead of asking for the size first, since files in /proc report a
// size of 0. A file that opens but holds nothing gives an empty string, not unset.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The field is matched as a prefix, so it must include the colon. "VmSize:\t  2048 kB" loses the
// field name, the blanks and the unit, and gives 2048 * 1024 = 2097152 bytes.
std::optional<uint64_t> StatusKilobytes(const std::string& status, std::string_view field)
{
    for (std::string_view line : Split(status, '\n')) {
        if (line.substr(0, field.size()) == field) {
            line.remove_prefix(field.size());
            line = Trimmed(line);
            if (line.size() > 3 && line.substr(line.size() - 3) == " kB") {
                line.remove_suffix(3);
            }
            if (std::optional<int64_t> value = WholeNumber(line); value && *value >= 0) {
                return static_cast<uint64_t>(*value) * 1024;
            }
        }
    }
    return std::nullopt;
}

// The directories of the process's group and of every group above it, up
// to the hierarchy's mount: a parent's limit holds for its children too.
std::vector<std::string> GroupAndParents(const std::string& proc_cgroup,
                                         const std::string& mountinfo, std::string_view controller)
{
    std::vector<std::string> directories;
    std::optional<std::string> group = CgroupOf(proc_cgroup, controller);
    if (!group) {
        return directories;
    }
    // Up to the root that this process can see of the hierarchy.
    std::string at = *group;
    for (;;) {
        // The walk also ends at the first ancestor outside the mount's root. With the root "/a",
        // the group "/a/b" adds the directories of "/a/b" and "/a"; "/" then has none.
        std::optional<std::string> directory = CgroupDirectory(mountinfo, controller, at);
        if (!directory) {
            return directories;
        }
        directories.push_back(*directory);
        if (at == "/" || at.empty()) {
            return directories;
        }
        const std::size_t slash = at.rfind('/');
        if (slash == std::string::npos) {
            return directories;
        }
        // Drops the last component: "/a/b" becomes "/a", and "/a" becomes "/" rather than an empty
        // string, so the root is visited too before the test above ends the loop.
        at.resize(slash == 0 ? 1 : slash);
    }
}

// Ranks by headroom: a limit of 8 GB with 7.5 GB used replaces one of 1 GB with nothing used. Use
// at or above the limit gives 0 instead of wrapping round. On a tie the earlier limit stays, so
// the order of calls decides which description is shown.
void TakeTighter(std::optional<MemoryLimit>& tightest, uint64_t limit, uint64_t used,
                 bool address_space, std::string description)
{
    const uint64_t headroom = limit > used ? limit - used : 0;
    if (!tightest || headroom < tightest->headroom_bytes) {
        tightest = MemoryLimit{headroom, limit, address_space, std::move(description)};
    }
}

// The same rule for tasks: 100 with 90 used leaves 10 and replaces 50 with 20 used, which leaves
// 30.
void TakeFewer(std::optional<ThreadLimit>& tightest, uint64_t limit, uint64_t used,
               std::string description)
{
    const std::size_t spare = limit > used ? static_cast<std::size_t>(limit - used) : 0;
    if (!tightest || spare < tightest->spare) {
        tightest = ThreadLimit{spare, std::move(description)};
    }
}

// The tasks that RLIMIT_NPROC counts: every thread of every process of the
// real user, this one's among them (those the process can see: at least
// its own).
uint64_t TasksOfTheUser(const std::string& own_status)
{
    const unsigned uid = static_cast<unsigned>(getuid());
    // Serves as the answer when /proc cannot be listed and as the lower bound otherwise. An
    // unusable status still counts 1, the calling thread.
    const uint64_t own = ThreadsOfUser(own_status, uid).value_or(1);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return own;
    }
    uint64_t tasks = 0;
    while (const dirent* entry = readdir(proc)) {
        // Process directories are named by number. Skipping the rest also keeps "self" from
        // counting this process twice.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        // A process may end between the listing and this read; its status then reads as empty and
        // adds 0.
        tasks +=
            ThreadsOfUser(
                ReadSmallFile(std::string("/proc/") + entry->d_name + "/status").value_or(""), uid)
                .value_or(0);
    }
    closedir(proc);
    return std::max(tasks, own);
}

// Adding half a megabyte first rounds to the nearest: 1572864 bytes (1.5 MB) show as "2 MB", and
// anything under half a megabyte as "0 MB".
std::string Megabytes(uint64_t bytes)
{
    return std::to_string((bytes + kMegabyte / 2) / kMegabyte) + " MB";
}

} // namespace

// Needs exactly two fields, so the empty text of an unreadable file, which splits into one part,
// is unset as well.
std::optional<std::size_t> CoresOfCpuMax(std::string_view cpu_max)
{
    const std::vector<std::string_view> parts = Split(Trimmed(cpu_max), ' ');
    if (parts.size() != 2 || parts[0] == "max") {
        return std::nullopt;
    }
    return CoresOfCfsQuota(parts[0], parts[1]);
}

std::optional<std::size_t> CoresOfCfsQuota(std::string_view quota_us, std::string_view period_us)
{
    const std::optional<int64_t> quota = WholeNumber(quota_us);
    const std::optional<int64_t> period = WholeNumber(period_us);
    // v1 says -1 for no quota.
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    // Adding the period less one rounds the division up: 150000 over 100000 is 249999 / 100000 = 2
    // cores, and 50000 over 100000 is 1. The check above has already ruled out a period of zero.
    return static_cast<std::size_t>(std::max<int64_t>(1, (*quota + *period - 1) / *period));
}

// "max" is unset because it is not a number. Zero is kept as a real limit, one that leaves no
// headroom.
std::optional<uint64_t> BytesOfMemoryLimit(std::string_view text)
{
    const std::optional<int64_t> bytes = WholeNumber(text);
    if (!bytes || *bytes < 0 || static_cast<uint64_t>(*bytes) >= kNoLimitBytes) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(*bytes);
}

std::optional<uint64_t> WorkingSetBytes(std::string_view usage, std::string_view memory_stat)
{
    // Usage is a plain byte count, so the parser for limits reads it too.
    const std::optional<uint64_t> used = BytesOfMemoryLimit(usage);
    if (!used) {
        return std::nullopt;
    }
    std::optional<uint64_t> inactive;
    std::optional<uint64_t> total_inactive;
    for (std::string_view line : Split(memory_stat, '\n')) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, space);
        // Points at the variable that this key fills, or at nothing for the many other lines of
        // memory.stat.
        std::optional<uint64_t>* field = key == "inactive_file"         ? &inactive
                                         : key == "total_inactive_file" ? &total_inactive
                                                                        : nullptr;
        if (field != nullptr) {
            *field = BytesOfMemoryLimit(line.substr(space + 1));
        }
    }
    // The total wins whichever line came first, and with neither line nothing is taken off.
    const uint64_t cache = total_inactive.value_or(inactive.value_or(0));
    // A usage of 500 with 200 of cache counts as 300. The two figures come from separate reads, so
    // the cache can exceed the usage; that gives 0 rather than a huge wrapped number.
    return *used > cache ? *used - cache : 0;
}

// ProbeResources reads pids.current with this as well as pids.max. Zero is a valid count.
std::optional<uint64_t> TasksOfPidsMax(std::string_view text)
{
    const std::optional<int64_t> tasks = WholeNumber(text);
    if (!tasks || *tasks < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(*tasks);
}

std::optional<uint64_t> ThreadsOfUser(std::string_view status, unsigned uid)
{
    std::optional<unsigned> real;
    std::optional<int64_t> threads;
    for (std::string_view line : Split(status, '\n')) {
        if (line.substr(0, 4) == "Uid:") {
            line.remove_prefix(4);
            line = Trimmed(line);
            // The line lists several ids separated by tabs, so "1000\t1001\t..." is cut at the
            // first tab to leave 1000. Without a tab, find gives npos and the whole line is tried.
            const std::optional<int64_t> value = WholeNumber(line.substr(0, line.find('\t')));
            if (value && *value >= 0) {
                real = static_cast<unsigned>(*value);
            }
        } else if (line.substr(0, 8) == "Threads:") {
            threads = WholeNumber(line.substr(8));
        }
    }
    // Both lines must have been found, so an empty status is unset and TasksOfTheUser can count it
    // as 0.
    if (!real || *real != uid || !threads || *threads < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(*threads);
}

std::optional<std::string> CgroupOf(std::string_view proc_cgroup, std::string_view controller)
{
    for (std::string_view line : Split(proc_cgroup, '\n')) {
        // hierarchy:controllers:path, and the path may hold colons.
        const std::size_t first = line.find(':');
        // A missing first colon passes npos on to second, so the one test below covers both.
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // The v2 line looks like "0::/path", with no controllers. For v1, whole names are compared
        // after the split: "cpu" matches "cpu,cpuacct" but not "cpuset".
        if (controller.empty() ? line.substr(0, first) == "0" && controllers.empty()
                               : std::ranges::count(Split(controllers, ','), controller) != 0) {
            return std::string(path);
        }
    }
    return std::nullopt;
}

std::optional<std::string> CgroupDirectory(std::string_view mountinfo, std::string_view controller,
                                           const std::string& group)
{
    for (std::string_view line : Split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ' ');
        // id parent device root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields varies, so the later fields are found from the dash. At
        // least four entries from it on are needed for dash[1] and dash[3] to exist.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) {
            continue;
        }
        const std::string_view type = dash[1];
        const bool wanted =
            controller.empty()
                ? type == "cgroup2"
                : type == "cgroup" && std::ranges::count(Split(dash[3], ','), controller) != 0;
        if (!wanted) {
            continue;
        }
        // The part of the hierarchy that this mount shows; groups are named from the hierarchy's
        // top, so this prefix has to come off.
        std::string_view root = fields[3];
        const std::string mount_point(fields[4]);
        // An empty root matches every group and leaves the group's leading slash for the join
        // below.
        if (root == "/") {
            root = "";
        }
        // The second test stops a match in mid-name: "/jobs" is a prefix of "/jobs2", but the next
        // character is not a slash.
        if (group.compare(0, root.size(), root) != 0 ||
            (group.size() > root.size() && group[root.size()] != '/')) {
            continue;
        }
        // With the root "/jobs" mounted at "/mnt", the group "/jobs/a" gives "/mnt/a", and "/jobs"
        // itself gives "/mnt".
        std::string below = group.substr(root.size());
        if (below == "/") {
            below.clear();
        }
        return mount_point + below;
    }
    return std::nullopt;
}

UsableResources ProbeResources()
{
    UsableResources usable;
    cpu_set_t mask;
    // Zero means not known yet: it lets the first quota in whatever its size, and becomes 1 at the
    // end if nothing sets it.
    std::size_t cores = 0;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        cores = static_cast<std::size_t>(CPU_COUNT(&mask));
    }
    const std::string proc_cgroup = ReadSmallFile("/proc/self/cgroup").value_or("");
    const std::string mountinfo = ReadSmallFile("/proc/self/mountinfo").value_or("");
    auto fewer = [&cores](std::optional<std::size_t> quota) {
        if (quota && (cores == 0 || *quota < cores)) {
            cores = *quota;
        }
    };
    // The v2 and v1 hierarchies are both tried, and one that is not mounted yields no directories.
    // The smallest quota on the way up wins.
    for (const std::string& directory : GroupAndParents(proc_cgroup, mountinfo, "")) {
        fewer(CoresOfCpuMax(ReadSmallFile(directory + "/cpu.max").value_or("")));
    }
    for (const std::string& directory : GroupAndParents(proc_cgroup, mountinfo, "cpu")) {
        fewer(CoresOfCfsQuota(ReadSmallFile(directory + "/cpu.cfs_quota_us").value_or(""),
                              ReadSmallFile(directory + "/cpu.cfs_period_us").value_or("")));
    }
    usable.cores = std::max<std::size_t>(cores, 1);

    const std::string status = ReadSmallFile("/proc/self/status").value_or("");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // If the current use cannot be read it counts as 0, so the whole limit is taken as
        // headroom.
        TakeTighter(usable.memory, limit.rlim_cur, StatusKilobytes(status, "VmSize:").value_or(0),
                    true, Megabytes(limit.rlim_cur) + " of address space");
    }
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        TakeTighter(usable.memory, limit.rlim_cur, StatusKilobytes(status, "VmData:").value_or(0),
                    true, Megabytes(limit.rlim_cur) + " of data");
    }
    // The v2 and v1 names of the same pair of files; the empty controller selects v2 in CgroupOf
    // and CgroupDirectory.
    const struct {
        std::string_view controller;
        const char* limit;
        const char* usage;
    } groups[] = {
        {      "",            "/memory.max",        "/memory.current"},
        {"memory", "/memory.limit_in_bytes", "/memory.usage_in_bytes"},
    };
    for (const auto& kind : groups) {
        for (const std::string& directory :
             GroupAndParents(proc_cgroup, mountinfo, kind.controller)) {
            const std::optional<uint64_t> bytes =
                BytesOfMemoryLimit(ReadSmallFile(directory + kind.limit).value_or(""));
            // No limit at this level says nothing of the parents, so the walk goes on.
            if (!bytes) {
                continue;
            }
            // Use is read from the directory that holds the limit, because a parent's figure
            // includes its other children.
            const uint64_t used =
                WorkingSetBytes(ReadSmallFile(directory + kind.usage).value_or(""),
                                ReadSmallFile(directory + "/memory.stat").value_or(""))
                    .value_or(0);
            TakeTighter(usable.memory, *bytes, used, false,
                        Megabytes(*bytes) + " of memory in the control group");
        }
    }

    // Threads count as processes against both: the user's limit (which
    // the kernel does not apply to root) and the group's table of tasks.
    if (getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && geteuid() != 0) {
        TakeFewer(usable.threads, limit.rlim_cur, TasksOfTheUser(status),
                  "the user's " + std::to_string(limit.rlim_cur) +
                      (limit.rlim_cur == 1 ? " process or thread" : " processes and threads"));
    }
    for (std::string_view controller : {std::string_view(""), std::string_view("pids")}) {
        for (const std::string& directory : GroupAndParents(proc_cgroup, mountinfo, controller)) {
            const std::optional<uint64_t> tasks =
                TasksOfPidsMax(ReadSmallFile(directory + "/pids.max").value_or(""));
            if (!tasks) {
                continue;
            }
            // As with memory, the count is that of the group which sets the limit, and an
            // unreadable one counts as 0.
            TakeFewer(
                usable.threads, *tasks,
                TasksOfPidsMax(ReadSmallFile(directory + "/pids.current").value_or("")).value_or(0),
                std::to_string(*tasks) + (*tasks == 1 ? " task" : " tasks") +
                    " in the control group");
        }
    }
    return usable;
}

} // namespace textdemo
