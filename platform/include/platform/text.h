/* Character helpers for the system's "double-byte" rules on UTF-8 text: a
 * multi-octet character is never split, and no octet inside one is taken for
 * a separator.  An invalid octet counts as a character of its own. */
#ifndef PLATFORM_TEXT_H
#define PLATFORM_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Octets of the character that starts at s (1 to 4; 0 at the NUL). */
size_t pfCharSize(const char* s);
/* The next character (s itself at the NUL). */
const char* pfCharNext(const char* s);
/* The character before p, walking from start; start when p == start. */
const char* pfCharPrev(const char* start, const char* p);
/* The longest prefix of s of at most maxOctets octets that ends on a character boundary. */
size_t pfFitOctets(const char* s, size_t maxOctets);
/* Case-insensitive comparison (ASCII letters fold; other octets compare as they are). */
int pfStrICmp(const char* a, const char* b);

#ifdef __cplusplus
}
#endif
#endif
