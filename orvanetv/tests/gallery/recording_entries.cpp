// Gallery entry of the timed-recording dialog over a strip of services.
#include "gallery_registry.h"

#include "strip_fakes.h"

#include "orvanetv/record_timed_view.h"

#include <QGraphicsScene>
#include <QPainter>

using namespace orvane_test;

namespace {

// Shows a timed-recording dialog over six fake services. Each service gets a logo painted here
// from its name and colour, so the shot needs no image files. The view is laid out and in the
// scene before the services are made; the filled list, with its current service chosen, then goes
// to the view in one call ahead of show().
QPixmap channelLogo(const QString &text, const QColor &colour)
{
    QPixmap logo(100, 56);
    logo.fill(colour);
    QPainter painter(&logo);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    // A size in pixels keeps the text in proportion to the 100 by 56 logo whatever the display's
    // resolution.
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, text);
    return logo;
}

GalleryShot timedRecordingShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    auto *view = new RecordTimedView;
    view->createLayout();
    shot.scene->addItem(view);
    // The services live as long as the scene.
    auto *services = new FakeStripList;
    services->setParent(shot.scene);
    const struct {
        const char *name;
        QColor colour;
    } channels[] = {{"TV 1", QColor(0x1f, 0x5f, 0xa8)}, {"News 24", QColor(0xa8, 0x2f, 0x1f)},
                    {"Sport", QColor(0x2f, 0x8a, 0x3c)}, {"Film", QColor(0x6b, 0x3f, 0xa0)},
                    {"Kids", QColor(0xc8, 0x8a, 0x12)}, {"Music", QColor(0x12, 0x8a, 0x8a)}};
    int id = 1;
    for (const auto &channel : channels) {
        const QString name = QString::fromLatin1(channel.name);
        services->add(id++, name, channelLogo(name, channel.colour));
    }
    // Positions count from 0 while ids start at 1, so this is "News 24" with id 2. It has to be
    // set before the next call, which hands the view nothing but the list.
    services->setCurrentObject(services->getObjectAt(1));
    view->prepareNewRecording(services);
    view->show();
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("timed-recording", "timed-recording dialog for a new timer", timedRecordingShot);
