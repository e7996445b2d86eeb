// Where the few objects that every run of the program writes are placed in memory: on Windows
// among the other data, as the linker lays it out.
#pragma once

#define JX_EVERY_RUN_VALUES
#define JX_EVERY_RUN_NAME
#define JX_EVERY_RUN_PATHS
#define JX_EVERY_RUN_BUFFER
#define JX_RARELY_USED_DATA
