// The floor under the lookup of a long list: opens the file it is given and reads all of it, 64 KiB
// at a time into one buffer, or with --map maps it whole with its pages made present, and looks
// at none of its bytes. Whatever a lookup does with a list, it cannot cost less than getting the
// bytes in one of these two ways; linked as jx is, so that the start-up is the same.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
char Buffer[64 * 1024];
}  // namespace

int main(int argc, char** argv) {
    bool map = argc == 3 && strcmp(argv[1], "--map") == 0;
    if (argc != (map ? 3 : 2)) return 2;
    int fd = open(argv[argc - 1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    if (map) {
        struct stat facts;
        if (fstat(fd, &facts) != 0) return 1;
        void* bytes = mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ,
                           MAP_PRIVATE | MAP_POPULATE, fd, 0);
        return bytes == MAP_FAILED ? 1 : 0;
    }
    for (;;) {
        ssize_t got = read(fd, Buffer, sizeof Buffer);
        if (got == 0) return 0;
        if (got < 0) return 1;
    }
}
