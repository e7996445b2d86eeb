/* Added to the linker's own script (INSERT): the objects every run of jx writes, marked by the
   sections of platform/posix/everyrun.h, go first among the zero-filled data. The small values,
   musl's own (its start-up writes them all; the pattern names Debian's musl library alone, since
   glibc's are many pages) and the list file's name come right after the initialized data, whose
   last page the system writes at every start anyway; the paths and the list's read buffer each
   begin a page, so that the few bytes a lookup uses of each lie on one page. */
SECTIONS
{
  .bss.everyrun (NOLOAD) :
  {
    *(.bss.jx.everyrun.values)
    *linux-musl*libc.a:*(.bss .bss.* COMMON)
    *(.bss.jx.everyrun.name)
    . = ALIGN(4096);
    *(.bss.jx.everyrun.paths)
    . = ALIGN(4096);
    *(.bss.jx.everyrun.buffer)
  }
}
INSERT BEFORE .bss;

/* The code and constants of what a lookup never runs (the window, the shells' scripts, the usage
   screen, the list commands) go after the other constants. The kernel maps the binary's pages
   64 KiB at a time at each first touch, so what a lookup runs and reads then lies in fewer such
   windows: its constants come nearer its code. The files are named as their objects are; a file
   left out here costs only that distance. */
SECTIONS
{
  .rodata.rarelyused :
  {
    *:shellinit.cpp.o(.rodata .rodata.*)
    *:usage.cpp.o(.rodata .rodata.*)
    *:listcommands.cpp.o(.rodata .rodata.*)
    *:glyphs.cpp.o(.rodata .rodata.*)
    *:keys.cpp.o(.rodata .rodata.*)
    *:compose.cpp.o(.rodata .rodata.*)
    *:console.cpp.o(.rodata .rodata.*)
    *:pickwindow.cpp.o(.rodata .rodata.*)
    *:refresh.cpp.o(.rodata .rodata.*)
    *:treescan.cpp.o(.rodata .rodata.*)
    *:listedit.cpp.o(.rodata .rodata.*)
    *:skiplist.cpp.o(.rodata .rodata.*)
    *:wholelist.cpp.o(.rodata .rodata.*)
    *:complete.cpp.o(.rodata .rodata.*)
    *:listing_linux.cpp.o(.rodata .rodata.*)
    *:terminal_posix.cpp.o(.rodata .rodata.*)
    *:termtype_posix.cpp.o(.rodata .rodata.*)
    *libc.a:vfprintf.lo(.rodata .rodata.*)
    *libc.a:snprintf.lo(.rodata .rodata.*)
    *libc.a:vsnprintf.lo(.rodata .rodata.*)
    *libc.a:strerror.lo(.rodata .rodata.*)
    *libc.a:realpath.lo(.rodata .rodata.*)
    *libc.a:fnmatch.lo(.rodata .rodata.*)
  }
  .text.rarelyused :
  {
    *:shellinit.cpp.o(.text .text.*)
    *:usage.cpp.o(.text .text.*)
    *:listcommands.cpp.o(.text .text.*)
    *:glyphs.cpp.o(.text .text.*)
    *:keys.cpp.o(.text .text.*)
    *:compose.cpp.o(.text .text.*)
    *:console.cpp.o(.text .text.*)
    *:pickwindow.cpp.o(.text .text.*)
    *:refresh.cpp.o(.text .text.*)
    *:treescan.cpp.o(.text .text.*)
    *:listedit.cpp.o(.text .text.*)
    *:skiplist.cpp.o(.text .text.*)
    *:wholelist.cpp.o(.text .text.*)
    *:complete.cpp.o(.text .text.*)
    *:listing_linux.cpp.o(.text .text.*)
    *:terminal_posix.cpp.o(.text .text.*)
    *:termtype_posix.cpp.o(.text .text.*)
    *libc.a:vfprintf.lo(.text .text.*)
    *libc.a:snprintf.lo(.text .text.*)
    *libc.a:vsnprintf.lo(.text .text.*)
    *libc.a:strerror.lo(.text .text.*)
    *libc.a:realpath.lo(.text .text.*)
    *libc.a:fnmatch.lo(.text .text.*)
  }
}
INSERT AFTER .rodata;
