// One thread of a process held to a CPU quota by a cgroup of its own, as a loaded machine or a
// container holds it: cgroup v1's cpu controller (a thread alone in a group) or cgroup v2's
// threaded groups, whichever this machine has and lets root write.
#pragma once

#include <sys/types.h>

#include <string>

class ThreadCpuQuota {
 public:
  // quota microseconds of CPU time in every period microseconds, for thread tid of process pid.
  ThreadCpuQuota(pid_t pid, pid_t tid, long quota, long period);
  ~ThreadCpuQuota();  // lifts it: the thread back where it was, the groups removed
  ThreadCpuQuota(const ThreadCpuQuota&) = delete;
  ThreadCpuQuota& operator=(const ThreadCpuQuota&) = delete;

  bool Held() const { return held_; }
  const std::string& Why() const { return why_; }  // why not, when not
  void Lift();

 private:
  bool HoldV1(long quota, long period);
  bool HoldV2(long quota, long period);

  pid_t pid_;
  pid_t tid_;
  bool held_ = false;
  bool v2_ = false;
  std::string group_;     // the cgroup made for the thread (v2: the threaded subtree's root)
  std::string original_;  // v2: the process's cgroup before
  std::string why_;
};
