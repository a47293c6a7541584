#pragma once

#include <QHash>
#include <QList>
#include <mutex>
#include <QObject>
#include <QString>
#include <QStringList>

class Option;
class OptionGroup;
class UIOption;
class UIOptionGroup;
class UIOptionListener;

// A catalogue option seen from the GUI: Qt texts, translations, a signal.
class UIOption : public QObject
{
    Q_OBJECT

public:
    explicit UIOption(QObject *parent = nullptr);
    ~UIOption() override;

    virtual void setOption(Option *option);
    virtual QString getId();
    virtual void setId(const QString &id);
    virtual QString getName();
    virtual QString getDescription();
    virtual void setDescription(const QString &description);
    virtual void getBoolValue(bool *out);
    virtual void getIntValue(int *out);
    virtual QString getStringValue();
    virtual void setBoolValue(bool value);
    virtual void setIntValue(int value);
    virtual void setStringValue(const QString &value);
    virtual void setParentGroup(UIOptionGroup *group);
    virtual UIOptionGroup *parentGroup();
    virtual QStringList getPossibleStringValues();
    virtual void setPossibleStringValues(const QStringList &values);
    virtual QList<int> getPossibleIntValues();
    virtual void setPossibleIntValues(const QList<int> &values);
    virtual int getCategory();
    virtual Option *getOption();

    // A new catalogue option (owned by the wrapper) with its listener.
    static UIOption *createOption(int type, int category, const QString &id, const QString &description,
                                  bool disabled);

signals:
    void signal_optionChanged(UIOption *option);

protected:
    friend class UIOptionListener;
    bool checkOption(int line);
    void emitChanged() { emit signal_optionChanged(this); }

    Option *option = nullptr;
    bool ownsOption = false;
    bool listening = false;
    UIOptionGroup *group = nullptr;
    UIOptionListener *listener;
};

// A catalogue option group with the wrappers of its options.
class UIOptionGroup : public UIOption
{
    Q_OBJECT

public:
    explicit UIOptionGroup(QObject *parent = nullptr);
    ~UIOptionGroup() override;

    void setOption(Option *option) override;
    // Replaces the children by wrappers of the group's options.
    virtual void loadOptions(OptionGroup *group);

    void addOption(UIOption *option);
    QList<UIOption *> children() const { return childOptions; }
    OptionGroup *getOptionGroup() const { return optionGroup; }

    // A new catalogue group (owned by the wrapper), empty.
    static UIOptionGroup *createOptionGroup(const QString &id, const QString &description);

private:
    void clearChildren();

    OptionGroup *optionGroup = nullptr;
    QList<UIOption *> childOptions;
};

// The options of one category, as the settings view shows them.
class UIOptionList : public QObject
{
    Q_OBJECT

public:
    UIOptionList() = default;
    void addOption(UIOption *option) { options << option; }
    QList<UIOption *> getOptions() const { return options; }
    int category = 0;
    QString name;

    static QString getCategoryName(int category);

private:
    QList<UIOption *> options;
};

// Every option group of the catalogue connection, filed by category.
class UIOptionGroupHandler : public QObject
{
    Q_OBJECT

public:
    UIOptionGroupHandler() = default;
    // Owns its category lists; the groups stay their creators'.
    ~UIOptionGroupHandler() override;

    bool addGroup(UIOptionGroup *group);
    bool contains(UIOptionGroup *group);
    QList<UIOptionGroup *> getGroups() const { return groups; }
    UIOptionList *getList(int category) const { return lists.value(category, nullptr); }
    QList<int> categories() const { return lists.keys(); }

private:
    std::mutex mutex;
    QList<UIOptionGroup *> groups;
    QHash<int, UIOptionList *> lists;
};
