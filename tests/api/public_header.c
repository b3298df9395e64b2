/* Compiled as C: the public header stands on its own. */
#include "api/kavex_quarnel.h"

#include <stddef.h>

size_t kvx_test_c_sizeof_ImageData(void) { return sizeof(ImageData); }
size_t kvx_test_c_sizeof_ImageDataEx(void) { return sizeof(ImageDataEx); }
size_t kvx_test_c_offsetof_pitch0(void) { return offsetof(ImageDataEx, pitch0); }
