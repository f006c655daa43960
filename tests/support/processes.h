#pragma once

#include <sys/types.h>
#include <vector>

namespace PmxTest {

// Whether the process still runs: it is there and not a zombie.
bool processRuns(pid_t pid);

// The processes descended from `ancestor` that still run, from the given generation on: 1
// for its children and all below them, 2 for its grandchildren and below.
std::vector<pid_t> liveDescendants(pid_t ancestor, int fromGeneration = 1);

// The children of `parent` that have ended but are not reaped yet: zombies.
std::vector<pid_t> zombieChildren(pid_t parent);

// A size in kilobytes from the process's /proc status, such as "VmHWM:" (its peak resident
// memory) or "VmRSS:"; -1 when the process or the field is not there.
long statusKilobytes(pid_t pid, const char* field);

} // namespace PmxTest
