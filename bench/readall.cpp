// The floors under the lookup, linked as jx is, so that the start-up is the same.
//
//   readall LIST         reads all of LIST, 64 KiB at a time into one buffer, and looks at none of
//                        its bytes
//   readall --map LIST   maps LIST whole with its pages made present
//   readall --scan LIST  reads LIST as the first form does and looks once at every byte for one
//                        that may end a line (a control character no higher than Ctrl-Z), 256 at
//                        a time by one tree of minimums, as jx looks at a long line
//   readall --calls LIST DIRECTORY
//                        makes the system calls a one-candidate lookup makes, in its order, and
//                        nothing else: the signal mask, the hand-off's check on descriptor 3, its
//                        own path's lstat, the list's place, the list read 4 KiB at a time into
//                        one page, the candidate's line read again, the change to DIRECTORY, the
//                        mask held for the hand-off and the record written to descriptor 3
//
// Whatever a lookup does with a list, it cannot cost less than getting the bytes in one of the
// first two ways; a lookup that reads the list cannot find where its lines end for less than the
// third, as any byte may end one; and a lookup that makes those calls cannot cost less than the
// last, which matches no name, keeps no state and touches one page of buffer.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
char Buffer[64 * 1024];

// How many runs of 256 bytes (and the short rest) among the `count` at `at` hold a byte no higher
// than Ctrl-Z.
long RunsWithLowBytes(const char* at, long count) {
    long runs = 0;
    long i = 0;
#if defined(__SSE2__)
    auto least64 = [](const char* p) {
        auto load = [](const char* q) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        };
        return _mm_min_epu8(_mm_min_epu8(load(p), load(p + 16)),
                            _mm_min_epu8(load(p + 32), load(p + 48)));
    };
    const __m128i ctrlZ = _mm_set1_epi8(0x1A);
    for (; i + 256 <= count; i += 256) {
        __m128i least = _mm_min_epu8(_mm_min_epu8(least64(at + i), least64(at + i + 64)),
                                     _mm_min_epu8(least64(at + i + 128), least64(at + i + 192)));
        runs += _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, ctrlZ), least)) != 0;
    }
#endif
    unsigned char least = 0xFF;
    for (; i < count; ++i) {
        unsigned char byte = static_cast<unsigned char>(at[i]);
        least = byte < least ? byte : least;
    }
    return runs + (least <= 0x1A);
}

int MakeLookupsCalls(const char* self, const char* list, const char* directory) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigprocmask(SIG_SETMASK, &held, nullptr);
    struct stat facts;
    if (fstat(3, &facts) != 0) return 1;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTSTP, &ignore, nullptr);
    if (lstat(self, &facts) != 0) return 1;
    const char* slash = strrchr(list, '/');
    if (slash == nullptr || slash - list >= 256) return 2;
    char place[256];
    memcpy(place, list, static_cast<size_t>(slash - list));
    place[slash - list] = '\0';
    access(place, W_OK);
    int fd = openat(AT_FDCWD, list, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &facts) != 0) return 1;
    while (read(fd, Buffer, 4096) > 0) {
    }
    if (pread(fd, Buffer, 64, 0) < 0) return 1;
    close(fd);
    if (chdir(directory) != 0) return 1;
    const int ending[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,
                          SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF};
    for (int signal : ending) sigaddset(&held, signal);
    sigprocmask(SIG_SETMASK, &held, nullptr);
    struct iovec parts[3] = {{const_cast<char*>("=0;"), 3},
                             {const_cast<char*>(directory), strlen(directory)},
                             {const_cast<char*>("/."), 2}};
    return writev(3, parts, 3) > 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--calls") == 0)
        return MakeLookupsCalls(argv[0], argv[2], argv[3]);
    bool map = argc == 3 && strcmp(argv[1], "--map") == 0;
    bool scan = argc == 3 && strcmp(argv[1], "--scan") == 0;
    if (argc != (map || scan ? 3 : 2)) return 2;
    int fd = open(argv[argc - 1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    if (map) {
        struct stat facts;
        if (fstat(fd, &facts) != 0) return 1;
        void* bytes = mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ,
                           MAP_PRIVATE | MAP_POPULATE, fd, 0);
        return bytes == MAP_FAILED ? 1 : 0;
    }
    long runs = 0;
    for (;;) {
        ssize_t got = read(fd, Buffer, sizeof Buffer);
        if (got == 0) {
            // The count is taken as used, so that the compiler cannot leave the looking out.
            __asm__ volatile("" : : "r"(runs));
            return 0;
        }
        if (got < 0) return 1;
        if (scan) runs += RunsWithLowBytes(Buffer, got);
    }
}
