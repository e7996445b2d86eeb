// The matcher on any pattern and any list of known directories, checked against a plain reading
// of the matching rules.
//
// Input: byte 0 gives the pattern's length (0-12), those bytes are the pattern, and the rest are
// the known directories separated by CR (the one byte a list entry can never hold).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "dirlist/dirtables.h"
#include "lookup/matcher.h"

namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

struct Reference {
    std::vector<int> candidates;
    int widest = 0;
};

// An entry takes part when it has a separator and no NUL (with one it names no path); its last
// component is what follows the last separator.
// The component must begin with the pattern, "?" standing for any byte and also for no byte past
// the component's end. A component equal to the pattern (a "?" equal only to a "?") is exact;
// when there is exactly one exact component, it alone is the answer.
Reference Match(const std::vector<std::string>& entries, const std::string& pattern) {
    Reference result;
    std::vector<int> exact;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = entries[i];
        size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.find('\0') != std::string::npos) continue;
        std::string name = path.substr(slash + 1);
        bool begins = true;
        for (size_t j = 0; j < pattern.size() && begins; ++j) {
            if (pattern[j] == '?') continue;
            begins = j < name.size() && Fold(name[j]) == Fold(pattern[j]);
        }
        bool equal = name.size() == pattern.size();
        for (size_t j = 0; j < name.size() && equal; ++j) equal = Fold(name[j]) == Fold(pattern[j]);
        if (!begins) continue;
        result.candidates.push_back(static_cast<int>(i) + 1);
        if (equal) exact.push_back(static_cast<int>(i) + 1);
        if (static_cast<int>(path.size()) > result.widest) {
            result.widest = static_cast<int>(path.size());
        }
    }
    if (exact.size() == 1) result.candidates = exact;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t patternLength = data[0] % (PatternCapacity + 1);
    if (size < 1 + patternLength) return 0;
    std::string pattern(reinterpret_cast<const char*>(data + 1), patternLength);
    NameText namePattern;
    memcpy(namePattern.text, pattern.data(), pattern.size());
    namePattern.text[pattern.size()] = '\0';
    namePattern.length = static_cast<int>(pattern.size());

    std::vector<std::string> entries;
    ClearTable(KnownDirs);
    std::string rest(reinterpret_cast<const char*>(data + 1 + patternLength),
                     size - 1 - patternLength);
    size_t from = 0;
    while (from <= rest.size() && !rest.empty()) {
        size_t end = rest.find('\r', from);
        if (end == std::string::npos) end = rest.size();
        std::string entry = rest.substr(from, end - from);
        if (entry.size() > static_cast<size_t>(PathCapacity)) entry.resize(PathCapacity);
        bool added = AddEntry(KnownDirs, entry.data(), static_cast<int>(entry.size()));
        // The table refuses an entry only when it is full.
        REQUIRE(added == (entries.size() < static_cast<size_t>(TableCapacity)));
        if (added) entries.push_back(entry);
        from = end + 1;
    }
    REQUIRE(KnownDirs.count == entries.size());

    FindCandidates(KnownDirs, namePattern, MatchList);
    Reference expected = Match(entries, pattern);
    std::vector<int> found;
    for (int i = 1; i <= MatchList.count; ++i) {
        int index = MatchList.entries[i];
        REQUIRE(index >= 1 && index <= KnownDirs.count);
        // Strictly increasing: list order, no entry twice.
        if (i > 1) REQUIRE(index > MatchList.entries[i - 1]);
        found.push_back(index);
    }
    REQUIRE(found == expected.candidates);
    REQUIRE(MatchList.widest == expected.widest);
    return 0;
}
