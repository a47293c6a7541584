/*
 * Keeps a page's name and its option groups in the order added; callers get a copy of the list.
 */
#include "vimbal/option_page.h"

OptionPage::OptionPage(std::string firstText, std::string pageName) : first(firstText), name(pageName) {}
OptionPage::~OptionPage() = default;

std::string OptionPage::getName() { return name; }
void OptionPage::addOptionGroup(OptionGroup *group) { groups.push_back(group); }
std::vector<OptionGroup *> OptionPage::getOptionGroups() { return groups; }
