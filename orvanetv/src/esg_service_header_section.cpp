/*
 * Draws the guide's horizontal header, one section per service with logo, name and state colours,
 * and moves a focus mark along it by remote-style actions. The list and the index in focused are
 * the shared state: moveMark and the focus events set the mark on the service itself, and
 * paintSection reads it back when the viewport is repainted. A mouse release and the ENTER action
 * both end in sectionClicked. A null list is accepted throughout and leaves the sections empty.
 */
#include "orvanetv/esg_service_header_section.h"

#include "orvanetv/action.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    if (!properties)
        return QString::fromUtf8(fallback);
    return QString::fromStdString(properties->getString(key, fallback));
}

int themePixels(Properties *properties, const char *key, int fallback)
{
    // The fallback is in the same unscaled units as the theme's value, so both are scaled.
    const int value = properties ? properties->getInt(key, fallback) : fallback;
    return static_cast<int>(ScreenGeometryUtils::scaled(value));
}

} // namespace

ESGServiceHeaderSection::ESGServiceHeaderSection(OvServices *list, Properties *theme)
    : QHeaderView(Qt::Horizontal)
    , services(list)
    , properties(theme)
{
    ThemeHandler::instance()->getLogoDatabase(QStringLiteral("channelicons"));
    readTheme();
}

ESGServiceHeaderSection::~ESGServiceHeaderSection() = default;

// Null detaches the header from its list. The index in focused is kept as it is, so it may lie
// past the end of a shorter list until moveMark clamps it.
void ESGServiceHeaderSection::setServices(OvServices *list)
{
    services = list;
    if (services)
        readTheme();
}

void ESGServiceHeaderSection::readTheme()
{
    Properties *p = properties;
    nameFont = ScreenGeometryUtils::parseFont(themeText(p, "channel-name-text-font", "Arial, 20, 0, 0;"), true);
    nameColour = ScreenGeometryUtils::parseColor(themeText(p, "channel-name-text-font-color", "E6E6E6"),
                                                 QColor(0xE6, 0xE6, 0xE6));
    lineColour = ScreenGeometryUtils::parseColor(themeText(p, "service-title-area-horizontal-line-color", "FFFFFF"),
                                                 Qt::white);
    lineWidth = themePixels(p, "service-title-area-horizontal-line-width", 1);
    selectedColour = ScreenGeometryUtils::parseColor(themeText(p, "selected-color", "FFFFFFFF"), Qt::white);
    // Focus and recorded colours are parsed with alpha because they are laid over a selection fill
    // that may already be there.
    hiliteColour = ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "hilite-color", "FFFFFFFF"));
    recordedColour = ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "recorded-color", "FFFFFFFF"));
    leftMargin = themePixels(p, "left-margin", 5);
    topMargin = themePixels(p, "top-margin", 2);
    rightMargin = themePixels(p, "right-margin", 5);
    bottomMargin = themePixels(p, "bottom-margin", 2);
    logoWidth = themePixels(p, "channel-icon-width", 42);
    logoHeight = themePixels(p, "channel-icon-height", 42);
    logoAreaWidth = themePixels(p, "channel-icon-area-width", 55);
    logoAreaHeight = themePixels(p, "channel-icon-area-height", 56);
    spacerWidth = themePixels(p, "service-title-area-spacer-width", 5);
    badgeFont = ScreenGeometryUtils::parseFont(themeText(p, "item-font", "Arial, 12, 0, 0;"), true);
    setSectionsClickable(true);
}

void ESGServiceHeaderSection::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // QRect's width and height already count both edges.
    const QRect inner(rect.x() + leftMargin, rect.y() + topMargin, rect.width() - leftMargin - rightMargin,
                      rect.height() - topMargin - bottomMargin);
    OvService *service = services ? services->getServiceAt(logicalIndex) : nullptr;
    // Returns before save, so no restore is owed; the section simply stays unpainted.
    if (!service)
        return;
    painter->save();
    const QRect fill(inner.x(), inner.y(), inner.width(), inner.height() - lineWidth / 2);
    OvService *current = services->getCurrentService();
    // The current service stands for the selection as long as nothing is selected explicitly. Once
    // the selected count is above 0, it is filled only if it is selected itself. Without a current
    // service no section gets this fill.
    if (current && ((service == current && services->getSelectedCount() == 0) || service->isSelected()))
        painter->fillRect(fill, selectedColour);
    if (service->isMarked())
        painter->fillRect(fill, hiliteColour);
    if (service->isRecorded())
        painter->fillRect(fill, recordedColour);

    // Set after the fills, so that the state colours keep their strength and just the logo, badge
    // and name of an unplayable service fade.
    painter->setOpacity(service->isPlayable() ? 1.0 : kUnplayableOpacity);
    // Centres the logo box in the logo area. With an area of 55 by 56 and a logo of 42 by 42,
    // integer division gives 27 - 21 = 6 across and 28 - 21 = 7 down.
    const QRect logoBox(inner.x() + logoAreaWidth / 2 - logoWidth / 2, inner.y() + logoAreaHeight / 2 - logoHeight / 2,
                        logoWidth, logoHeight);
    QPixmap logo = services->getScaledLogo(service, logoBox.width(), logoBox.height());
    if (logo.isNull())
        logo = services->getScaledDefaultLogo(service, logoBox.width(), logoBox.height());
    if (!logo.isNull()) {
        // A scaled logo may be smaller than its box: 30 in a box of 42 moves in by 6. The lower
        // bound of 0 pins a larger one to the box's corner.
        const int dx = std::max(0, (logoBox.width() - logo.width()) / 2);
        const int dy = std::max(0, (logoBox.height() - logo.height()) / 2);
        painter->drawPixmap(logoBox.topLeft() + QPoint(dx, dy), logo);
    }
    if (service->isProtected()) {
        const QFontMetrics metrics(badgeFont);
        const QString badge = QStringLiteral("$");
        const int width = metrics.horizontalAdvance(badge);
        // Right-aligned to the logo box by the badge's own width, so a larger font grows to the
        // left and not into the name.
        const QRect box(logoBox.x() + logoBox.width() - width, logoBox.y(), width, metrics.lineSpacing());
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 50));
        painter->drawEllipse(QPointF(box.center()), 10, 10);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, badge);
    }
    const int nameLeft = logoBox.x() + logoBox.width() + spacerWidth;
    // Takes what is left to the right of the logo. With inner at 5 and 190 wide, and the logo at
    // 11 and 42 wide, a spacer of 5 puts the name at 58 with 137 pixels to fill.
    const QRect nameBox(nameLeft, logoBox.y(), inner.x() + inner.width() - nameLeft,
                        inner.y() + inner.height() - logoBox.y());
    const QString name = QFontMetrics(nameFont).elidedText(service->getTitle(), Qt::ElideRight,
                                                           std::max(nameBox.width(), 0));
    painter->setFont(nameFont);
    painter->setPen(nameColour);
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    // Back to full opacity, so the line looks the same under playable and unplayable services. It
    // spans the whole section, not the inner area, and so joins up with the neighbours' lines.
    painter->setOpacity(1.0);
    painter->setPen(QPen(lineColour, lineWidth, Qt::SolidLine));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->restore();
}

void ESGServiceHeaderSection::mouseReleaseEvent(QMouseEvent *event)
{
    // Replaces the base class handling, which is not called. logicalIndexAt gives -1 when the
    // position is on no section, so receivers of the signal must expect that value.
    emit sectionClicked(logicalIndexAt(event->pos()));
}

// The focus also leaves when the guide's scene goes off screen (a service
// played, the guide closed); the next visit must not find a stale mark.
void ESGServiceHeaderSection::focusInEvent(QFocusEvent *event)
{
    QHeaderView::focusInEvent(event);
    setFocusedMarked(true);
}

void ESGServiceHeaderSection::focusOutEvent(QFocusEvent *event)
{
    QHeaderView::focusOutEvent(event);
    setFocusedMarked(false);
}

void ESGServiceHeaderSection::setFocusedMarked(bool marked)
{
    if (services)
        if (OvService *service = services->getServiceAt(focused))
            service->setMarked(marked);
    // The mark lives in the service, which does not repaint the header by itself.
    viewport()->update();
}

// Moves the focus mark by step sections and stops at both ends without wrapping round.
void ESGServiceHeaderSection::moveMark(int step)
{
    const int count = services ? services->size() : 0;
    // Also protects the clamp below, whose upper bound would be -1 for an empty list and so lie
    // under the lower one.
    if (count == 0)
        return;
    // The old mark has to go before the new one is set. At the end of the list both are the same
    // service: with 5 services and focused at 4, a step of 1 stays at 4, and the reverse order
    // would leave it unmarked.
    if (OvService *service = services->getServiceAt(focused))
        service->setMarked(false);
    focused = std::clamp(focused + step, 0, count - 1);
    if (OvService *service = services->getServiceAt(focused))
        service->setMarked(true);
    viewport()->update();
}

// Handled actions get their type overwritten with 0, which lets the caller see that they were
// used; other types are returned unchanged.
void ESGServiceHeaderSection::handleAction(Action *action)
{
    if (!action)
        return;
    switch (action->type()) {
    case Action::UP:
    // Up and down have no effect in a single row but count as handled.
    case Action::DOWN:
        break;
    case Action::LEFT:
        moveMark(-1);
        break;
    case Action::RIGHT:
        moveMark(1);
        break;
    case Action::ENTER:
        // Slots connected directly run here, while the action still has its ENTER type.
        emit sectionClicked(focused);
        break;
    default:
        return;
    }
    action->setType(0);
}
