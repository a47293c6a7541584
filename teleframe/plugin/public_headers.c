/* The public headers of teleframe must compile as C99. */
#include "teleframe/pemu_teletext.h"
#include "teleframe/pemu_teletext_player.h"

int teleframe_headers_compile_as_c(void);
int teleframe_headers_compile_as_c(void) {
  return (int)(sizeof(pemu_teletext_picture_record) + sizeof(pemu_teletext_start_parameters));
}
