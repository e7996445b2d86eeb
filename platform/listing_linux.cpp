// Directory listing on Linux: getdents64 into one large buffer, which reads a wide directory in a
// few calls and gives each entry's type without a stat; a directory opened from its parent's
// descriptor (openat); and the file systems whose link counts count subdirectories, known by their
// statfs magic numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix.h"

namespace {

// Only the listing opened last is read, so one large buffer serves every directory read.
alignas(8) char ListingBuffer[64 * 1024];
long ListingFilled = 0;
long ListingPosition = 0;
bool ListingFirstRead = true;

// The first read of a listing asks for about as many entries as its reader can use (a record of a
// short name takes some 32 bytes, 64 leaves room for longer ones); later reads fill the buffer.
constexpr long BytesPerWantedEntry = 64;
constexpr long SmallestRead = 4096;

long ReadSize(const SearchState& state) {
    if (!ListingFirstRead || state.wanted <= 0) return sizeof ListingBuffer;
    long size = state.wanted * BytesPerWantedEntry;
    if (size < SmallestRead) return SmallestRead;
    return size < static_cast<long>(sizeof ListingBuffer) ? size : sizeof ListingBuffer;
}

int StartListing(SearchState& state, int handle) {
    state.handle = handle;
    ListingFilled = ListingPosition = 0;
    ListingFirstRead = true;
    return handle >= 0 ? 0 : errno;
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

EntryKind KindOf(unsigned char type) {
    switch (type) {
        case DT_DIR: return EntryKind::Directory;
        case DT_LNK: return EntryKind::Link;
        case DT_UNKNOWN: return EntryKind::Unknown;
        default: return EntryKind::Other;
    }
}

}  // namespace

int FindFirstEntry(const char* directory, SearchState& state) {
    CloseSearch(state);
    return StartListing(
        state, OpenAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int FindFirstEntryIn(const SearchState& parent, const char* name, const char*, SearchState& state) {
    CloseSearch(state);
    return StartListing(
        state, OpenAt(Fd(parent.handle), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int FindNextEntry(SearchState& state, DirEntry& entry) {
    entry.name = nullptr;
    if (state.handle < 0) return 0;
    if (ListingPosition >= ListingFilled) {
        long filled = syscall(SYS_getdents64, Fd(state.handle), ListingBuffer, ReadSize(state));
        ListingFirstRead = false;
        if (filled <= 0) {
            ListingFilled = ListingPosition = 0;
            return filled < 0 ? errno : 0;
        }
        ListingFilled = filled;
        ListingPosition = 0;
    }
    auto* record = reinterpret_cast<LinuxDirent64*>(ListingBuffer + ListingPosition);
    ListingPosition += record->d_reclen;
    entry.name = record->d_name;
    entry.nameLength = static_cast<int>(strlen(record->d_name));
    entry.kind = KindOf(record->d_type);
    entry.hidden = false;  // a name beginning with "." is what hides an entry here
    return 0;
}

void CloseSearch(SearchState& state) {
    if (state.handle >= 0) close(Fd(state.handle));
    state.handle = NoHandle;
}

bool LinkCountCountsSubdirs(const char* path) {
    struct statfs info;
    if (statfs(path, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x01021994:  // tmpfs
            return true;
        default: return false;
    }
}
