/*
 * Caps the CPU time of one thread by moving it into a cgroup made for it, and undoes that on
 * request or on destruction. The constructor tries the v1 hierarchy and, if that fails, the v2
 * one; both record where the thread or process came from and the group they made. Lifting reads
 * that record to move things back before it removes the groups, and a nonempty group path is the
 * sign that there is something to undo.
 */
#include "tests/e2e/CpuQuota.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/Processes.h"

namespace {

const std::string V1 = "/sys/fs/cgroup/cpu";
const std::string V2 = "/sys/fs/cgroup";

bool Put(const std::string& file, const std::string& value) {
  std::ofstream out(file);
  out << value;
  // The stream buffers the value, so a write the kernel refuses shows in the stream's state only
  // after the flush.
  out.flush();
  return static_cast<bool>(out);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

ThreadCpuQuota::ThreadCpuQuota(pid_t pid, pid_t tid, long quota, long period) : pid_(pid), tid_(tid) {
  held_ = HoldV1(quota, period) || HoldV2(quota, period);
}

ThreadCpuQuota::~ThreadCpuQuota() { Lift(); }

bool ThreadCpuQuota::HoldV1(long quota, long period) {
  if (!Exists(V1 + "/tasks")) {
    why_ = "no cgroup v1 cpu controller";
    return false;
  }
  // The thread's own group in the cpu hierarchy ("4:cpu,cpuacct:/path"): the new one goes in it.
  std::istringstream lines(ReadFile("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(tid_) + "/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // With commas at both ends, "cpu,cpuacct" becomes ",cpu,cpuacct," and matches ",cpu,", while a
    // line for "cpuset" alone does not.
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (controllers.find(",cpu,") != std::string::npos) original_ = line.substr(second + 1);
  }
  if (original_ == "/") original_.clear();
  group_ = V1 + original_ + "/vellomar-e2e-" + std::to_string(pid_);
  // The thread moves in last, so the quota already applies when it arrives, and a failure at an
  // earlier step leaves it where it was.
  if (mkdir(group_.c_str(), 0755) != 0 || !Put(group_ + "/cpu.cfs_period_us", std::to_string(period)) ||
      !Put(group_ + "/cpu.cfs_quota_us", std::to_string(quota)) || !Put(group_ + "/tasks", std::to_string(tid_))) {
    why_ = "cgroup v1: cannot make " + group_ + " or move the thread into it";
    rmdir(group_.c_str());
    group_.clear();
    original_.clear();
    return false;
  }
  return true;
}

bool ThreadCpuQuota::HoldV2(long quota, long period) {
  const std::string controllers = ReadFile(V2 + "/cgroup.controllers");
  if (controllers.find("cpu") == std::string::npos) {
    why_ += "; no cgroup v2 cpu controller";
    return false;
  }
  std::istringstream lines(ReadFile("/proc/" + std::to_string(pid_) + "/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) original_ = line.substr(3);
  }
  group_ = V2 + "/vellomar-e2e-" + std::to_string(pid_);
  Put(V2 + "/cgroup.subtree_control", "+cpu");
  // Both children must be threaded before the process enters: a single thread can move only
  // between groups of one threaded subtree.
  const bool made = mkdir(group_.c_str(), 0755) == 0 && mkdir((group_ + "/rest").c_str(), 0755) == 0 &&
                    mkdir((group_ + "/held").c_str(), 0755) == 0 && Put(group_ + "/rest/cgroup.type", "threaded") &&
                    Put(group_ + "/held/cgroup.type", "threaded") && Put(group_ + "/cgroup.subtree_control", "+cpu") &&
                    Put(group_ + "/rest/cgroup.procs", std::to_string(pid_)) &&
                    Put(group_ + "/held/cgroup.threads", std::to_string(tid_)) &&
                    Put(group_ + "/held/cpu.max", std::to_string(quota) + " " + std::to_string(period));
  // Set even on failure, so that Lift takes the v2 branch and removes a half-made tree.
  v2_ = true;
  if (!made) {
    why_ += "; cgroup v2: cannot make the threaded groups under " + group_;
    Lift();
    return false;
  }
  return true;
}

void ThreadCpuQuota::Lift() {
  if (group_.empty()) return;
  if (!v2_) {
    Put(V1 + original_ + "/tasks", std::to_string(tid_));
    rmdir(group_.c_str());
  } else {
    // Moves all the process's threads at once, which empties both children; rmdir refuses a group
    // that has members or children.
    Put(V2 + original_ + "/cgroup.procs", std::to_string(pid_));
    rmdir((group_ + "/held").c_str());
    rmdir((group_ + "/rest").c_str());
    rmdir(group_.c_str());
  }
  group_.clear();
  held_ = false;
}
