// What shell completion offers for a name being typed.
#pragma once

// Prints, one a line and each once, the completions of `prefix` that the known directories
// give: the typed text up to its last piece, then each last name that begins with that piece
// and whose directory the earlier pieces and "./" let through. Nothing is scanned and the
// terminal is not touched.
[[noreturn]] void PrintCompletions(const char* prefix);
