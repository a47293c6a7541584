/*
 * Stores the guide's grid as a vector of columns, each a vector of cells that carry their own
 * time. Columns are filled by appending and may differ in length until padColumns() evens them
 * out; rowCount() reads the first column, so it speaks for the grid only when the columns are
 * equally long. cell() and copyFrom() take the mutex, while the methods copyFrom() calls on its
 * own table take none.
 */
#include "orvanetv/esg_table.h"

#include <QMutexLocker>

#include <algorithm>

ESGCell::ESGCell(int index, const QDateTime &dateTime, int id)
    : programIndex(static_cast<int16_t>(index))
    , programId(id)
{
    setDateTime(dateTime);
}

// Seconds and the time zone are dropped: 20:15:42 comes back from dateTime() as 20:15:00 local
// time. An invalid value stores 0 for the date parts and -1 for the time parts, which dateTime()
// turns into an invalid value again.
void ESGCell::setDateTime(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    minute = static_cast<int16_t>(time.minute());
    hour = static_cast<int16_t>(time.hour());
    day = static_cast<int16_t>(date.day());
    month = static_cast<int16_t>(date.month());
    year = static_cast<int16_t>(date.year());
}

QDateTime ESGCell::dateTime() const
{
    QDateTime result;
    result.setDate(QDate(year, month, day));
    result.setTime(QTime(hour, minute, 0, 0));
    return result;
}

ESGTable::ESGTable(const QString &name)
    : m_name(name)
{
}

int ESGTable::rowCount() const { return m_columns.isEmpty() ? 0 : m_columns.first().size(); }

int ESGTable::columnCount() const { return m_columns.size(); }

ESGCell ESGTable::cell(int row, int column) const
{
    QMutexLocker hold(&m_mutex);
    if (column < 0 || column >= m_columns.size())
        return ESGCell();
    const QVector<ESGCell> &cells = m_columns.at(column);
    if (row < 0 || row >= cells.size())
        return ESGCell();
    return cells.at(row);
}

int16_t ESGTable::programIndex(int row, int column) const { return cell(row, column).programIndex; }

// Discards the cells already held, also when the count stays the same.
void ESGTable::setColumnCount(int count)
{
    m_columns.clear();
    m_columns.resize(std::max(count, 0));
}

void ESGTable::reset() { m_columns.clear(); }

void ESGTable::clearColumns()
{
    for (QVector<ESGCell> &column : m_columns)
        column.clear();
}

void ESGTable::appendCell(int column, const ESGCell &cell)
{
    if (column >= 0 && column < m_columns.size())
        m_columns[column].append(cell);
}

// Columns of 2, 4 and 3 cells all end with 4; the added cells have programme index -1 and the
// given time.
void ESGTable::padColumns(const QDateTime &dateTime)
{
    int longest = 0;
    for (const QVector<ESGCell> &column : m_columns)
        longest = std::max(longest, column.size());
    const ESGCell empty(-1, dateTime);
    for (QVector<ESGCell> &column : m_columns)
        while (column.size() < longest)
            column.append(empty);
}

// The pointer leads into the column's storage, so it holds only until that column grows or is
// cleared.
ESGCell *ESGTable::cellAt(int row, int column)
{
    if (column < 0 || column >= m_columns.size() || row < 0 || row >= m_columns[column].size())
        return nullptr;
    return &m_columns[column][row];
}

void ESGTable::setBlockStart(int row, int column, bool mark, const QDateTime &dateTime)
{
    if (ESGCell *target = cellAt(row, column)) {
        target->isBlockStart = mark;
        target->setDateTime(dateTime);
    }
}

void ESGTable::setBlockEnd(int row, int column, bool mark, const QDateTime &dateTime)
{
    if (ESGCell *target = cellAt(row, column)) {
        target->isBlockEnd = mark;
        target->setDateTime(dateTime);
    }
}

// Columns this table lacks are left out: 3 rows of 5 columns added to a table of 4 give each of
// the 4 columns 3 more cells.
void ESGTable::appendRowsFrom(const ESGTable *other)
{
    if (!other || other->columnCount() == 0 || other->rowCount() == 0)
        return;
    const int rows = other->rowCount();
    const int columns = std::min(other->columnCount(), columnCount());
    for (int i = 0; i < columns; ++i) {
        m_columns[i].reserve(m_columns[i].size() + rows);
        for (int j = 0; j < rows; ++j)
            m_columns[i].append(other->cell(j, i));
    }
}

void ESGTable::fillRows(int count)
{
    clearColumns();
    if (count <= 0)
        return;
    for (QVector<ESGCell> &column : m_columns)
        column.fill(ESGCell(), count);
}

void ESGTable::copyFrom(const ESGTable *other)
{
    QMutexLocker hold(&m_mutex);
    if (!other) {
        m_columns.clear();
        return;
    }
    setColumnCount(other->columnCount());
    fillRows(other->rowCount());
    // If the source changed size since it was measured, the default cells from fillRows() stay.
    if (rowCount() != other->rowCount() || columnCount() != other->columnCount())
        return;
    for (int i = 0; i < m_columns.size(); ++i) {
        QVector<ESGCell> &column = m_columns[i];
        for (int j = 0; j < column.size(); ++j)
            column[j] = other->cell(j, i);
    }
}
