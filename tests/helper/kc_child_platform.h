#pragma once

#include <string>
#include <vector>

// What kc_child needs from the operating system.
namespace kc_child {

long CurrentProcessId();

// Makes writes to a pipe that nobody reads any more fail instead of ending this process.
void KeepRunningOnBrokenPipe();

// Makes this process ignore the polite requests to end: SIGTERM, SIGINT, SIGHUP (console
// control events on Windows). Only a forced end ends it then.
void IgnoreTerminationRequests();

// Starts this program again with `args`, sharing our standard output and error, and does not
// wait for it. With `leaveTree` it is started outside our process group (job on Windows), so
// that ending our tree does not end it. False when it could not be started.
bool StartSelf(const std::vector<std::string>& args, bool leaveTree);

// Starts this program again with `args` as a daemon that keeps our standard output and error:
// a session of its own whose parent has gone (POSIX), out of our job (Windows).
bool StartDaemon(const std::vector<std::string>& args);

// Runs `command` (the program, then its arguments) with its standard output into the file
// `outputPath` and its standard error ours, and waits for it. Returns its exit status, or -1
// when it could not be started.
int RunAndWait(const std::vector<std::string>& command, const std::string& outputPath);

// The signals that this process ignores and that it blocks, e.g. "ignored:13 blocked:";
// empty where there are no such signals.
std::string SignalState();

// The descriptors this process has open, e.g. "0 1 2"; empty where that cannot be known.
std::string OpenDescriptors();

}  // namespace kc_child
