#include "platform/signal_stack.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>

namespace qbk {

namespace {

// The size of each thread's stack, in bytes.
constexpr size_t kThreadSignalStackSize = 64 * 1024;

class ThreadSignalStack {
public:
    ThreadSignalStack()
    {
        m_size = std::max<size_t>(SIGSTKSZ, kThreadSignalStackSize);
        void *memory = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = m_size;
        if (::sigaltstack(&stack, &m_previous) != 0) {
            ::munmap(memory, m_size);
            return;
        }
        m_memory = memory;
    }
    ~ThreadSignalStack()
    {
        if (!m_memory)
            return;
        // Whoever installed the previous stack (a sanitizer's runtime, say)
        // frees it later as its own, so it goes back in place.
        if (!(m_previous.ss_flags & SS_DISABLE) && m_previous.ss_sp) {
            ::sigaltstack(&m_previous, nullptr);
        } else {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        ::munmap(m_memory, m_size);
    }
    ThreadSignalStack(const ThreadSignalStack &) = delete;
    ThreadSignalStack &operator=(const ThreadSignalStack &) = delete;

private:
    void *m_memory = nullptr;
    size_t m_size = 0;
    stack_t m_previous{};
};

} // namespace

void ensureThreadSignalStack()
{
    // Made on first use in each thread, destroyed when the thread ends.
    thread_local ThreadSignalStack stack;
    (void)stack;
}

} // namespace qbk
