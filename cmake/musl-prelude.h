// Included ahead of every source compiled against musl. The C++ library's headers were configured
// for glibc and ask for its version with __GLIBC_PREREQ; musl defines no such macro, so every
// such question is answered "no" and the headers take their portable paths.
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
