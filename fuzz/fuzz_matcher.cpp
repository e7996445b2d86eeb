// The matcher on any typed name and any list of known directories, checked against a plain
// reading of the matching rules: pieces, "./", the exact rule and the second look.
//
// Input: byte 0 gives the typed name's length (0-32) and byte 1 says which current directories
// follow (bit 0 the system's, bit 1 the shell's); then come the typed name, each current
// directory ended by a CR, and the known directories separated by CR (the one byte a list entry
// can never hold).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "dirlist/dirtables.h"
#include "lookup/matcher.h"

namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

constexpr size_t Capacity = PatternCapacity;

// The name must begin with the piece, "?" standing for any byte and also for no byte past the
// name's end.
bool Begins(const std::string& name, const std::string& piece, size_t from = 0) {
    for (size_t j = 0; j < piece.size(); ++j) {
        if (piece[j] == '?') continue;
        if (from + j >= name.size() || Fold(name[from + j]) != Fold(piece[j])) return false;
    }
    return true;
}

bool Equal(const std::string& name, const std::string& piece) {
    if (name.size() != piece.size()) return false;
    for (size_t j = 0; j < name.size(); ++j) {
        if (Fold(name[j]) != Fold(piece[j])) return false;
    }
    return true;
}

bool Contains(const std::string& name, const std::string& piece) {
    for (size_t from = 0; from < name.size(); ++from) {
        if (Begins(name, piece, from)) return true;
    }
    return false;
}

// What was typed: its pieces (each cut), whether any was cut, "./", and whether it held a "/".
struct Typed {
    std::vector<std::string> pieces;
    bool cut = false;
    bool below = false;
    bool separated = false;
};

Typed Parse(const std::string& typed) {
    Typed result;
    result.separated = typed.find('/') != std::string::npos;
    std::string rest = typed;
    if (!result.separated || typed[0] == '/') {
        result.pieces.push_back(typed.substr(0, Capacity));
        result.cut = typed.size() > Capacity;
        return result;
    }
    if (rest.compare(0, 2, "./") == 0) {
        result.below = true;
        rest = rest.substr(2);
    }
    size_t from = 0;
    while (from <= rest.size()) {
        size_t end = rest.find('/', from);
        if (end == std::string::npos) end = rest.size();
        if (end > from) {
            std::string piece = rest.substr(from, end - from);
            if (piece.size() > Capacity) result.cut = true;
            result.pieces.push_back(piece.substr(0, Capacity));
        }
        from = end + 1;
    }
    if (result.pieces.empty()) result.pieces.push_back("");
    return result;
}

bool Below(const std::string& path, const std::vector<std::string>& here) {
    for (const std::string& top : here) {
        if (top.empty() || path.size() <= top.size() || path.compare(0, top.size(), top) != 0) {
            continue;
        }
        if (top.back() != '/' && path[top.size()] != '/') continue;
        if (path.find_first_not_of('/', top.size()) != std::string::npos) return true;
    }
    return false;
}

struct Reference {
    std::vector<int> candidates;
    int widest = 0;
};

// An entry takes part when it has a separator and no NUL (with one it names no path). Its names
// are what follows each separator; the last piece must begin (or, in the second look, contain)
// its last name, and each earlier piece begin the name above the one the next piece matched. An
// entry whose matched names all equal their pieces is exact; when exactly one is, and no piece
// was cut, it alone is the answer.
Reference Match(const std::vector<std::string>& entries, const Typed& typed,
                const std::vector<std::string>& here, bool containing) {
    Reference result;
    std::vector<int> exact;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = entries[i];
        if (path.find('/') == std::string::npos || path.find('\0') != std::string::npos) continue;
        std::vector<std::string> names;
        for (size_t from = path.find('/'); from != std::string::npos;) {
            size_t end = path.find('/', from + 1);
            names.push_back(path.substr(from + 1, end == std::string::npos ? end : end - from - 1));
            from = end;
        }
        const std::vector<std::string>& pieces = typed.pieces;
        if (names.size() < pieces.size()) continue;
        bool matches = true, whole = true;
        for (size_t k = 0; k < pieces.size() && matches; ++k) {
            const std::string& name = names[names.size() - 1 - k];
            const std::string& piece = pieces[pieces.size() - 1 - k];
            matches = k == 0 && containing ? Contains(name, piece) : Begins(name, piece);
            whole = whole && Equal(name, piece);
        }
        if (!matches || (typed.below && !Below(path, here))) continue;
        result.candidates.push_back(static_cast<int>(i) + 1);
        if (whole && !containing) exact.push_back(static_cast<int>(i) + 1);
        if (static_cast<int>(path.size()) > result.widest) {
            result.widest = static_cast<int>(path.size());
        }
    }
    if (exact.size() == 1 && !typed.cut) result.candidates = exact;
    return result;
}

// The bytes up to the next CR from `from` on, which moves past it.
std::string Field(const std::string& rest, size_t& from) {
    if (from >= rest.size()) {
        from = rest.size() + 1;
        return "";
    }
    size_t end = rest.find('\r', from);
    if (end == std::string::npos) end = rest.size();
    std::string field = rest.substr(from, end - from);
    from = end + 1;
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t typedLength = data[0] % 33;
    int heres = data[1] & 3;
    if (size < 2 + typedLength) return 0;
    std::string typedText(reinterpret_cast<const char*>(data + 2), typedLength);
    // The typed name is an argument: it holds no NUL.
    typedText = typedText.substr(0, strnlen(typedText.c_str(), typedText.size()));
    std::string rest(reinterpret_cast<const char*>(data + 2 + typedLength), size - 2 - typedLength);
    size_t from = 0;
    std::vector<std::string> here;
    std::string physical, logical;
    if ((heres & 1) != 0) physical = Field(rest, from);
    if ((heres & 2) != 0) logical = Field(rest, from);
    here = {physical, logical};

    LookupPattern pattern;
    ParsePattern(typedText.c_str(), pattern);
    SetHere(pattern, (heres & 1) != 0 ? physical.c_str() : nullptr,
            static_cast<int>(physical.size()), (heres & 2) != 0 ? logical.c_str() : nullptr,
            static_cast<int>(logical.size()));

    std::vector<std::string> entries;
    ClearTable(KnownDirs);
    while (from < rest.size()) {
        std::string entry = Field(rest, from);
        if (entry.size() > static_cast<size_t>(PathCapacity)) entry.resize(PathCapacity);
        bool added = AddEntry(KnownDirs, entry.data(), static_cast<int>(entry.size()));
        // The table refuses an entry only when it is full.
        REQUIRE(added == (entries.size() < static_cast<size_t>(TableCapacity)));
        if (added) entries.push_back(entry);
    }
    REQUIRE(KnownDirs.count == entries.size());

    Look look = FindCandidates(KnownDirs, pattern, MatchList);
    Typed typed = Parse(typedText);
    Reference expected = Match(entries, typed, here, false);
    bool second = expected.candidates.empty() && !typed.separated;
    REQUIRE((look == Look::Containing) == second);
    if (second) expected = Match(entries, typed, here, true);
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
