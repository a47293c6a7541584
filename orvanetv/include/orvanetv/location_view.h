#pragma once

#include "orvanetv/content_page.h"

#include <QStyledItemDelegate>

class KineticScroller;
class NtfScan;
class Properties;
class QGridLayout;
class QLabel;
class QTableWidget;
class UIOption;

// Paints one location cell: the flag above the name, and border lines
// unless the cell is in the first row or the last column.
class LocationItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        FlagRole,
        LastColumnRole,
        FirstRowRole,
        LineColorRole,
        LineWidthRole
    };

    LocationItemDelegate();
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void signal_downloadLogo(int row);
};

// The country page: a grid of flags with names from the scan notifier;
// Continue starts a scan for the chosen location, Cancel closes the wizard.
class LocationView : public ContentPage
{
    Q_OBJECT

public:
    LocationView(NtfScan *scanNotifier, bool receiverReady, UIOption *scanOption);
    ~LocationView() override;

    void setReceiverReady(int);
    QString selectedLocation();

    void leftButtonClicked() override;
    void rightButtonClicked() override;
    void handleAction(Action *action) override;

    QTableWidget *table() const { return m_table; }
    QLabel *textLabel() const { return m_label; }
    int fillerCount() const { return m_fillerCount; }
    bool isReceiverReady() const { return m_receiverReady; }
    bool isTableActive() const { return m_tableActive; }

    // One country cell, theme pixels scaled.
    int cellWidth() const;
    int cellHeight() const;

signals:
    void signal_start_scan(QString location);
    void signal_close_view();

private:
    void fillLocationTable();
    void moveSelection(int rowStep, int columnStep);
    void setCellSize(int row, int column);
    QString readyText() const;

    const Properties *m_properties = nullptr;
    NtfScan *m_scanNotifier;
    QGridLayout *m_layout;
    LocationItemDelegate *m_delegate;
    QLabel *m_label;
    KineticScroller *m_scroller;
    QTableWidget *m_table;
    int m_selectedRow = 0;
    int m_selectedColumn = 0;
    int m_fillerCount = 0;
    bool m_receiverReady;
    UIOption *m_scanOption;
    bool m_tableActive = true;
};
