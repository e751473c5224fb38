#pragma once

// Alternate signal stacks for the threads the client starts. A fatal signal
// raised by a stack overflow can only be handled on a stack of its own: a
// handler installed with SA_ONSTACK runs on the alternate stack of the
// thread that overflowed, and each thread needs its own.

namespace qbk {

// Gives the calling thread an alternate signal stack until the thread ends,
// when the stack it had before (usually none) is put back and this one is
// freed. Calling it again on the same thread does nothing.
void ensureThreadSignalStack();

} // namespace qbk
