// Faults injected into the system calls a save makes, for the tests of one process. The test
// executable defines these libc functions itself, so that a save calls them first: while
// armed, each call is counted and named in a trace, and the one numbered failAt fails with
// the errno failWith, or kills the process when failWith is FaultKill. Before the call
// numbered actAt, and before every call named actBefore, act runs, unarmed: another program's
// doing at that moment.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { FaultKill = -1, FaultTraceSize = 1024 };

// Changes a file system may take without keeping them: the call succeeds and nothing changes.
enum {
    IgnoresMode = 1,        // fchmod
    IgnoresGroup = 2,       // fchown
    IgnoresAttributes = 4,  // fsetxattr, fremovexattr
    IgnoresFlags = 8,       // the ioctls that set inode flags and extended flags
};

struct TFaultPlan {
    int failAt;            // 1 for the first call; 0: none fails
    int failWith;          // an errno value, or FaultKill
    int withoutTmpfile;    // O_TMPFILE refused, as by a file system without it
    int withoutFallocate;  // fallocate refused, as by a file system without it
    int withoutLocks;      // flock refused, as by a network file system without locks
    int withoutNoReplace;  // renameat2 refused (EINVAL), as by FUSE or NFS
    int withoutProc;       // no /proc, as in some containers
    const char* refused;   // every call of this name fails with refusedWith: a lasting state
    int refusedWith;
    int ignores;  // Ignores* values or-ed
    int actAt;    // 1 for the first call; 0: act never runs
    void (*act)(void);
    const char* actBefore;  // act runs before every call of this name too ("": every call)
};

void FaultsArm(struct TFaultPlan plan);
void FaultsDisarm(void);
// The calls counted since armed, and their names in order (the first FaultTraceSize).
int FaultsCalls(void);
const char* FaultsCallName(int index);

#ifdef __cplusplus
}
#endif
