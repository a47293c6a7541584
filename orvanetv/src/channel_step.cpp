/*
 * Finds the playable service that a channel step lands on: the nearest one along the list's
 * neighbour walk, or the first from index 0 when there is no starting object. A walk that finds
 * none gives back the starting object, so the caller stays where it was; a scan that finds none
 * gives null.
 */
#include "orvanetv/channel_step.h"

#include "orvanetv/media_list.h"
#include "orvanetv/media_object.h"

namespace {

bool playableService(MediaObject *object)
{
    return object && object->getObjectType() == MediaObject::TYPE_SERVICE && object->isPlayable();
}

} // namespace

MediaObject *channelStepTarget(MediaList *list, MediaObject *from, bool forward)
{
    if (!list)
        return from;
    if (!from) {
        const int count = list->count();
        for (int i = 0; i < count; ++i) {
            if (MediaObject *object = list->getObjectAt(i); playableService(object))
                return object;
        }
        return nullptr;
    }
    // A list's neighbour walk ends at null; the guard stops a list whose
    // links form a loop.
    const int limit = list->count() + 1;
    MediaObject *candidate = from;
    for (int steps = 0; steps < limit; ++steps) {
        candidate = forward ? list->getNext(candidate) : list->getPrevious(candidate);
        // Back at the start, a list that wraps round has no other playable service.
        if (!candidate || candidate == from)
            return from;
        if (playableService(candidate))
            return candidate;
    }
    return from;
}
