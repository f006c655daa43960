/*
 * Answers questions about other processes by reading Linux /proc: whether a pid still runs, which
 * descendants of a process are alive, which children are unreaped zombies, and memory sizes from
 * its status file. Each query takes a fresh snapshot, so processes may end or appear between
 * calls.
 */
#include "support/processes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace PmxTest {

namespace {

struct Process {
    pid_t parent = 0;
    bool running = false;
    bool zombie = false;
};

// A process's parent and whether it runs, from /proc/<pid>/stat; nothing when it is gone.
bool readProcess(const std::string& pid, Process& process)
{
    // A missing process leaves the line empty, so no ')' is found and false comes back.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may hold spaces; state and parent follow it.
    const size_t end = line.rfind(')');
    if (end == std::string::npos)
        return false;
    std::istringstream rest(line.substr(end + 1));
    std::string state;
    rest >> state >> process.parent;
    // Z is a zombie and X a dead process; every other state counts as running.
    process.running = state != "Z" && state != "X";
    process.zombie = state == "Z";
    return true;
}

// Every process there is, by pid.
std::map<pid_t, Process> allProcesses()
{
    std::map<pid_t, Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        Process process;
        // Only directories named by digits alone are processes; one that vanishes before its stat
        // is read is skipped.
        if (name.find_first_not_of("0123456789") == std::string::npos && readProcess(name, process))
            all[static_cast<pid_t>(std::stol(name))] = process;
    }
    return all;
}

} // namespace

bool processRuns(pid_t pid)
{
    Process process;
    return readProcess(std::to_string(pid), process) && process.running;
}

std::vector<pid_t> liveDescendants(pid_t ancestor, int fromGeneration)
{
    const std::map<pid_t, Process> all = allProcesses();
    std::vector<pid_t> found;
    std::vector<pid_t> generation = {ancestor};
    // Walks one generation per pass over a single snapshot, depth 1 being the children. Zombies
    // are not reported but their children are still followed: for A with zombie child B and
    // running grandchild C, generation 1 or 2 both give C alone.
    for (int depth = 1; !generation.empty(); ++depth) {
        std::vector<pid_t> next;
        for (const auto& [pid, process] : all)
            for (const pid_t parent : generation)
                if (process.parent == parent)
                    next.push_back(pid);
        for (const pid_t pid : next)
            if (depth >= fromGeneration && all.at(pid).running)
                found.push_back(pid);
        generation = next;
    }
    return found;
}

std::vector<pid_t> zombieChildren(pid_t parent)
{
    std::vector<pid_t> found;
    for (const auto& [pid, process] : allProcesses())
        if (process.parent == parent && process.zombie)
            found.push_back(pid);
    return found;
}

long statusKilobytes(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string name(field);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    return -1;
}

} // namespace PmxTest
