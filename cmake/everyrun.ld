/* Added to the linker's own script (INSERT): the objects every run of jx writes, marked by the
   sections of platform/posix/everyrun.h, go first among the zero-filled data. The small values and
   the list file's name come right after the initialized data, whose last page the system writes at
   every start anyway; the paths and the list's read buffer each begin a page, so that the few
   bytes a lookup uses of each lie on one page. */
SECTIONS
{
  .bss.everyrun (NOLOAD) :
  {
    *(.bss.jx.everyrun.values)
    *(.bss.jx.everyrun.name)
    . = ALIGN(4096);
    *(.bss.jx.everyrun.paths)
    . = ALIGN(4096);
    *(.bss.jx.everyrun.buffer)
  }
}
INSERT BEFORE .bss;
