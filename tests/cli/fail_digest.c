/* Preloaded into a tess run to make OpenSSL's digests fail part way, as a
   broken or restricted provider could: initialising works, feeding data and
   one-shot digests fail. tess must then report the failure, never print the
   digest of whatever was fed before. Declared without OpenSSL's headers: the
   library is not linked, only stood in for. */
#include <stddef.h>

int EVP_DigestUpdate(void* ctx, const void* data, size_t count) {
    (void)ctx;
    (void)data;
    (void)count;
    return 0;
}

int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const void* type,
               void* engine) {
    (void)data;
    (void)count;
    (void)md;
    (void)size;
    (void)type;
    (void)engine;
    return 0;
}
