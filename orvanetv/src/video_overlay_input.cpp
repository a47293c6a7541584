/*
 * Translates pointer releases, finished swipes and contact with a screen edge into calls on
 * m_overlays. The overlays do the showing and hiding; m_tapAndHold and the swipe setting only
 * choose which call is made.
 */
#include "orvanetv/video_overlay_input.h"

#include "orvanetv/screen_geometry_utils.h"

namespace {

enum SwipeDirection { kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };
constexpr int kFinishedGesture = 3;

} // namespace

// With m_tapAndHold set, the right button takes over the info toggle and the left one hides the
// overlays; the volume bar is then not reached from here.
void VideoOverlayInput::pointerRelease(Qt::MouseButton button, QPointF position) const
{
    if (button == Qt::LeftButton) {
        if (m_tapAndHold)
            m_overlays.hideAll();
        else
            m_overlays.toggleInfo();
    } else if (button == Qt::RightButton) {
        if (m_tapAndHold)
            m_overlays.toggleInfo();
        else
            m_overlays.showVolumeBarAt(position);
    }
}

void VideoOverlayInput::swipe(const SwipeGesture *gesture) const
{
    if (!gesture || gesture->state() != kFinishedGesture)
        return;
    // The two horizontal directions get opposite values: with leftNext true, a left swipe calls
    // step(true) and a right swipe step(false).
    const bool leftNext = ScreenGeometryUtils::swipeLeftGoesNext();
    switch (gesture->direction()) {
    case kUp:
        m_overlays.toggleChannelBar();
        break;
    case kDown:
        m_overlays.toggleViewBar();
        break;
    case kLeft:
        m_overlays.step(leftNext);
        break;
    case kRight:
        m_overlays.step(!leftNext);
        break;
    default:
        break;
    }
}

void VideoOverlayInput::pointerAtEdge(bool top) const
{
    if (top) {
        if (!m_overlays.viewBarShown()) {
            m_overlays.hideAll();
            m_overlays.showViewBar();
        }
    } else if (!m_overlays.bottomBarShown()) {
        m_overlays.toggleChannelBar();
    }
}
