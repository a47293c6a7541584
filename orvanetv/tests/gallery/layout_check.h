#pragma once
// The gallery's layout check: what a shown scene or widget paints out of the
// screen, widgets one layout places over each other, texts drawn over each
// other and icons drawn over texts.

#include <QSize>
#include <QStringList>

#include <functional>

class QGraphicsScene;
class QWidget;

// The program's style, noting the texts and pictures it draws while a check
// renders; install it before any widget is made.
void installRecordingStyle();

// Renders the shot once through the recording style (render draws the shot
// at screen coordinates; it may keep that picture) and returns the findings.
QStringList layoutProblems(QGraphicsScene *scene, QWidget *widget, QSize size, const std::function<void()> &render);
