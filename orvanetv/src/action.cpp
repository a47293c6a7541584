/*
 * Holds an action's type and data, turning a type at or above TYPE_LIMIT into NO_ACTION.
 */
#include "orvanetv/action.h"

Action::Action(QObject *origin, int type, QVariant data)
    : QObject(origin), m_type(checkedType(type)), m_data(std::move(data)), m_origin(origin)
{
}

void Action::setType(int type)
{
    m_type = checkedType(type);
}

int Action::checkedType(int type)
{
    return type < TYPE_LIMIT ? type : NO_ACTION;
}
