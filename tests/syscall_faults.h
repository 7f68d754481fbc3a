// Faults injected into the system calls a save makes, for the tests of one process. The test
// executable defines these libc functions itself, so that a save calls them first: while
// armed, each call is counted and named in a trace, and the one numbered failAt fails with
// the errno failWith, or kills the process when failWith is FaultKill.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { FaultKill = -1, FaultTraceSize = 1024 };

struct TFaultPlan {
    int failAt;            // 1 for the first call; 0: none fails
    int failWith;          // an errno value, or FaultKill
    int withoutTmpfile;    // O_TMPFILE refused, as by a file system without it
    int withoutFallocate;  // fallocate refused, as by a file system without it
};

void FaultsArm(struct TFaultPlan plan);
void FaultsDisarm(void);
// The calls counted since armed, and their names in order (the first FaultTraceSize).
int FaultsCalls(void);
const char* FaultsCallName(int index);

#ifdef __cplusplus
}
#endif
