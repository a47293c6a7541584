#pragma once

class QGraphicsWidget;
class QObject;

// Builds the media cards of the menu-and-information pair. The receiver
// (usually the view's CtxMainCardControl) gets the button clicks; the
// parent is the host view the card goes into, whose size it takes. The
// record and recommend buttons are decided once, from the receiver's
// hasRecorder and hasSocialMedia, when the card is built.
namespace CtxCardFactory {

QGraphicsWidget *createClipInfoCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createProgramInfoCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createSchedulingMenuCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createActiveRecordingMenuCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createRecordingMenuCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createClipMenuCard(QObject *receiver, QGraphicsWidget *parent);
QGraphicsWidget *createProgramMenuCard(QObject *receiver, QGraphicsWidget *parent);

} // namespace CtxCardFactory
