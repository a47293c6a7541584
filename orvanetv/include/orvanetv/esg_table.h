#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVector>

#include <cstdint>

// One cell of the programme-guide grid: which programme of its service it
// shows (by index, and by object id so that a list changed since the build
// cannot put another programme there), the minute of its time block and
// the block marks.
struct ESGCell
{
    ESGCell() = default;
    ESGCell(int index, const QDateTime &dateTime, int id = -1);

    void setDateTime(const QDateTime &dateTime);
    // Local time; invalid for a default cell.
    QDateTime dateTime() const;
    bool isEmpty() const { return programIndex < 0; }

    int16_t minute = 0;
    int16_t hour = 0;
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    int16_t programIndex = -1;
    uint8_t isBlockStart = 0;
    uint8_t isBlockEnd = 0;
    // The first row of a later block that the programme still runs into.
    uint8_t continued = 0;
    int32_t programId = -1;
};

// A grid of cells: one column per service, rows running down the time
// axis. Only the readers (cell, programIndex) and copyFrom lock; the
// builder fills tables no reader sees.
class ESGTable
{
public:
    explicit ESGTable(const QString &name);

    int rowCount() const;
    int columnCount() const;
    ESGCell cell(int row, int column) const;
    int16_t programIndex(int row, int column) const;
    QString name() const { return m_name; }

    void setColumnCount(int count);
    void reset();
    void clearColumns();
    void appendCell(int column, const ESGCell &cell);
    // Pads every shorter column with empty cells of that date-time.
    void padColumns(const QDateTime &dateTime);
    void setBlockStart(int row, int column, bool mark, const QDateTime &dateTime);
    void setBlockEnd(int row, int column, bool mark, const QDateTime &dateTime);
    void appendRowsFrom(const ESGTable *other);
    void fillRows(int count);
    // Replaces this table by the other in one step for every reader.
    void copyFrom(const ESGTable *other);

private:
    ESGCell *cellAt(int row, int column);

    QVector<QVector<ESGCell>> m_columns;
    mutable QMutex m_mutex;
    QString m_name;
};
