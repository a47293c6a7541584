/*
 * Lays out a wizard page on a grid of screen units and moves the keyboard focus through a list of
 * widgets. handleAction() maps the left and right keys to walkFocus() and turns an action the page
 * has used into NO_ACTION, so that later handlers see nothing to do. m_focusIndex is the shared
 * state: it may stand outside the list, and focusedWidget() then gives null.
 */
#include "orvanetv/content_page.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextStream>

ContentPage::ContentPage(QWidget *parent)
    : QWidget(parent),
      m_title(QStringLiteral("Not Available")),
      m_leftButtonText(QStringLiteral("Not Available")),
      m_rightButtonText(QStringLiteral("Not Available"))
{
    setObjectName(QStringLiteral("ContentPage"));
    const int unit = ScreenGeometryUtils::defaultUnitWidth();
    const int spacer = ScreenGeometryUtils::spacerWidth();
    const int units = ScreenGeometryUtils::unitCount();
    const int shown = qMin(units - 1, 3);
    const int extra = qMax(units - 4, 0);
    // With 6 units, shown is 3 and extra is 2: the content takes 3 units and 2 spacers, the total
    // 5 units and 4 spacers.
    m_contentWidth = shown * unit + (shown - 1) * spacer;
    m_contentTotalWidth = m_contentWidth + extra * (unit + spacer);
    if (m_contentTotalWidth == 0) {
        ORVANE_ERROR("SCREEN WIDTH COULD NOT BE READ, USING HARD CODED VALUE 800 FOR CONTENT TOTAL WIDTH");
        m_contentTotalWidth = 800;
    }
    if (m_contentWidth == 0) {
        ORVANE_ERROR("SCREEN WIDTH COULD NOT BE READ, USING HARD CODED VALUE 600 FOR CONTENT WIDTH");
        m_contentWidth = 600;
    }
}

int ContentPage::scrollBarWidth()
{
    // Polishing applies the style first, so the hint holds the width of a styled bar without one
    // being on screen.
    QScrollBar bar(Qt::Vertical);
    bar.ensurePolished();
    return bar.sizeHint().width();
}

QWidget *ContentPage::focusedWidget() const
{
    if (m_focusIndex < 0 || m_focusIndex >= m_focusWidgets.size())
        return nullptr;
    return m_focusWidgets.at(m_focusIndex);
}

void ContentPage::handleAction(Action *action)
{
    if (!action)
        return;
    switch (action->type()) {
    case Action::BACK:
        // The text field, not the wizard, gets the key.
        if (qobject_cast<QLineEdit *>(focusedWidget()))
            action->setType(Action::NO_ACTION);
        break;
    case Action::LEFT:
        if (walkFocus(-1))
            action->setType(Action::NO_ACTION);
        break;
    case Action::RIGHT:
        if (walkFocus(1))
            action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        if (auto *button = qobject_cast<QAbstractButton *>(focusedWidget())) {
            button->click();
            action->setType(Action::NO_ACTION);
        }
        break;
    default:
        break;
    }
}

// Stepping past an end parks the index one place outside, so one step back returns to the end
// widget. With three widgets, a step right from 2 parks at 3 and gives false; a step left then
// focuses 2 again.
bool ContentPage::walkFocus(int step)
{
    if (m_focusWidgets.isEmpty())
        return false;
    m_focusIndex += step;
    if (m_focusWidgets.size() == 1) {
        // Leaving the only widget takes three steps the same way to come back.
        if (m_focusIndex % 3 != 0)
            return false;
        m_focusWidgets.first()->setFocus(Qt::OtherFocusReason);
        m_focusIndex = 0;
        return true;
    }
    if (m_focusIndex < 0) {
        m_focusIndex = -1;
        return false;
    }
    if (m_focusIndex >= m_focusWidgets.size()) {
        m_focusIndex = m_focusWidgets.size();
        return false;
    }
    m_focusWidgets.at(m_focusIndex)->setFocus(Qt::OtherFocusReason);
    return true;
}

// On failure the error message is returned in place of the content, so a caller cannot tell the
// two apart by type.
QString ContentPage::readTextFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Couldn't open ") + fileName + QStringLiteral(": ") + file.errorString();
        ORVANE_ERROR("%s", qPrintable(message));
        return message;
    }
    QTextStream stream(&file);
    // Must precede the read: text already decoded is not converted again.
    stream.setCodec("UTF-8");
    const QString text = stream.readAll();
    file.close();
    return text;
}
