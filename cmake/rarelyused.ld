/* Added to the linker's own script (INSERT) where nothing in the writable segment is made
   read-only after start-up (-z norelro, the musl build): initialized data that few runs use,
   marked by the section of platform/posix/everyrun.h, goes first in that segment, up to a page
   boundary, so that the initialized data every start reads stays on one page with the end of the
   segment, which the system writes at every start anyway. Where that part is made read-only
   (glibc's start-up does it) the marked data stays among the other data instead. */
SECTIONS
{
  .data.rarelyused : { *(.data.jx.rarelyused) . = ALIGN(4096); }
}
INSERT BEFORE .init_array;
