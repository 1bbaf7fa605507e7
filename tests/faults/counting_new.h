// The test binary's own operator new, malloc and realloc: while counting is
// on, the n-th allocation fails (std::bad_alloc, or null from the nothrow
// forms, malloc and realloc).
#pragma once

namespace faults {

// Counting is on for the life of a Counted object (around plugin calls only,
// so that the test's own bookkeeping does not move the count).
class Counted {
 public:
  Counted();
  ~Counted();
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// The n-th counted allocation from now on fails (1 = the next); 0 disarms.
void failNthAllocation(long n);
bool allocationFaultFired();

}  // namespace faults
