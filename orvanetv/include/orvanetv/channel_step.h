#pragma once

class MediaList;
class MediaObject;

// Where a next- or previous-channel step from `from` lands in the channel
// list: the nearest playable service that way. Unplayable entries and
// entries that are not services are stepped over; the walk does not wrap,
// so at either end (or when nothing further can play) it stays on `from`.
// Without `from`, the first playable service of the list. The controller
// and the live-TV screen both use it, so the card shows what plays.
MediaObject *channelStepTarget(MediaList *list, MediaObject *from, bool forward);
