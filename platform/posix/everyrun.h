// Where the few objects that every run of the program writes are placed in memory. A page of memory
// costs a fault the first time it is touched, more than a system call, and a lookup touches little
// else: so these objects are gathered, in the order cmake/everyrun.ld sets at the link, into as few
// pages as the parts of them a run uses fit in, apart from the large tables most runs never touch.
// Without that link step they lie among the other data, and only the count of pages differs.
#pragma once

// The small values of the program, and the list file's name, of which a run uses only the first
// bytes: right after the initialized data, on the page the system writes at every start anyway.
#define JX_EVERY_RUN_VALUES [[gnu::section(".bss.jx.everyrun.values")]]
#define JX_EVERY_RUN_NAME [[gnu::section(".bss.jx.everyrun.name")]]
// The paths kept from start to exit, of which a run uses only the first bytes, on a page of their
// own.
#define JX_EVERY_RUN_PATHS [[gnu::section(".bss.jx.everyrun.paths")]]
// The list's read buffer, from the start of a page, its unused room past everything else.
#define JX_EVERY_RUN_BUFFER [[gnu::section(".bss.jx.everyrun.buffer")]]
// Initialized data that few runs use (it is not all zero, so it lies in the file): in the musl
// build before all other initialized data (cmake/rarelyused.ld), so that what every start reads of
// that data stays on one page with the values above.
#define JX_RARELY_USED_DATA [[gnu::section(".data.jx.rarelyused")]]
