/*
 * A settings row for parental control: a PIN field that unlocks a check box and an age slider,
 * which edit two members of one group option. Any change to the PIN text locks the row again, and
 * a text of four characters is put to m_notifier, whose answer sets m_unlocked.
 * setControlsEnabled() turns that flag and the box's state into what can be operated. setOption()
 * has to come first, with a group option, as it makes the labels and the layout. resetValue() then
 * loads the stored values and locks the row, and applyValue() writes both controls back.
 */
#include "orvanetv/settings_parental_control_widget.h"

#include "orvanetv/action.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>

#include <vector>

namespace {

QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

// The members of a group option that carry a catalogue option.
QList<UIOption *> memberOptions(UIOption *option)
{
    // A null option or one that is not a group gives an empty list, which makes applyValue() and
    // resetValue() do nothing.
    QList<UIOption *> members;
    auto *group = qobject_cast<UIOptionGroup *>(option);
    if (!group)
        return members;
    for (UIOption *child : group->children()) {
        if (child && child->getOption())
            members << child;
    }
    return members;
}

} // namespace

SettingsParentalControlWidget::SettingsParentalControlWidget(QWidget *parent)
    : SettingsBasicWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("SettingsParentalControlWidget-Container"));
    m_pinEdit = new QLineEdit(m_container);
    m_pinEdit->setObjectName(QStringLiteral("SettingsParentalControlWidget-PinCodeEdit"));
    m_pinEdit->setDragEnabled(false);
    m_pinEdit->setAcceptDrops(false);
    m_pinEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Has no parent until buildControls() installs the grid on the container.
    m_checkBox = ExtrWidgetFactory::createCheckBox(properties, nullptr);
    m_slider = new QSlider(m_container);
    m_slider->setObjectName(QStringLiteral("SettingsParentalControlWidget-SliderWidget"));
    // These two signals are live before buildControls() has made the labels, so the slots behind
    // them check the label pointers for null.
    connect(m_slider, &QSlider::valueChanged, this, &SettingsParentalControlWidget::slot_valueChanged);
    connect(m_pinEdit, &QLineEdit::textChanged, this, &SettingsParentalControlWidget::slot_pinChanged);
}

SettingsParentalControlWidget::~SettingsParentalControlWidget()
{
    // Disconnected before the PIN field is cleared: clear() emits textChanged, which would run
    // slot_pinChanged() on a row being destroyed.
    disconnect(m_slider, nullptr, this, nullptr);
    disconnect(m_pinEdit, nullptr, this, nullptr);
    disconnect(m_checkBox, nullptr, this, nullptr);
    // Cleared first: the text is not left in freed memory longer than needed.
    m_pinEdit->clear();
    // Works with or without a parent, since a deleted child takes itself out of its parent's list
    // and is not deleted again.
    delete m_checkBox;
}

void SettingsParentalControlWidget::setOption(UIOption *option)
{
    storeOption(option);
    // An option of another kind is stored, but the row stays without labels and layout.
    if (!qobject_cast<UIOptionGroup *>(option))
        return;
    buildControls();
    buildLayout(m_container);
    m_unlocked = false;
    setControlsEnabled();
    update();
}

// Meant to run once per row, as each call makes new labels and a new grid and connects the check
// box.
void SettingsParentalControlWidget::buildControls()
{
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("settings.properties"));
    const QFont font = ScreenGeometryUtils::parseFont(themeString(properties, "label-font", "Arial,15,0,0"), true);
    const QColor colour = ScreenGeometryUtils::parseColor(themeString(properties, "label-color", "FFFFFF"), Qt::white);
    // The length of four is repeated in the validator's pattern below and in slot_pinChanged();
    // the three have to change together.
    m_pinEdit->setMaxLength(4);
    connect(m_checkBox, &QCheckBox::stateChanged, this, &SettingsParentalControlWidget::slot_checkBoxChanged);

    m_pinLabel = ExtrWidgetFactory::createLabel(tr("settings.parentalcontrolwidget.enter.pincode.text"), font, colour);
    m_enabledLabel = ExtrWidgetFactory::createLabel(tr("settings.parentalcontrolwidget.enabled.text"), font, colour);
    m_enabledLabel->setObjectName(QStringLiteral("SettingsParentalControlWidget-EnabledLabel"));
    m_ageLabel = ExtrWidgetFactory::createLabel(tr("settings.parentalcontrolwidget.age.text"), font, colour);
    m_ageLabel->setObjectName(QStringLiteral("SettingsParentalControlWidget-AgeLabel"));
    m_valueLabel = ExtrWidgetFactory::createLabel(QString(), font, colour);
    m_valueLabel->setObjectName(QStringLiteral("SettingsParentalControlWidget-ValueLabel"));
    m_pinStatus = ExtrWidgetFactory::createLabel(QString(), font, colour);
    m_pinStatus->setObjectName(QStringLiteral("SettingsParentalControlWidget-PinStatusLabel"));

    m_slider->setOrientation(Qt::Horizontal);
    // With tracking on, valueChanged comes while the handle is being dragged, so the number beside
    // the slider follows it.
    m_slider->setTracking(true);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_pinEdit->clear();
    // Not even while typed: the screen is watched by those the PIN keeps out.
    m_pinEdit->setEchoMode(QLineEdit::Password);
    // A validator, not an input mask: a mask's blanks would show as dots in
    // the empty field.
    m_pinEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_pinEdit));
    // Room for three digits is kept from the start, so the column does not change width when the
    // age goes from 9 to 10.
    m_valueLabel->setMinimumWidth(QFontMetrics(m_valueLabel->font()).horizontalAdvance(QStringLiteral("000")));
    m_slider->setMinimumSize(200, 50);

    m_grid = new QGridLayout;
    m_grid->addWidget(m_pinLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_pinEdit, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_enabledLabel, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_checkBox, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_ageLabel, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_slider, 2, 1, Qt::AlignRight | Qt::AlignTop);
    m_grid->addWidget(m_valueLabel, 2, 2, Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    // The message runs across all three columns, so a long one does not widen the column of
    // captions.
    m_grid->addWidget(m_pinStatus, 3, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
    // Installing the grid makes m_container the parent of the widgets added to it, the check box
    // among them; until then the grid had no widget to hand them to.
    m_container->setLayout(m_grid);
    m_grid->activate();
}

// Has to be called after any change to m_unlocked or to the box. Unlocked with the box off, the
// box can be used but the slider cannot; locked, neither can.
void SettingsParentalControlWidget::setControlsEnabled()
{
    m_checkBox->setEnabled(m_unlocked);
    m_slider->setEnabled(m_unlocked && m_checkBox->isChecked());
}

void SettingsParentalControlWidget::slot_pinChanged(const QString &text)
{
    const QString digits = text.trimmed();
    // Locked first, whatever the text, so the row is open only while a confirmed PIN stands in the
    // field. Three digits ask nothing, the fourth asks once, and deleting one locks the row again
    // without asking. A message from an earlier check stays until the next check or reset.
    m_unlocked = false;
    if (digits.size() == 4)
        checkPin(digits);
    setControlsEnabled();
    update();
}

// After too many wrong PINs the catalogue makes the next one wait: the PIN
// is then not asked about at all, and the wait is said.
void SettingsParentalControlWidget::checkPin(const QString &digits)
{
    const auto waitText = [](int seconds) {
        return tr("settings.parentalcontrolwidget.wait.pincode.text%1").arg(seconds);
    };
    const int wait = m_notifier ? m_notifier->parentalPinWaitSeconds() : 0;
    // Returning here leaves the row locked, because slot_pinChanged() cleared m_unlocked before
    // the call.
    if (wait > 0) {
        ORVANE_DEBUG("settings parental control: next PIN in %d s", wait);
        if (m_pinStatus)
            m_pinStatus->setText(waitText(wait));
        return;
    }
    // Without a notifier no PIN can be confirmed, and the row stays locked.
    m_unlocked = m_notifier && m_notifier->checkParentalPin(digits);
    ORVANE_DEBUG("settings parental control %s", m_unlocked ? "unlocked" : "stays locked");
    if (!m_pinStatus)
        return;
    // Asked again because the PIN just refused may itself have started a wait. If the wait was 0
    // before and is 30 now, the message gives the 30 seconds and not the text for a wrong PIN.
    const int after = m_unlocked || !m_notifier ? 0 : m_notifier->parentalPinWaitSeconds();
    if (m_unlocked)
        m_pinStatus->clear();
    else
        m_pinStatus->setText(after > 0 ? waitText(after) : tr("settings.parentalcontrolwidget.wrong.pincode.text"));
}

void SettingsParentalControlWidget::slot_checkBoxChanged(int)
{
    setControlsEnabled();
    update();
}

void SettingsParentalControlWidget::slot_valueChanged(int value) { showValue(value); }

void SettingsParentalControlWidget::showValue(int value)
{
    if (!m_valueLabel)
        return;
    m_valueLabel->setText(QStringLiteral("%1").arg(value));
    m_valueLabel->update();
}

void SettingsParentalControlWidget::applyValue()
{
    // Both are read before either is set: setting one tells the catalogue at
    // once, and what that sets off may touch these controls.
    const bool enabled = m_checkBox->isChecked();
    const int age = m_slider->value();
    ORVANE_DEBUG("settings parental control: on %d, age %d", enabled ? 1 : 0, age);
    for (UIOption *member : memberOptions(option())) {
        // The members are told apart by id, not by their place in the group; one with another id
        // is left alone, here and in resetValue().
        const QString id = member->getId();
        if (id == QLatin1String(EnabledOptionId))
            member->setBoolValue(enabled);
        else if (id == QLatin1String(AgeOptionId))
            member->setIntValue(age);
    }
}

void SettingsParentalControlWidget::resetValue()
{
    const QList<UIOption *> members = memberOptions(option());
    if (members.isEmpty())
        return;
    // A reset leaves the row locked until the PIN is typed again.
    m_pinEdit->clear();
    if (m_pinStatus)
        m_pinStatus->clear();
    for (UIOption *member : members) {
        const QString id = member->getId();
        if (id == QLatin1String(EnabledOptionId)) {
            bool enabled = false;
            member->getBoolValue(&enabled);
            m_checkBox->setChecked(enabled);
        } else if (id == QLatin1String(AgeOptionId)) {
            const QList<int> range = member->getPossibleIntValues();
            // Unlike the spin box's bounds, these values count by position: minimum, step,
            // maximum. For example 4, 1, 18 gives a slider from 4 to 18 that moves by 1, with a
            // tick at every second step. With fewer than three the slider keeps its present range.
            // The range is set before the value, since setValue() clamps to the range in force.
            if (range.size() >= 3) {
                m_slider->setMinimum(range[0]);
                m_slider->setTickInterval(2 * range[1]);
                m_slider->setSingleStep(range[1]);
                m_slider->setPageStep(range[1]);
                m_slider->setMaximum(range[2]);
            }
            int age = 0;
            member->getIntValue(&age);
            // Called directly because setValue() emits valueChanged only when the value changes: a
            // slider already at the stored age would leave the label as it was.
            showValue(age);
            m_slider->setValue(age);
        }
    }
    // Both controls end up disabled here, whatever state the box was just given.
    m_unlocked = false;
    setControlsEnabled();
    // SettingsPage::focusChain() walks this order when the keys move the focus: PIN, box, slider.
    // It leaves out disabled controls, so in a locked row only the PIN field can be reached.
    setTabOrder(m_pinEdit, m_checkBox);
    setTabOrder(m_checkBox, m_slider);
}

void SettingsParentalControlWidget::handleAction(Action *action)
{
    if (!action || !m_slider)
        return;
    switch (action->type()) {
    case Action::CLOSE_VIEW:
    case Action::BACK:
    case Action::ENTER:
        // Used up while the PIN field has the focus, so that the page or its surroundings do not
        // act on them as well. UP and DOWN are not handled here and still move the focus.
        if (m_pinEdit->hasFocus())
            action->setType(Action::NO_ACTION);
        break;
    case Action::LEFT:
    case Action::RIGHT:
        if (m_slider->hasFocus() && m_slider->isEnabled()) {
            // At least 1, so a key press moves the slider even if its single step is 0. At either
            // end setValue() clamps and the slider stays put, but the action still counts as used.
            const int step = qMax(1, m_slider->singleStep());
            m_slider->setValue(m_slider->value() + (action->type() == Action::LEFT ? -step : step));
            action->setType(Action::NO_ACTION);
        }
        break;
    default:
        break;
    }
}
