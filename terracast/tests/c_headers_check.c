/* The layers' headers compile as C99. */
#include "terracast/zemta_player.h"
#include "terracast/zemta_recorder.h"

/* The sum reads all five locals, so none is left unused; the positional initialisers rely on the
   order of the struct fields in both headers. */
int terracast_c_headers_check(void) {
  zemta_player_params params = {ZEMTA_PLAYER_KIND_VIDEO, 0, 0, 0};
  zemta_player_handle player = 0;
  zemta_recorder_handle recorder = 0;
  zemta_player_state_event started = {ZEMTA_PLAYER_EVENT_STARTED, 0, 1};
  zemta_recorder_timer_activating_event activating = {ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, 1, 0, 0, 0};
  return (int)(params.kind + player + recorder + started.player + activating.conflict_count);
}
