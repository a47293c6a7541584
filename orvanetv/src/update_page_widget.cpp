/*
 * Shows the progress of one update notifier as a button and a line of text. Both texts are looked
 * up by the notifier's state, and a click is turned into the call that suits that state. The
 * effect comes back as a state change, which redraws the page, so the widget keeps no state of its
 * own. The logo page is the same widget under another translation context.
 */
#include "orvanetv/update_page_widget.h"

#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/update_notifier.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// One row of the table below. Button and label hold translation keys, not display text, and rows
// are found by state, so their order does not matter.
struct StateTexts
{
    int state;
    const char *button;
    const char *label;
};

// Every state of the notifier with the button's and the line's key.
const StateTexts kStates[] = {
    {NtfUpdate::IDLE, QT_TRANSLATE_NOOP("UpdatePageWidget", "update.action.check"),
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.title")},
    {NtfUpdate::CHECKING, "update.action.check", QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.checking")},
    {NtfUpdate::AVAILABLE, QT_TRANSLATE_NOOP("UpdatePageWidget", "update.action.download"),
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.available")},
    {NtfUpdate::NOT_AVAILABLE, "update.action.check",
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.notavailable")},
    {NtfUpdate::CHECK_FAILED, "update.action.check", QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.failure")},
    {NtfUpdate::DOWNLOAD_CANCELLED, "update.action.download",
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.downloadcancelled")},
    {NtfUpdate::DOWNLOADING, QT_TRANSLATE_NOOP("UpdatePageWidget", "update.action.cancel"),
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.downloading")},
    {NtfUpdate::CANCELLING, QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.cancelling"),
     "update.info.cancelling"},
    {NtfUpdate::DOWNLOAD_FAILED, "update.action.check",
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.downloadfailure")},
    {NtfUpdate::READY, QT_TRANSLATE_NOOP("UpdatePageWidget", "update.action.install"),
     QT_TRANSLATE_NOOP("UpdatePageWidget", "update.info.updateok")},
};

// These two fallbacks appear untranslated when a state has no row in the table.
const char *const kUnknownButton = "...";
const char *const kUnknownState = "Unknown state...";

} // namespace

UpdatePageWidget::UpdatePageWidget(NtfUpdate *notifier, QWidget *parent)
    : UpdatePageWidget(notifier, parent, "UpdatePageWidget", QStringLiteral("UpdatePageWidget"))
{
}

// The context pointer is stored and not copied, so it must outlive the widget; the constructors
// here pass string literals.
UpdatePageWidget::UpdatePageWidget(NtfUpdate *notifier, QWidget *parent, const char *context,
                                   const QString &objectName)
    : SettingsWidget(parent),
      m_notifier(notifier),
      m_context(context)
{
    build(context, objectName);
}

UpdatePageWidget::~UpdatePageWidget()
{
    // Deleting a child widget takes it out of its parent, so QWidget's own cleanup does not delete
    // it a second time.
    delete m_label;
    delete m_button;
}

QString UpdatePageWidget::text(const char *key) const { return QCoreApplication::translate(m_context, key); }

// Order matters: the text tables, label and button must exist before slot_stateChanged runs near
// the end. The context argument is unused because text() reads m_context, which is set before the
// constructor body.
void UpdatePageWidget::build(const char *, const QString &objectName)
{
    setObjectName(objectName);
    auto *outer = new QGridLayout;
    auto *inner = new QGridLayout;
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    // The texts are translated once, here. State changes reuse the stored strings, so a later
    // change of language does not reach them.
    for (const StateTexts &entry : kStates) {
        m_buttonTexts.insert(entry.state, text(entry.button));
        m_stateTexts.insert(entry.state, text(entry.label));
    }
    const QFont font = ScreenGeometryUtils::parseFont(
        QString::fromStdString(properties->getString("text-font", "Arial, 15, 0, 0;")), true);
    const QColor colour =
        ScreenGeometryUtils::parseColor(QString::fromStdString(properties->getString("text-font-color", "CCCCCC")),
                                        QColor(0xCC, 0xCC, 0xCC));
    m_label = ExtrWidgetFactory::createLabel(text("update.info.title"), font, colour);
    m_label->setParent(this);
    // Created without a text, which slot_stateChanged fills in.
    m_button = ExtrWidgetFactory::createToolButton(QString(), QString(), QSize(-1, -1), -1, -1);
    m_button->setParent(this);
    ExtrWidgetFactory::setTextOnlyToolButtonLookAndFeel(m_button, -1, -1);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QToolButton::clicked, this, &UpdatePageWidget::slot_updateButtonClicked);
    inner->addWidget(m_button, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    outer->addLayout(inner, 0, 0);
    outer->addWidget(m_label, 0, 1);
    outer->setHorizontalSpacing(30);
    setLayout(outer);
    if (m_notifier) {
        connect(m_notifier, &NtfUpdate::signal_downloadProgress, this, &UpdatePageWidget::slot_downloadProgress);
        connect(m_notifier, &NtfUpdate::signal_stateChanged, this, &UpdatePageWidget::slot_stateChanged);
    }
    // Shows the present state at once. The notifier may have reached READY while loading its
    // settings, before this page was connected, and would not signal that again.
    slot_stateChanged();
    outer->invalidate();
    outer->activate();
    updateGeometry();
}

void UpdatePageWidget::slot_stateChanged()
{
    // Without a notifier the page stays on its idle texts.
    const int state = m_notifier ? m_notifier->state() : int(NtfUpdate::IDLE);
    ORVANE_DEBUG("%s state %d", qPrintable(objectName()), state);
    // CHECKING and CANCELLING offer nothing to click, which matches the default branch in
    // slot_updateButtonClicked.
    m_button->setEnabled(state != NtfUpdate::CHECKING && state != NtfUpdate::CANCELLING);
    m_button->setText(m_buttonTexts.value(state, QString::fromLatin1(kUnknownButton)));
    m_label->setText(m_stateTexts.value(state, QString::fromLatin1(kUnknownState)));
    updateGeometry();
}

void UpdatePageWidget::slot_updateButtonClicked(bool)
{
    if (!m_notifier)
        return;
    // Must agree with the button texts in kStates. A failed download goes back to a check, whereas
    // a cancelled one can be downloaded again directly. The state is read once, before the call
    // that may change it.
    switch (m_notifier->state()) {
    case NtfUpdate::IDLE:
    case NtfUpdate::NOT_AVAILABLE:
    case NtfUpdate::CHECK_FAILED:
    case NtfUpdate::DOWNLOAD_FAILED:
        m_notifier->checkUpdate();
        break;
    case NtfUpdate::AVAILABLE:
    case NtfUpdate::DOWNLOAD_CANCELLED:
        m_notifier->downloadUpdate();
        break;
    case NtfUpdate::DOWNLOADING:
        m_notifier->cancelDownload();
        break;
    case NtfUpdate::READY:
        m_notifier->installUpdate();
        break;
    default:
        break;
    }
    updateGeometry();
}

void UpdatePageWidget::slot_downloadProgress(double downloaded, double total)
{
    QString line = text("update.info.downloading");
    // Without a known total only the plain text is shown, which also avoids a division by zero.
    if (total > 0) {
        const double percent = downloaded / total * 100.0;
        const double megabytes = total / 1024.0 / 1024.0;
        // For 5242880 of 20971520 bytes this adds (25% / 20.0MB): the percentage has no decimals
        // and the second figure is the total size, not the amount received.
        line += QStringLiteral(" (%1% / %2MB)").arg(percent, 0, 'f', 0).arg(megabytes, 0, 'f', 1);
    }
    // Replaces only the label's text; the next state change writes the stored text over it.
    m_label->setText(line);
}

// Differs from its base only in translation context and object name, so the logo page can word the
// same keys differently. The object name also tells the two pages apart in the debug log.
UpdateLogosPageWidget::UpdateLogosPageWidget(NtfUpdate *notifier, QWidget *parent)
    : UpdatePageWidget(notifier, parent, "UpdateLogosPageWidget", QStringLiteral("UpdateLogosPageWidget"))
{
}
