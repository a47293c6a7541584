/*
 * Wraps the catalogue library's options and option groups in QObjects, so that Qt code can read,
 * change and watch them. createOption and createOptionGroup make a new library object that the
 * wrapper owns, while loadOptions builds wrappers over options a group already holds and does not
 * own them. A change travels from the library option through UIOptionListener to the wrapper, but
 * only for options made by createOption, which registers the listener. UIOptionGroupHandler sorts
 * the children of the groups it is given into one list per category.
 */
#include "orvanetv/ui_option.h"

#include "orvanetv/log.h"

#include <vimbal/option.h>
#include <vimbal/option_group.h>

#include <QCoreApplication>

#include <string>
#include <vector>

namespace {

// The length is passed along, so text with an embedded zero byte is not cut short.
QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.c_str(), static_cast<int>(text.size())); }
std::string toUtf8(const QString &text) { return text.toUtf8().toStdString(); }

} // namespace

// Passes a change on only when it concerns the option its wrapper holds now. The wrapper creates
// it and deletes it, so the plain back pointer stays valid for the listener's whole life.
class UIOptionListener : public OptionListener
{
public:
    explicit UIOptionListener(UIOption *wrapper) : owner(wrapper) {}
    void optionChanged(Option *changed) override
    {
        if (changed && changed == owner->getOption())
            owner->emitChanged();
    }

private:
    UIOption *owner;
};

UIOption::UIOption(QObject *parent)
    : QObject(parent), listener(new UIOptionListener(this))
{
    setObjectName(QStringLiteral("UIOption"));
}

UIOption::~UIOption()
{
    // The listener is taken off the option before it is deleted; otherwise the option would keep a
    // pointer to a dead object. An owned option goes last, because removing the listener still
    // needs it.
    if (option && listening)
        option->removeOptionListener(listener);
    delete listener;
    if (ownsOption)
        delete option;
}

// Callers pass their own __LINE__, so the log points at the accessor that was used without an
// option and not at this helper.
bool UIOption::checkOption(int line)
{
    if (option)
        return true;
    errorLog(orvaneLogMs(), __FILE__, line, "No option set!");
    return false;
}

void UIOption::setOption(Option *wrapped) { option = wrapped; }

QString UIOption::getId()
{
    if (!checkOption(__LINE__))
        return QString();
    return fromUtf8(option->getId());
}

void UIOption::setId(const QString &id)
{
    if (checkOption(__LINE__))
        option->setId(toUtf8(id));
}

// The id doubles as the translation key. When no translation exists, tr returns the key, so the id
// itself is shown.
QString UIOption::getName()
{
    const QString id = getId();
    if (id.isEmpty())
        return id;
    return tr(id.toUtf8().constData());
}

QString UIOption::getDescription()
{
    if (!checkOption(__LINE__))
        return QString();
    const std::string text = option->getDescription();
    if (text.empty())
        return QString();
    return tr(text.c_str());
}

void UIOption::setDescription(const QString &description)
{
    if (checkOption(__LINE__))
        option->setDescription(toUtf8(description));
}

// Leaves *out unchanged when no option is set or out is null, so callers must initialise their
// variable first. getIntValue works the same way.
void UIOption::getBoolValue(bool *out)
{
    if (checkOption(__LINE__) && out)
        option->getValue(out);
}

void UIOption::getIntValue(int *out)
{
    if (checkOption(__LINE__) && out)
        option->getValue(out);
}

QString UIOption::getStringValue()
{
    if (!checkOption(__LINE__))
        return QString();
    return fromUtf8(option->getStringValue());
}

void UIOption::setBoolValue(bool value)
{
    if (checkOption(__LINE__))
        option->setValue(value);
}

void UIOption::setIntValue(int value)
{
    if (checkOption(__LINE__))
        option->setValue(value);
}

void UIOption::setStringValue(const QString &value)
{
    if (checkOption(__LINE__))
        option->setValue(toUtf8(value));
}

void UIOption::setParentGroup(UIOptionGroup *parentGroup) { group = parentGroup; }
UIOptionGroup *UIOption::parentGroup() { return group; }

QStringList UIOption::getPossibleStringValues()
{
    QStringList values;
    if (!checkOption(__LINE__))
        return values;
    for (const std::string &value : option->getPossibleStringValuesList())
        values << fromUtf8(value);
    return values;
}

void UIOption::setPossibleStringValues(const QStringList &values)
{
    if (!checkOption(__LINE__))
        return;
    std::vector<std::string> converted;
    for (const QString &value : values)
        converted.push_back(toUtf8(value));
    option->setPossibleStringValuesList(converted);
}

QList<int> UIOption::getPossibleIntValues()
{
    QList<int> values;
    if (!checkOption(__LINE__))
        return values;
    for (int value : option->getPossibleIntValuesList())
        values << value;
    return values;
}

void UIOption::setPossibleIntValues(const QList<int> &values)
{
    if (checkOption(__LINE__))
        option->setPossibleIntValuesList(std::vector<int>(values.begin(), values.end()));
}

// Folds everything outside 1 to 3 into 0, for example 7 becomes 0. The handler's lists therefore
// have keys from 0 to 3 only.
int UIOption::getCategory()
{
    if (!checkOption(__LINE__))
        return 0;
    const int category = option->getCategory();
    return category >= 1 && category <= 3 ? category : 0;
}

Option *UIOption::getOption() { return option; }

UIOption *UIOption::createOption(int type, int category, const QString &id, const QString &description,
                                 bool disabled)
{
    // Types 1 to 8 and 11 are passed on; others, such as 9, become NOTYPE. loadOptions skips
    // options of that type.
    const bool knownType = (type >= 1 && type <= 8) || type == 11;
    const bool knownCategory = category >= 1 && category <= 3;
    auto *made = new Option;
    made->init(knownType ? static_cast<OptionType>(type) : NOTYPE,
               knownCategory ? static_cast<OptionCategory>(category) : OPTION_CATEGORY_NOCATEGORY, "UI_OPTION",
               toUtf8(id), toUtf8(description), disabled);
    // The wrapper starts without a QObject parent, so the caller owns it until
    // UIOptionGroup::addOption adopts it.
    auto *wrapper = new UIOption;
    made->addOptionListener(wrapper->listener);
    // Must go with the addOptionListener call above, since the destructor removes the listener
    // only when this is set.
    wrapper->listening = true;
    wrapper->ownsOption = true;
    wrapper->setOption(made);
    return wrapper;
}

UIOptionGroup::UIOptionGroup(QObject *parent)
    : UIOption(parent)
{
    setObjectName(QStringLiteral("UIOptionGroup"));
}

UIOptionGroup::~UIOptionGroup()
{
    // Children go before the catalogue group they wrap options of.
    clearChildren();
}

void UIOptionGroup::clearChildren()
{
    // Works on a copy, so the member list is already empty while the children are destroyed.
    // Children with another QObject parent are dropped from the list but not deleted.
    const QList<UIOption *> old = childOptions;
    childOptions.clear();
    for (UIOption *child : old)
        if (child->parent() == this)
            delete child;
}

// Accepts groups only. A null pointer or a plain option is logged and leaves the present contents
// as they are.
void UIOptionGroup::setOption(Option *wrapped)
{
    if (wrapped && wrapped->isOptionGroup()) {
        loadOptions(static_cast<OptionGroup *>(wrapped));
        return;
    }
    ORVANE_ERROR(" Trying to intialize UIOptionGroup with option!");
}

void UIOptionGroup::loadOptions(OptionGroup *wrapped)
{
    if (!wrapped)
        return;
    // The base version is named on purpose: this class's own setOption calls loadOptions and would
    // recurse without end.
    UIOption::setOption(wrapped);
    optionGroup = wrapped;
    // Loading again rebuilds all child wrappers, so pointers to the earlier ones taken from this
    // group become invalid.
    clearChildren();
    std::vector<Option *> *options = wrapped->getOptions();
    if (!options)
        return;
    for (Option *child : *options) {
        if (!child || child->getType() == NOTYPE)
            continue;
        // Giving the new wrapper this group as its parent is what lets clearChildren delete it
        // later.
        UIOption *made = child->isOptionGroup() ? new UIOptionGroup(this) : new UIOption(this);
        made->setOption(child);
        made->setParentGroup(this);
        childOptions << made;
    }
}

void UIOptionGroup::addOption(UIOption *child)
{
    if (!optionGroup || !child)
        return;
    optionGroup->addOption(child->getOption());
    // A wrapper without a parent (a new one) becomes the group's.
    if (!child->parent())
        child->setParent(this);
    childOptions << child;
}

UIOptionGroup *UIOptionGroup::createOptionGroup(const QString &id, const QString &description)
{
    auto *made = new OptionGroup;
    made->init("UI_OPTION", toUtf8(id), toUtf8(description));
    auto *wrapper = new UIOptionGroup;
    wrapper->ownsOption = true;
    // Stores the new group in both option and optionGroup. addOption does nothing until
    // optionGroup is set.
    wrapper->loadOptions(made);
    return wrapper;
}

QString UIOptionList::getCategoryName(int category)
{
    // Category 0 still goes to the library for its name; values such as -1 or 4 get this fixed,
    // untranslated text before the cast to the enum.
    if (category < 0 || category > 3)
        return QStringLiteral("No category");
    const std::string text = Option::getOptionCategoryString(static_cast<OptionCategory>(category));
    if (text.empty())
        return QString();
    return tr(text.c_str());
}

// Only the category lists are deleted; the groups remain the property of whoever added them.
UIOptionGroupHandler::~UIOptionGroupHandler() { qDeleteAll(lists); }

bool UIOptionGroupHandler::contains(UIOptionGroup *group)
{
    if (!group)
        return false;
    // Groups are the same when id and parent group both match, so equal ids under different
    // parents can be held side by side.
    const QString id = group->getId();
    for (UIOptionGroup *held : qAsConst(groups))
        if (held->getId() == id && held->parentGroup() == group->parentGroup())
            return true;
    return false;
}

bool UIOptionGroupHandler::addGroup(UIOptionGroup *group)
{
    if (!group || contains(group))
        return false;
    groups << group;
    // Children are sorted once, at this moment. An option added to the group afterwards does not
    // appear in the category lists, and adding the group again is refused as a duplicate.
    for (UIOption *child : group->children()) {
        const int category = child->getCategory();
        UIOptionList *list = lists.value(category, nullptr);
        if (!list) {
            list = new UIOptionList;
            list->category = category;
            lists.insert(category, list);
        }
        list->addOption(child);
    }
    return true;
}
