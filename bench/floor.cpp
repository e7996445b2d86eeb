// The floor of the machine: a static program with no C library and no start-up code that only
// ends. What it costs is the kernel's exec, exit and wait, which no program can go below.
extern "C" [[noreturn]] void _start() {
#if defined(__x86_64__)
    asm volatile("mov $60, %%eax\n\txor %%edi, %%edi\n\tsyscall" ::: "memory");  // exit(0)
#elif defined(__aarch64__)
    asm volatile("mov x8, #93\n\tmov x0, #0\n\tsvc #0" ::: "memory");  // exit(0)
#else
#error "the exit system call is written for x86-64 and AArch64 only"
#endif
    __builtin_unreachable();
}
