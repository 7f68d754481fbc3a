// Makes an allocation fail on purpose, to show what an operation leaves behind when it runs out
// of memory part-way. The test binary replaces the global operator new for this.
#pragma once

namespace korvelin::testing {

// Lets `count` more allocations succeed, then makes every later one throw std::bad_alloc
// until the failure is disarmed.
void FailAllocationsAfter(long count);
// Makes the next allocation throw std::bad_alloc, and only that one.
void FailNextAllocation();
void DisarmAllocationFailure();
// Whether an armed failure has fired since it was armed.
bool AllocationFailed();
// Whether allocations can be made to fail here: not under Valgrind, whose allocator takes the
// place of the test's.
bool AllocationsCanFail();

}  // namespace korvelin::testing
