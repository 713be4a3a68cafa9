#pragma once

// How many processors this process may run on: its affinity, which a farm's scheduler (a cpuset, a job's
// CPU allocation) or a user (`taskset`, the task manager) narrows, rather than every processor of the
// machine. More busy threads than that only take turns on the same processors.

namespace morix::platform {

// The processors in this process's affinity; where the system cannot tell, what the standard library
// reports for the machine (0 when it cannot tell either). Asked anew at every call. Thread-safe.
unsigned ProcessorsOfProcess() noexcept;

}  // namespace morix::platform
