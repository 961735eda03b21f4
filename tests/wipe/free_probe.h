/* The free probe: copies of what the program frees, to look for secrets in. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts (again, from empty) recording every freed block. */
void free_probe_start(void);
void free_probe_stop(void);
/* Whether any block freed while recording held these bytes. */
int free_probe_found(const void* needle, size_t size);
size_t free_probe_recorded(void);
int free_probe_overflowed(void);

#ifdef __cplusplus
}
#endif
