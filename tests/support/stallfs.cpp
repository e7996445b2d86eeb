// A file system of the tests' own, mounted with FUSE: its root holds one directory, "dir", and
// every answer is asked of this daemon anew (nothing is cached by the kernel). A test that stops
// the daemon (SIGSTOP) has a mount that does not answer, as a server that is gone leaves one.
//   stallfs MOUNTPOINT       (stays in the foreground; SIGTERM unmounts and ends it)
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

void* Start(fuse_conn_info*, fuse_config* config) {
    // Each lookup and each stat goes to the daemon, so that a stopped one holds every call.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int Attributes(const char* path, struct stat* status, fuse_file_info*) {
    memset(status, 0, sizeof *status);
    if (strcmp(path, "/") != 0 && strcmp(path, "/dir") != 0) return -ENOENT;
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
}

int List(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
         fuse_readdir_flags) {
    if (strcmp(path, "/") != 0 && strcmp(path, "/dir") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    if (strcmp(path, "/") == 0)
        fill(buffer, "dir", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    fuse_operations operations{};
    operations.init = Start;
    operations.getattr = Attributes;
    operations.readdir = List;
    // Foreground and single-threaded; other users may enter it, as the tests may run jx as one.
    char* arguments[] = {argv[0],
                         const_cast<char*>("-f"),
                         const_cast<char*>("-s"),
                         const_cast<char*>("-o"),
                         const_cast<char*>("allow_other"),
                         argv[1],
                         nullptr};
    return fuse_main(6, arguments, &operations, nullptr);
}
